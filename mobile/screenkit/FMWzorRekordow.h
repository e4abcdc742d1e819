#pragma once
// The template of a screen over records: a list page, a view page of the current record and an
// edit page that adds or changes one, on one stacked widget. It carries what such screens share and
// had each written again: the form's FormTasks, the server client (handed on to the screen's model),
// the user's access to the screen, the edit under way, the way back through the pages and Enter on
// the edit page.
//
// Back (the header's button, Escape): from the view page to the list; from the edit page, once the
// user agreed to lose what they changed, to the view page after an edit or to the list after an
// append (the edit ends: Oper() is opNone again); from a page of the screen's own to where
// stronaPowrotu() says; otherwise the form closes. Nothing happens while the back action is off
// (a save runs). Enter on the edit page triggers the save action, except in the remarks box, where
// it starts a new line.
#include "mobile/screenkit/FMWzorFormHead.h"
#include "mobile/screenkit/RecordList.h"

#include <functional>

class QAction;
class QStackedWidget;

namespace vx {

class TfrmWzorRekordow : public TfrmWzorFormHead {
    Q_OBJECT
public:
    explicit TfrmWzorRekordow(QWidget* parent = nullptr);

    ui::FormTasks* zadania() const { return FZadania; }
    TOper Oper() const { return FOper; }
    TAccess Access() const { return FAccess; }
    // The screen's main list (its first, where it has several): the model and the search pause.
    ui::TableModel* listModel() const { return FModel; }
    QTimer* timSearch = nullptr;

    // The actions every record screen has (utworzAkcje makes them).
    QAction *acOdswiez = nullptr, *acDodaj = nullptr, *acEdycja = nullptr, *acView = nullptr,
            *acUsun = nullptr, *acEdOK = nullptr, *acEdAnuluj = nullptr, *acWstecz = nullptr;

protected:
    // The pages and the actions the template works with; set once in the form's constructor.
    struct Strony {
        QStackedWidget* stos = nullptr;
        QWidget* lista = nullptr;
        QWidget* widok = nullptr;
        QWidget* edycja = nullptr;
        QWidget* uwagi = nullptr; // the edit page's multi-line box: Enter there is a new line
        QAction* zapisz = nullptr;
        QAction* wstecz = nullptr; // off while Back may not leave (the header's button follows it)
    };
    void ustawStrony(const Strony& aStrony);
    // Makes the shared actions, each running its handler; "Anuluj" ends the edit and shows the
    // list page, "Wstecz" does what the back button does.
    struct Akcje {
        std::function<void()> odswiez, dodaj, edycja, widok, usun, zapisz;
        QString tytulWidoku = QStringLiteral("Pokaż");
    };
    void utworzAkcje(const Akcje& aAkcje);
    void ustawListe(ui::RecordList* aLista);
    QWidget* strona() const;

    // Shows a page of the screen (the form focuses its input, notes an edit page's values).
    virtual void PokazStrone(QWidget* aStrona) = 0;
    // Where Back leads from a page the template does not know; null: the form closes.
    virtual QWidget* stronaPowrotu(QWidget* /*aStrona*/) { return nullptr; }

    void MasterButtonClick() override;
    void keyPressEvent(QKeyEvent* event) override;

    // The key of the main list's current record for an action on it: 0 while the action is off
    // (it may not act now) or no record is chosen.
    int kluczDla(const QAction* aAkcja) const;

    bool mozeEdytowac() const { return FAccess == TAccess::uacEdit || FAccess == TAccess::uacAdmin; }
    // Reads the user's access to the screen's kind from the context and re-checks the actions. With
    // none, the list (if given) shows nothing and the user is told; answers whether there is access.
    bool ustawDostep(wire::ScreenKind aRodzaj, ui::TableModel* aLista = nullptr);

    // Whether the screen may turn to another owner of its records (a column, an attachment's owner)
    // now. Not while a save runs: then `aPonow`, which asks again, runs once the save has ended (the
    // last one asked for); nor while an edit is under way, unless the user agrees to lose it
    // (aPytanie). A save that is still running finishes for the owner it was started for.
    bool moznaZmienicCel(const QString& aPytanie, std::function<void()> aPonow);
    bool celCzeka() const { return bool(FPoZapisie); }

    ui::FormTasks* FZadania;
    ui::RecordList* FLista = nullptr;
    ui::TableModel* FModel = nullptr;
    TAccess FAccess = TAccess::uacDeny;
    TOper FOper = TOper::opNone;

private:
    Strony FStrony;
    std::function<void()> FPoZapisie;
};

} // namespace vx
