#pragma once
// "Historia zmian" of one record (a column, an event, a catalogue card): when, who, what happened
// and for a change each field's old and new value, newest first; Enter shows one entry whole.
// The record's own screen opens it from its view page (dodajHistorie).
#include "mobile/history/CMHistoria.h"
#include "mobile/platform/FormTasks.h"
#include "mobile/screenkit/FMWzorFormHead.h"
#include "mobile/screenkit/ScreenOpeners.h"

#include <QPointer>
#include <functional>
#include <memory>

class QAction;
class QBoxLayout;
class QLabel;
class QListView;
class QPlainTextEdit;
class QStackedWidget;

namespace vx {
namespace ui {
class RecordList;
class TableModel;
} // namespace ui

class TfrmHistoria : public TfrmWzorFormHead {
    Q_OBJECT
public:
    explicit TfrmHistoria(QWidget* parent = nullptr);
    ~TfrmHistoria() override;

    // The record shown: its table code ("RSR"), key and the caption naming it.
    void ustawRekord(const QString& aKod, int aKlucz, const QString& aTytul);
    QString kod() const { return FKod; }
    int klucz() const { return FKlucz; }

    ui::FormTasks* zadania() const { return FZadania; }
    ui::TableModel* listModel() const;
    QListView* lista() const { return FWidokListy; }
    QPlainTextEdit* szczegoly() const { return FSzczegoly; }
    QLabel* pusto() const { return FPusto; }
    QWidget* strona() const;
    QWidget* stronaListy() const { return FStronaListy; }
    QWidget* stronaSzczegolow() const { return FStronaSzczegolow; }

    QAction *acOdswiez, *acView;

protected:
    void showEvent(QShowEvent* event) override;
    void MasterButtonClick() override;

private:
    void odswiez();
    void pokazSzczegoly();

    ui::FormTasks* FZadania;
    std::shared_ptr<TMHistoria> FModelSerwisu;
    std::shared_ptr<MemTable> FTabela;
    ui::RecordList* FLista;
    QStackedWidget* FStrony;
    QWidget *FStronaListy, *FStronaSzczegolow;
    QListView* FWidokListy;
    QLabel *FTytul, *FPusto, *FNaglowekSzczegolow;
    QPlainTextEdit* FSzczegoly;
    QString FKod;
    int FKlucz = 0;
    bool FPokazany = false;
};

// The one history form while it is open; null otherwise.
extern TfrmHistoria* frmHistoria;

// Shows the history of the record (table code, key) in the history form, with a caption naming it.
void PokazHistorie(const TEkranKontekst& aKontekst, const QString& aKod, int aKlucz, const QString& aTytul);

// Adds "Historia zmian" to a view page: an action of the form (object name "acHistoria") and its
// button, placed in `aPasek` before its last button (the page's "Edycja"). `aRekord` answers the
// key shown (0: none) and the caption when triggered. The form binds the action's enabled state.
QAction* dodajHistorie(TfrmWzorFormHead* aForma, QBoxLayout* aPasek, const QString& aKod,
                       std::function<std::pair<int, QString>()> aRekord);

} // namespace vx
