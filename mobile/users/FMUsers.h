#pragma once
// The users screen: the tenant's users, grouped under their names, each with its e-mail, role and
// department; a page that adds a user or changes one (names, role, password); deletion after a
// question; the mail with a user's login parameters.
//
// The list follows the model's table (ui::TableModel); the edit page shows the current row through
// the mapper and is written into that row by "Zapisz", which posts the row's change set. A failed
// check or a refused save keeps the page, everything typed and the pending row; the list is
// reloaded after a successful save and when the page is left.
#include "mobile/screenkit/FMWzorFormHead.h"
#include "mobile/screenkit/ScreenOpeners.h"
#include "mobile/server/CMobileVXSerwis.h"
#include "mobile/users/CUsers.h"

class QAction;
class QMenu;

namespace Ui {
class TfrmUsers;
}

namespace vx {

namespace ui {
class FieldMapper;
class FormTasks;
class RecordList;
class TableModel;
} // namespace ui

class TfrmUsers : public TfrmWzorFormHead {
    Q_OBJECT
public:
    explicit TfrmUsers(QWidget* parent = nullptr); // FormCreate

    // The signed-in user: a new user's e-mail must differ from this user's.
    void setPolaLUZ(const TPolaLUZ* aPola) { FPolaLUZ = aPola; }

    Ui::TfrmUsers& form() { return *FUi; }
    IMUsersPtr model() const { return FIMUsers; }
    ui::TableModel* lista() const { return FModel; }
    ui::FormTasks* zadania() const { return FZadania; }
    QMenu* menuWiersza() const; // the list item's context menu
    TOper oper() const { return FOper; }

    QAction *acOdswiez, *acDodaj, *acEdycja, *acZapisz, *acAnuluj, *acMail, *acUsun;

protected:
    void showEvent(QShowEvent* event) override;                   // FormShow
    void klientUstawiony(TServerMethodsClient* aClient) override; // the model's too
    // On the edit page the back button (and Escape) leaves the page; on the list it closes.
    void MasterButtonClick() override;
    void keyPressEvent(QKeyEvent* event) override; // Enter on the edit page saves

private:
    void FormShow();
    void wczytaj(const QString& aLogin); // (re)loads the list, then makes the row of aLogin current
    void acOdswiezExecute();
    void acDodajExecute();
    void acEdycjaExecute();
    void acZapiszExecute();
    void zapiszWiersz();
    void acAnulujExecute();
    void acUsunExecute();
    void acMailExecute();
    // The checks of the edit page: each failed input marked, the focus on the first one, all
    // messages in one toast; true when nothing failed. `aIstnieje`: the server knows the address.
    bool SprawdzPolaTUH(bool aIstnieje);
    bool emailDoSprawdzenia(const QString& aEmail); // adding, and the address passes the local checks
    void kasujAlerty();
    void pokazStrone(QWidget* aStrona);
    bool naLiscie() const;
    bool wierszWlasciciela() const; // the current row is the owner's (role code 0)

    Ui::TfrmUsers* FUi;
    ui::FormTasks* FZadania;
    ui::RecordList* FLista;
    ui::TableModel* FModel = nullptr; // the list's
    ui::FieldMapper* FMapper = nullptr;
    QAction* ebZHNewPass = nullptr;
    IMUsersPtr FIMUsers;
    const TPolaLUZ* FPolaLUZ = nullptr; // not owned
    TOper FOper = TOper::opNone;
    Bookmark FWiersz = 0; // the row the edit page writes into, once it has been posted
    QVariant FHaslo;      // the row's password when the page was entered (kept when none is typed)
};

// The one users screen while it is open; null otherwise.
extern TfrmUsers* frmUsers;

// Creates the screen unless it is open, hands it the server proxy and the signed-in user of the
// context, and shows it without blocking. Registered as the opener of TEkran::Uzytkownicy ("Lista
// operatorów" on the start page, "Lista" in the profile page's "Użytkownicy" row).
void PokazUzytkownikow(const TEkranKontekst& aKontekst);

} // namespace vx
