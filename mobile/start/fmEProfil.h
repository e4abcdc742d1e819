#pragma once
// The profile editor: the signed-in user's own data, of which only the first and last name can
// be changed. Saving sends the names to the server and refreshes the main window's profile page.
#include "mobile/server/CMobileVXSerwis.h"
#include "mobile/start/FMWzorFormHead.h"

class QAction;

namespace Ui {
class TfrmEProfil;
}

namespace vx {

class TfrmEProfil : public TfrmWzorFormHead {
    Q_OBJECT
public:
    explicit TfrmEProfil(QWidget* parent = nullptr);
    ~TfrmEProfil() override; // FormDestroy: the unit's form variable is cleared

    TServerMethodsClient* ServerMethodsClient() const { return FServerMethodsClient; }
    void setServerMethodsClient(TServerMethodsClient* aClient) { FServerMethodsClient = aClient; }
    IMobileVXSerwisPtr MobileKelvo() const { return FMobileKelvo; }
    void setMobileKelvo(IMobileVXSerwisPtr aSerwis) { FMobileKelvo = std::move(aSerwis); }
    TPolaLUZ* PolaLUZ() const { return FPolaLUZ; }
    void setPolaLUZ(TPolaLUZ* aPola) { FPolaLUZ = aPola; }

    Ui::TfrmEProfil& form() { return *FUi; }

    QAction *acZapisz, *acAnuluj;

protected:
    void showEvent(QShowEvent* event) override; // FormShow

private:
    void FormShow();
    void acZapiszExecute();

    Ui::TfrmEProfil* FUi;
    TServerMethodsClient* FServerMethodsClient = nullptr; // not owned
    IMobileVXSerwisPtr FMobileKelvo;
    TPolaLUZ* FPolaLUZ = nullptr; // not owned
};

// The one editor while it is open; null otherwise.
extern TfrmEProfil* frmEProfil;

// Creates the editor unless it is open, hands it the server proxy, the service and the user
// record, and shows it without blocking.
void PokazEProfil(TServerMethodsClient* aServerMethodsClient, IMobileVXSerwisPtr aSerwis, TPolaLUZ* aPolaLUZ);

// Makes the main window's "Edycja" open this editor.
void zarejestrujEProfil();

} // namespace vx
