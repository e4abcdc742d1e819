#pragma once
// The events screen: the events log of one column, or of all columns of the tenant. The list
// shows the events under date headers, is searched over six fields, and opens one event for
// viewing; events are added (for all columns through the column picker first), edited, deleted
// after a question (Delete key or the item's menu "Usuń"), printed as a report, and their
// attachments opened.
//
// One screen is open at a time. Opened again for another column (or for all) it lists that
// column's events, asking first when an edit page would be left; a save that still runs finishes
// for the column it was started for, then the screen turns to the new one.
//
// Every server call runs on a worker behind the busy indicator; the edit page opens only once its
// event has arrived, so it never shows the values of another event.
#include "mobile/events/CMZdarzenia.h"
#include "mobile/screenkit/FMWzorRekordow.h"
#include "mobile/screenkit/ScreenOpeners.h"

#include <QStringList>

class QAction;
class QTimer;

namespace Ui {
class TfrmZdarzenia;
}

namespace vx {
namespace ui {
class FieldMapper;
} // namespace ui

class TfrmZdarzenia : public TfrmWzorRekordow {
    Q_OBJECT
public:
    explicit TfrmZdarzenia(QWidget* parent = nullptr);

    int IdRsr() const { return FIdRsr; }
    const TPolaRZD& PolaRZD() const { return FPolaRZD; }
    IMZdarzeniaPtr model() const { return FIMZdarzenia; }

    // Lists the events of the column (0 or less: of all columns): the first time, or again for
    // another column.
    void Otworz(int aIdRsr);
    // Opens a new event of the column listed once the screen is free (its list and types loaded),
    // as "Dodaj" would, of the type aIdLzd (0: the usual one); a role that may not add gets the
    // reason. Nothing starts while an event is being edited.
    void NoweZdarzenie(int aIdLzd = 0);

    Ui::TfrmZdarzenia& form() { return *FUi; }
    ui::TableModel* pickerModel() const { return FModelLR; }
    MemTable& mtZdarzenia() { return FZdarzenia; }
    MemTable& mtLRejestr() { return FLRejestr; }

signals:
    // An event was saved (added or changed); the opener's PoZapisie hears it (a due list reloads).
    void zapisano(int aIdRzd);

public:
    QAction *acWdrRzd, *acDok, *acOdswiezLR, *acWybierzSlup;
    QAction *acEksport, *acEksportXlsx; // the list as shown, as CSV or workbook (mobile/exchange)

protected:
    QWidget* stronaPowrotu(QWidget* aStrona) override; // the column picker: back to the list
    void klientUstawiony(TServerMethodsClient* aClient) override;
    void keyPressEvent(QKeyEvent* event) override; // Enter on the column picker: picks

private:
    void zastosujCel(int aIdRsr);
    void WczytajTypy();
    void Odswiez(int aIdRzd = 0); // aIdRzd: the event to make current once loaded
    void OdswiezLR();
    void Dodaj();
    void DodajDlaSlupa();
    void nowe(int aIdRsr, int aIdLzd = 0);
    void noweGdyGotowe();
    void Edycja();
    void PokazPolaRZD(const QString& aNazwaTypu);
    void PobierzPolaRZD();
    bool SprawdzPolaRZD();
    void Zapisz();
    void Usun();
    void PokazWidok();
    void Raport();
    void Zalaczniki();
    void PokazStrone(QWidget* page) override;
    // A column's number and address from the rows the screen holds; empty when none holds it.
    QString opisSlupa(int aIdRsr) const;
    void pokazTytul();
    void pokazSlup(int aIdRsr); // the edit page's line naming the event's column
    bool wiersz() const;
    bool naLiscie() const;

    Ui::TfrmZdarzenia* FUi;
    ui::RecordList* FListaLR = nullptr; // the column picker (the template's list: the events)
    ui::FieldMapper* FWidok = nullptr;  // the view page's labels
    ui::TableModel* FModelLR = nullptr;
    QTimer* timSearchLR = nullptr;

    IMZdarzeniaPtr FIMZdarzenia;
    MemTable& FZdarzenia; // the model's
    MemTable& FLRejestr;
    TAccess FAccessDok = TAccess::uacDeny;
    TPolaRZD FPolaRZD;
    int FIdRsr = 0;
    QStringList FTypy; // the type picker's lines
    bool FOtwarty = false;
    int FIdRsrWierszy = -1;      // the column whose events the table holds (a failed load keeps them)
    QString FCzyje;              // the opened column's number and address; empty for all columns
    int FDoWybrania = 0;         // an event to make current after the next load
    bool FNoweZdarzenie = false; // a new event waits for the screen to be free
    int FNowyTyp = 0;            // and its type (0: the usual one)
};

// The one events screen while it is open; null otherwise.
extern TfrmZdarzenia* frmZdarzenia;

// Shows the events of a column (IdRsr > 0) or of all columns (0). Creates the screen unless it is
// open, hands it the context (server proxy, user, column), and shows it without blocking; with Nowy
// it goes on to a new event of the column (NoweZdarzenie). The opener of TEkran::Zdarzenia. UI thread.
void PokazZdarzenia(const TEkranKontekst& aKontekst);

} // namespace vx
