#pragma once
// The register of columns: the list grouped by identifying number with its search, the view page
// of a column with its equipment, the edit page of a column, the page of one equipment position
// and the pick page that adds positions for several catalogue cards at once. Beside them: the QR
// label of a column, the labels of every listed column on one sheet, the list saved as CSV, the
// column's position on a map, and the renumbering of the listed columns (Ctrl+Shift+F2).
//
// Every server call runs on a worker through the form's busy-task helper. A list's table is
// reloaded only while its model is detached, so "refresh" is enabled exactly when its model is
// attached. What a role may do comes from Uprawnienia for the register.
#include "mobile/platform/FormTasks.h"
#include "mobile/register/CMRejestr.h"
#include "mobile/register/RejestrTekst.h"
#include "mobile/screenkit/FMWzorFormHead.h"
#include "mobile/screenkit/ScreenOpeners.h"

#include <QStringList>
#include <atomic>
#include <functional>
#include <memory>

class QAction;
class QProgressDialog;
class QTimer;

namespace Ui {
class TfrmRejestr;
}

namespace vx {

namespace ui {
class FieldMapper;
class RecordList;
class TableModel;
} // namespace ui

class ColumnEditPage;
class EquipmentPages;

class TfrmRejestr : public TfrmWzorFormHead {
    Q_OBJECT
public:
    explicit TfrmRejestr(QWidget* parent = nullptr);
    ~TfrmRejestr() override; // FormDestroy: the unit's form variable is cleared

    void setPolaRSR(const TPolaRSR& aPola) { FPolaRSR = aPola; }
    // The opening context: the signed-in user's role and the main window (screens opened from
    // here get a context made from it).

    // Reloads the register list and stands on the column aIdRsr (0: on the column it stood on).
    void Odswiezanie(int aIdRsr);
    // Shows the view page of the column aIdRsr (a scanned label): after the list's load when one
    // runs or is due, asking first when an edit page would be left; a column the list does not
    // hold is reported.
    void PokazSlup(int aIdRsr, int aIdLwp = 0); // aIdLwp: the equipment row to select there

    Ui::TfrmRejestr& form() { return *FUi; }
    ui::FormTasks* zadania() const { return FZadania; }
    IMRejestrPtr model() const { return FIMRejestr; }
    ui::TableModel* listaRejestru() const { return FModel; }
    EquipmentPages* wyposazenie() const { return FWyposazenie; }
    ui::TableModel* listaPozycji() const;
    ui::TableModel* listaKart() const;
    TAccess dostep() const { return FAccess; }
    TOper oper() const { return FOper; }
    const TPolaRSR& polaRSR() const { return FPolaRSR; }
    int widokIdRsr() const { return FIdRsrWidok; }
    QProgressDialog* postepNumeracji() const { return FPostep; }

    // The register's actions (names as in the layout of the original screen).
    QAction *acOdswiez, *acDodaj, *acEdycja, *acView, *acEdOK, *acEdAnuluj, *acNumer, *acNumerCzysc,
        *acPrzelicz, *acWydrukQR, *acZdarzenie, *acDok, *acSkaner, *acKodZObrazu, *acUsun, *acMapa,
        *acEtykiety, *acEksport, *acMaster;
    QAction *acImport, *acEksportXlsx; // "Importuj z pliku…" (mobile/exchange), the workbook export
    QTimer* timSearch;                 // the search's one-second pause

protected:
    void showEvent(QShowEvent* event) override;                   // FormShow
    void klientUstawiony(TServerMethodsClient* aClient) override; // the model's too
    void keyPressEvent(QKeyEvent* event) override;
    void MasterButtonClick() override;

private:
    void zbudujAkcje();
    void powiazAkcje();
    void FormShow();
    bool mozeZmieniac() const;
    bool wolny() const; // no load, save or deletion running
    void pokazStrone(QWidget* aStrona);
    QWidget* strona() const;

    // The list and the search.
    int biezacyIdRsr() const;      // ID_RSR of the current list row, 0 when none
    QString opisBiezacego() const; // the viewed column's number and address, for other windows' titles
    void usunSlup();

    // The view page.
    void acViewExecute();
    void PokazWidok();
    void acMapaExecute();
    void otworzEkranSlupa(TEkran aEkran);
    void otworzSkaner(bool aZObrazu);
    void pokazOczekujacySlup();

    // The edit page.
    void acDodajExecute();
    void acEdycjaExecute();
    void przygotujEdycje(TOper aOper, int aIdRsr);
    void acEdOKExecute();
    void acEdAnulujExecute();
    void acNumerExecute();
    void acPrzeliczExecute();

    // Print-outs and the export.
    void acWydrukQRExecute();
    void acEtykietyExecute();
    void acEksportExecute();
    void acEksportXlsxExecute();
    void acImportExecute();
    QList<int> kluczeListy() const;

    Ui::TfrmRejestr* FUi;
    ui::FormTasks* FZadania;
    IMRejestrPtr FIMRejestr;
    ui::RecordList* FLista;  // the register
    ui::FieldMapper* FWidok; // the view page's labels
    ui::TableModel* FModel;
    ColumnEditPage* FEdycja;
    EquipmentPages* FWyposazenie;
    TAccess FAccess = TAccess::uacDeny;
    TPolaRSR FPolaRSR;
    TOper FOper = TOper::opNone;
    int FIdRsrWidok = 0;      // the column of the view page (and of its equipment pages)
    int FSlupDoPokazania = 0; // a scanned column whose view page waits for the list
    bool FNumeracja = false;
    std::shared_ptr<std::atomic<bool>> FPrzerwij; // the renumbering's cancel flag
    QProgressDialog* FPostep = nullptr;
};

// The one register form while it is open; null otherwise.
extern TfrmRejestr* frmRejestr;

// Creates the form unless it is open, hands it the server proxy and the context, and shows its
// list page without blocking. Registered as the opener of TEkran::Rejestr.
void PokazRejestr(const TEkranKontekst& aKontekst);

} // namespace vx
