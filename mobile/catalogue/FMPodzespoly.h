#pragma once
// The equipment catalogue screen: the tenant's catalogue cards as a searchable list, a card's view
// page and its edit page with the unit picker. Loads, card reads, saves and deletions run on the
// form's workers; the user's role decides what may be changed.
#include "mobile/catalogue/CMPodzespoly.h"
#include "mobile/platform/FormTasks.h"
#include "mobile/screenkit/FMWzorRekordow.h"
#include "mobile/screenkit/ScreenOpeners.h"

#include <memory>

class QAction;
class QTimer;

namespace Ui {
class TfrmPodzespoly;
}

namespace vx {
namespace ui {
class FieldMapper;
} // namespace ui

class TfrmPodzespoly : public TfrmWzorRekordow {
    Q_OBJECT
public:
    explicit TfrmPodzespoly(QWidget* parent = nullptr);

    void setPolaKWP(const TPolaKWP& aPola) { FPolaKWP = aPola; }
    const TPolaKWP& PolaKWP() const { return FPolaKWP; }

    Ui::TfrmPodzespoly& form() { return *FUi; }
    MemTable& mtPodzespoly() { return *FPodzespoly; }
    IMPodzespolyPtr model() const { return FIMPodzespoly; }

    // The edit page's helpers. PobierzPolaKWP leaves the unit of a picked code to the save, which
    // looks the code up off the UI thread: aKodJm is that code, empty when the key is set already.
    void PokazPolaKWP(const TPolaKWP& aPola, const QString& aKodJm);
    void PobierzPolaKWP(TPolaKWP& aPola, QString& aKodJm);
    bool SprawdzPolaKWP();

    QAction* acDok;
    QAction *acEksport, *acEksportXlsx; // the list as shown, as CSV or workbook (mobile/exchange)

protected:
    void showEvent(QShowEvent* event) override; // FormShow
    void klientUstawiony(TServerMethodsClient* aClient) override;

private:
    void FormShow();
    void acOdswiezExecute();
    void acDodajExecute();
    void acEdycjaExecute();
    void acViewExecute();
    void acEdOKExecute();
    void acUsunExecute();
    void PokazStrone(QWidget* aStrona) override;
    void PokazEdycje(TOper aOper, const TPolaKWP& aPola, const QString& aKodJm);

    Ui::TfrmPodzespoly* FUi;
    ui::FieldMapper* FMapper;
    std::shared_ptr<TMPodzespoly> FIMPodzespoly;
    // Shared with the load that fills it, which may outlive a form closed while it runs.
    std::shared_ptr<MemTable> FPodzespoly;
    TPolaKWP FPolaKWP;
    TAccess FAccessDok = TAccess::uacDeny;
    QStringList FJednostki; // the unit codes of the picker, once read
    bool FJednostkiWczytane = false;
};

// The one catalogue form while it is open; null otherwise.
extern TfrmPodzespoly* frmPodzespoly;

// Creates the catalogue form unless it is open, hands it the server proxy and the user's role,
// shows its list page and the form without blocking. Registered as the opener of
// TEkran::Podzespoly ("Wyposażenie").
void PokazPodzespoly(const TEkranKontekst& aKontekst);

} // namespace vx
