#pragma once
// The profile editor: the signed-in user's own data, of which only the first and last name can
// be changed. Saving sends the names to the server, writes them into the user record and reports
// the saved profile by profilZapisany(); the opener hands that on to the main window.
#include "mobile/platform/FormTasks.h"
#include "mobile/screenkit/FMWzorFormHead.h"
#include "mobile/screenkit/ScreenOpeners.h"
#include "mobile/server/CMobileVXSerwis.h"

class QAction;

namespace Ui {
class TfrmEProfil;
}

namespace vx {

class TfrmEProfil : public TfrmWzorFormHead {
    Q_OBJECT
public:
    explicit TfrmEProfil(QWidget* parent = nullptr);

    IMobileVXSerwisPtr MobileKelvo() const { return FMobileKelvo; }
    void setMobileKelvo(IMobileVXSerwisPtr aSerwis) { FMobileKelvo = std::move(aSerwis); }
    TPolaLUZ* PolaLUZ() const { return FPolaLUZ; }
    void setPolaLUZ(TPolaLUZ* aPola) { FPolaLUZ = aPola; }

    Ui::TfrmEProfil& form() { return *FUi; }
    ui::FormTasks* zadania() const { return FZadania; }

    QAction *acZapisz, *acAnuluj;

signals:
    // The server took the names and the user record holds them.
    void profilZapisany();

protected:
    void showEvent(QShowEvent* event) override; // FormShow

private:
    void FormShow();
    void acZapiszExecute();

    Ui::TfrmEProfil* FUi;
    ui::FormTasks* FZadania;
    IMobileVXSerwisPtr FMobileKelvo;
    TPolaLUZ* FPolaLUZ = nullptr; // not owned
};

// The one editor while it is open; null otherwise.
extern TfrmEProfil* frmEProfil;

// Creates the editor unless it is open, hands it the server proxy, the service and the user
// record of the context, and shows it without blocking. Registered as the opener of
// TEkran::EProfil (the profile page's "Edycja").
void PokazEProfil(const TEkranKontekst& aKontekst);

} // namespace vx
