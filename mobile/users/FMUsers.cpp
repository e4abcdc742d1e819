#include "mobile/users/FMUsers.h"

#include "dataset/convert.h"
#include "mobile/binding/FieldMapper.h"
#include "mobile/binding/TableModel.h"
#include "mobile/core/FNTabela.h"
#include "mobile/platform/FormTasks.h"
#include "mobile/platform/LowerCase.h"
#include "mobile/platform/Toast.h"
#include "mobile/screenkit/Akcje.h"
#include "mobile/screenkit/PageLook.h"
#include "mobile/screenkit/RecordList.h"
#include "mobile/screenkit/VexilLook.h"
#include "ui_FMUsers.h"
#include "wire/wire.h"

#include <QAction>
#include <QKeyEvent>
#include <QLineEdit>
#include <QLocale>
#include <QMenu>
#include <QPushButton>
#include <QShowEvent>
#include <QToolButton>

namespace vx {

TfrmUsers* frmUsers = nullptr;

VEXIL_EKRAN(users, &PokazUzytkownikow,
            {{.Akcja = QStringLiteral("acUzytkownicy"),
              .Tytul = QStringLiteral("Lista operatorów"),
              .Ikona = 3,
              .Miejsca = wsStart,
              .Kolejnosc = 40}});

namespace {
constexpr int kDesignWidth = 600;
constexpr int kDesignHeight = 720;
// The list and the edit page scroll; below this the screen is of no use.
constexpr int kMinWidth = 380;
constexpr int kMinHeight = 420;
constexpr int kRowHeight = 65;
constexpr int kDlugoscHasla = 10;
constexpr qint16 kMailParametry = 4; // the login parameters of a user of the tenant

// The role list: a role's code is its entry's index + 1; the owner (code 0) has no entry.
const QStringList kRole{QStringLiteral("Administrator"), QStringLiteral("Użytkownik"),
                        QStringLiteral("Gość")};
constexpr int kIndeksUzytkownika = 1; // "Użytkownik", the role only one user of a tenant may hold
constexpr int kIndeksGosc = 2;        // preselected for a new user

const QString kRolaZajeta = QStringLiteral("Na liście użytkowników istnieje już zdefiniowana rola księgowa");

// What only the server can tell, asked before the checks of a save.
struct Odpowiedzi {
    int ksiegowy = -1;     // IdKsiegowego: the user holding the role, -1 when nobody does
    bool istnieje = false; // SprawdzUzytkownika: a user with the new address exists
};

QVariant tekstPola(const QString& aTekst) {
    return aTekst.isEmpty() ? QVariant() : QVariant(aTekst); // an empty text is NULL
}
} // namespace

TfrmUsers::TfrmUsers(QWidget* parent)
    : TfrmWzorFormHead(parent), FUi(uiFormy<Ui::TfrmUsers>()), FZadania(new ui::FormTasks(this)),
      FLista(nullptr) {
    FUi->setupUi(body());
    loStopka->hide(); // the pages' own button bars take the footer's place
    ustawTytul(QStringLiteral("Użytkownicy"));
    FIMUsers = TMUsers::Create(FServerMethodsClient); // the proxy comes with the opening

    // The list: users grouped under their names; the item's tag is the user's key.
    FLista = new ui::RecordList(FUi->lvUsers, FZadania);
    FLista->setKeyField(QStringLiteral("ID_TUH"));
    FLista->setGroupField(QStringLiteral("SOpis"));
    FLista->setAppearance({QStringLiteral("EMAIL"), QStringLiteral("SDzial"), QStringLiteral("SOwner"), {}});
    FLista->setRowHeight(kRowHeight);
    FLista->setTable(FIMUsers->mtListaTUH());
    FLista->setSearchBox(FUi->edSearch);
    FLista->setSearchFields({QStringLiteral("EMAIL"), QStringLiteral("LOGIN"), QStringLiteral("IMIE"),
                             QStringLiteral("NAZWISKO")});
    FModel = FLista->model();
    FMapper = new ui::FieldMapper(FModel, this);
    FMapper->addMapping(FUi->edLogin, QStringLiteral("LOGIN"));
    FMapper->addMapping(FUi->edEmail, QStringLiteral("EMAIL"));
    FMapper->addMapping(FUi->edImie, QStringLiteral("IMIE"));
    FMapper->addMapping(FUi->edNazwisko, QStringLiteral("NAZWISKO"));

    acOdswiez = ui::akcja(this, "acOdswiez", QStringLiteral("Odśwież"), [this] { acOdswiezExecute(); });
    acDodaj = ui::akcja(this, "acDodaj", QStringLiteral("Dodaj użytkownika"), [this] { acDodajExecute(); });
    acEdycja = ui::akcja(this, "acEdycja", QStringLiteral("Edycja"), [this] { acEdycjaExecute(); });
    acZapisz = ui::akcja(this, "acZapisz", QStringLiteral("Zapisz"), [this] { acZapiszExecute(); });
    acAnuluj = ui::akcja(this, "acAnuluj", QStringLiteral("Anuluj"), [this] { acAnulujExecute(); });
    acMail =
        ui::akcja(this, "acMail", QStringLiteral("Wyślij parametry logowania"), [this] { acMailExecute(); });
    acUsun = ui::akcja(this, "acUsun", QStringLiteral("Usuń"), [this] { acUsunExecute(); });
    // A double click or Enter edits, the item's context menu offers the row actions.
    FLista->setOpenAction(acEdycja);
    FLista->setRefreshAction(acOdswiez);
    FLista->addRowAction(acEdycja);
    FLista->addRowAction(acMail);
    FLista->setDeleteAction(acUsun);
    acOdswiez->setIcon(ui::ilDark(15));
    acMail->setIcon(ui::ilDark(8));
    acDodaj->setIcon(ui::ilDark(11));
    acUsun->setIcon(ui::ilDark(2));
    acEdycja->setIcon(ui::ilWhite(4));
    FUi->sbOdswiez->setDefaultAction(acOdswiez);
    FUi->sbMail->setDefaultAction(acMail);
    FUi->sbDodaj->setDefaultAction(acDodaj);
    ui::podepnij(FUi->btnEdycja, acEdycja);
    FUi->btnEdycja->setIcon(acEdycja->icon());
    ui::podepnij(FUi->btnZapisz, acZapisz);
    FUi->btnZapisz->setIcon(ui::ilWhite(1));
    ui::podepnij(FUi->btnAnuluj, acAnuluj);

    // Enabled states from the form's state: the page shown, a row current, the work running.
    // Nothing changes the list while it loads or a deletion runs.
    auto lista = [this] {
        return naLiscie() && !FZadania->busy(ui::Praca::Wczytywanie) && !FZadania->busy(ui::Praca::Usuwanie);
    };
    FZadania->bindAction(acOdswiez, [this] { return naLiscie() && !FZadania->busy(ui::Praca::Wczytywanie); });
    // Only the owner and administrators manage users (the server refuses the others): for the
    // others the list is read-only.
    auto zarzadza = [this] { return dostep(wire::ScreenGeneral) >= TAccess::uacEdit; };
    FZadania->bindAction(acDodaj, [this, lista, zarzadza] {
        return zarzadza() && lista() && FModel->table() && FModel->table()->isOpen();
    });
    // The owner's row (key 0) is edited and mailed like the others, never deleted.
    FZadania->bindAction(acEdycja,
                         [this, lista, zarzadza] { return zarzadza() && lista() && FLista->hasCurrent(); });
    FZadania->bindAction(
        acUsun, [this, lista, zarzadza] { return zarzadza() && lista() && FLista->currentKey() > 0; });
    FZadania->bindAction(acMail, [this, lista, zarzadza] {
        return zarzadza() && lista() && FLista->hasCurrent() && !FZadania->busy(ui::Praca::Wysylanie);
    });
    FZadania->bindAction(acZapisz, [this] { return !naLiscie() && !FZadania->busy(ui::Praca::Zapis); });
    FZadania->bindAction(acAnuluj, [this] { return !naLiscie() && !FZadania->busy(ui::Praca::Zapis); });
    connect(FUi->tcUsers, &QStackedWidget::currentChanged, FZadania, &ui::FormTasks::refreshActions);

    // The edit page: the login follows the e-mail typed; "..." proposes a password.
    ui::lowerCaseInput(FUi->edLogin);
    ui::lowerCaseInput(FUi->edEmail);
    connect(FUi->edEmail, &QLineEdit::textEdited, FUi->edLogin, &QLineEdit::setText);
    ebZHNewPass = FUi->edNewPass->addAction(
        ui::extraIcon(QStringLiteral("propose"), QColor(0x4d, 0x5f, 0x6d)), QLineEdit::TrailingPosition);
    ebZHNewPass->setObjectName(QStringLiteral("ebZHNewPass"));
    ebZHNewPass->setText(QStringLiteral("..."));
    ebZHNewPass->setToolTip(QStringLiteral("Zaproponuj hasło"));
    connect(ebZHNewPass, &QAction::triggered, this, [this] {
        const QString haslo = rules::proposePassword(kDlugoscHasla);
        FUi->edNewPass->setText(haslo);
        FUi->edRepeatPass->setText(haslo);
    });
    FUi->cbGrupa->setPlaceholderText(nazwaGrupy(0)); // the owner's row: no entry, the role named
    FUi->cbDzial->setEnabled(false);                 // departments are not kept: nothing to choose

    ui::listToolBar(
        FUi->tiUsers,
        {.refresh = FUi->sbOdswiez, .search = FUi->edSearch, .tools = {FUi->sbMail}, .add = FUi->sbDodaj});
    ui::editPage(FUi->gplEUsersWidget, FUi->btnAnuluj, FUi->btnZapisz);
    UstawSkale(kDesignHeight, kDesignWidth, ParamSkala);
    UstawMinimum(kMinWidth, kMinHeight, ParamSkala);
    pokazStrone(FUi->tiUsers);
}

void TfrmUsers::klientUstawiony(TServerMethodsClient* aClient) {
    FIMUsers->SetServerMethodsClient(aClient);
}

QMenu* TfrmUsers::menuWiersza() const {
    return FLista->rowMenu();
}

bool TfrmUsers::naLiscie() const {
    return FUi->tcUsers->currentWidget() == FUi->tiUsers;
}

bool TfrmUsers::wierszWlasciciela() const {
    const MemTable& t = FIMUsers->mtListaTUH();
    const QVariant grupa = t.isOpen() ? t.current().value(u"GRUPA") : QVariant();
    return grupa.isValid() && grupa.toInt() == 0;
}

void TfrmUsers::keyPressEvent(QKeyEvent* event) {
    // Enter on the edit page saves wherever it is pressed, the role's box too.
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && !naLiscie()) {
        if (acZapisz->isEnabled()) acZapisz->trigger();
        return;
    }
    TfrmWzorFormHead::keyPressEvent(event);
}

void TfrmUsers::pokazStrone(QWidget* aStrona) {
    FUi->tcUsers->setCurrentWidget(aStrona);
}

void TfrmUsers::showEvent(QShowEvent* event) {
    TfrmWzorFormHead::showEvent(event);
    if (!event->spontaneous()) FormShow(); // shown by the opener, not restored by the desktop
}

void TfrmUsers::FormShow() {
    FUi->cbGrupa->clear();
    FUi->cbGrupa->addItems(kRole);
    FUi->cbDzial->clear();
    pokazStrone(FUi->tiUsers);
    wczytaj(QString());
}

void TfrmUsers::MasterButtonClick() {
    if (FOper == TOper::opNone) {
        close();
        return;
    }
    if (!FZadania->busy(ui::Praca::Zapis)) acAnulujExecute();
}

// ---------------------------------------------------------------------------------------------
// The list

void TfrmUsers::wczytaj(const QString& aLogin) {
    IMUsersPtr model = FIMUsers;
    MemTable* table = &model->mtListaTUH();
    FLista->reload([model, table] { model->GetDataSet(*table, QString(), QString()); },
                   [table, aLogin] {
                       if (!aLogin.isEmpty())
                           table->locate(u"LOGIN", aLogin, true); // gone meanwhile: no matter
                   });
}

void TfrmUsers::acOdswiezExecute() {
    // Never under the edit page: the reload would drop the row being edited.
    if (!naLiscie()) return;
    const int row = FModel->currentRow();
    wczytaj(row < 0 ? QString() : FModel->index(row).data(FModel->fieldRole(u"LOGIN")).toString());
}

void TfrmUsers::acUsunExecute() {
    if (!acUsun->isEnabled()) return;
    const QString login = FModel->index(FModel->currentRow()).data(FModel->fieldRole(u"LOGIN")).toString();
    FLista->removeCurrent(QStringLiteral("Czy usunąć użytkownika %1?").arg(login), FIMUsers,
                          &IMobileVXSerwis::UsunTUH, [this](int) { wczytaj(QString()); });
}

void TfrmUsers::acMailExecute() {
    const int row = FModel->currentRow();
    if (row < 0) return;
    const QString login =
        QLocale::system().toLower(FModel->index(row).data(FModel->fieldRole(u"LOGIN")).toString());
    IMUsersPtr model = FIMUsers;
    FZadania->run(
        ui::Praca::Wysylanie, [model, login] { return model->WyslijMail(kMailParametry, QString(), login); },
        [this](qint16 kod) { FIMUsers->Toast(komunikatMaila(kod)); });
}

// ---------------------------------------------------------------------------------------------
// The edit page

void TfrmUsers::acDodajExecute() {
    MemTable& t = FIMUsers->mtListaTUH();
    if (!t.isOpen()) return;
    FOper = TOper::opAppend;
    if (t.state() != TableState::Browse) t.post();
    t.append();
    FWiersz = 0;
    FHaslo = QVariant();
    kasujAlerty();
    FUi->edEmail->setEnabled(true); // only a new user's address can be typed
    FUi->edNewPass->clear();
    FUi->edRepeatPass->clear();
    FUi->cbGrupa->setEnabled(true);
    FUi->cbGrupa->setCurrentIndex(kIndeksGosc);
    FUi->cbDzial->setCurrentIndex(-1);
    pokazStrone(FUi->tiEUsers);
    FUi->edEmail->setFocus();
}

void TfrmUsers::acEdycjaExecute() {
    MemTable& t = FIMUsers->mtListaTUH();
    if (!t.isOpen() || FModel->currentRow() < 0) return;
    FOper = TOper::opEdit;
    kasujAlerty();
    if (t.state() != TableState::Browse) t.post();
    t.edit();
    FWiersz = t.bookmark();
    FHaslo = t.current().value(u"HASLO");
    FMapper->revert();
    FUi->edEmail->setEnabled(false);
    FUi->edNewPass->clear();
    FUi->edRepeatPass->clear();
    // The owner's row has no entry: it shows no selection (the placeholder names the role), keeps
    // code 0 and cannot be given another role.
    const QVariant grupa = t.current().value(u"GRUPA");
    const bool wlasciciel = grupa.isValid() && grupa.toInt() == 0;
    FUi->cbGrupa->setEnabled(!wlasciciel);
    FUi->cbGrupa->setCurrentIndex(
        grupa.isValid() && grupa.toInt() >= 1 && grupa.toInt() <= kRole.size() ? grupa.toInt() - 1 : -1);
    FUi->cbDzial->setCurrentIndex(-1);
    pokazStrone(FUi->tiEUsers);
    FUi->edImie->setFocus();
}

void TfrmUsers::acAnulujExecute() {
    MemTable& t = FIMUsers->mtListaTUH();
    pokazStrone(FUi->tiUsers);
    kasujAlerty();
    if (t.isOpen()) {
        t.cancel();
        t.cancelUpdates(); // the row added or changed here is dropped
    }
    FOper = TOper::opNone;
    FWiersz = 0;
    acOdswiezExecute();
}

void TfrmUsers::kasujAlerty() {
    Ui::TfrmUsers& u = *FUi;
    for (QWidget* w : std::initializer_list<QWidget*>{u.edImie, u.edNazwisko, u.edLogin, u.edEmail,
                                                      u.edNewPass, u.edRepeatPass, u.cbGrupa})
        FIMUsers->KasujAlert(this, w);
}

bool TfrmUsers::emailDoSprawdzenia(const QString& aEmail) {
    QString komunikat;
    const QString wlasciciel = FPolaLUZ ? trimmed(QLocale::system().toLower(FPolaLUZ->EMAIL)) : QString();
    return FOper == TOper::opAppend && !aEmail.isEmpty() && FIMUsers->SprawdzEmail(aEmail, komunikat) == 0 &&
           aEmail != wlasciciel;
}

bool TfrmUsers::SprawdzPolaTUH(bool aIstnieje) {
    Ui::TfrmUsers& u = *FUi;
    kasujAlerty();
    QStringList komunikaty;
    QList<QWidget*> odrzucone;
    auto odmow = [&](QWidget* pole, const QString& komunikat) {
        FIMUsers->WstawAlert(this, pole);
        komunikaty << komunikat;
        odrzucone << pole;
    };
    const bool dodawanie = FOper == TOper::opAppend;

    if (trimmed(u.edLogin->text()).isEmpty()) odmow(u.edLogin, QStringLiteral("Wymagane pole \"Login\""));

    const QString email = trimmed(u.edEmail->text());
    QString komunikat;
    if (email.isEmpty())
        odmow(u.edEmail, QStringLiteral("Wymagane pole \"Email\""));
    else if (FIMUsers->SprawdzEmail(email, komunikat) != 0)
        odmow(u.edEmail, komunikat);
    else if (dodawanie && FPolaLUZ && email == trimmed(QLocale::system().toLower(FPolaLUZ->EMAIL)))
        odmow(u.edEmail, QStringLiteral("adres email użytkownika musi być różny o adresu właściciela"));
    else if (dodawanie && aIstnieje)
        odmow(u.edEmail, QStringLiteral("Użytkownik istnieje już na liście"));

    if (trimmed(u.edImie->text()).isEmpty()) odmow(u.edImie, QStringLiteral("Wymagane pole \"Imie\""));
    if (trimmed(u.edNazwisko->text()).isEmpty())
        odmow(u.edNazwisko, QStringLiteral("Wymagane pole \"Nazwisko\""));
    // Every user but the owner has a role: without one the row would be saved as a second owner.
    if (u.cbGrupa->currentIndex() < 0 && !wierszWlasciciela())
        odmow(u.cbGrupa, QStringLiteral("Wymagane pole \"Rola\""));
    const QString haslo = trimmed(u.edNewPass->text());
    if (dodawanie && haslo.isEmpty()) odmow(u.edNewPass, QStringLiteral("Wymagane wprowadzenie hasła"));

    if (komunikaty.isEmpty() && !haslo.isEmpty()) {
        if (FIMUsers->SprawdzHaslo(u.edNewPass->text(), komunikat) > 2) {
            if (haslo != trimmed(u.edRepeatPass->text()))
                odmow(u.edRepeatPass, QStringLiteral("Hasła niezgodne"));
        } else {
            odmow(u.edNewPass, komunikat);
        }
    }
    if (komunikaty.isEmpty()) return true;
    for (QWidget* pole : odrzucone) {
        if (pole->isEnabled() && pole->focusPolicy() != Qt::NoFocus) {
            pole->setFocus(); // the message keeps clear of it
            break;
        }
    }
    FIMUsers->Toast(komunikaty.join(u'\n'));
    return false;
}

void TfrmUsers::acZapiszExecute() {
    if (naLiscie() || FZadania->busy(ui::Praca::Zapis)) return;
    // The address, and so the login, without the blanks around it: checked and stored so.
    const QString email = trimmed(FUi->edEmail->text());
    if (email != FUi->edEmail->text()) FUi->edEmail->setText(email);
    if (FOper == TOper::opAppend) FUi->edLogin->setText(email);
    FMapper->submit();
    const bool ksiegowa = FUi->cbGrupa->currentIndex() == kIndeksUzytkownika;
    const bool pytajOAdres = emailDoSprawdzenia(email);
    const QVariant klucz = FIMUsers->mtListaTUH().current().value(u"ID_TUH");
    const int idTuh = klucz.isValid() ? klucz.toInt() : 0;
    IMUsersPtr model = FIMUsers;
    FZadania->run(
        ui::Praca::Zapis,
        [model, ksiegowa, pytajOAdres, email] {
            Odpowiedzi o;
            if (ksiegowa) o.ksiegowy = model->IdKsiegowego();
            if (pytajOAdres) o.istnieje = model->SprawdzUzytkownika(email);
            return o;
        },
        [this, ksiegowa, idTuh](const Odpowiedzi& o) {
            // -1: nobody holds the role yet, so it may be given (else it never could be).
            if (ksiegowa && o.ksiegowy != -1 && o.ksiegowy != idTuh) {
                FIMUsers->Toast(kRolaZajeta);
                return;
            }
            if (!SprawdzPolaTUH(o.istnieje)) return;
            zapiszWiersz();
        });
}

void TfrmUsers::zapiszWiersz() {
    MemTable& t = FIMUsers->mtListaTUH();
    if (t.state() == TableState::Browse) {
        // A refused save left the row posted: this attempt writes into the same row again, so
        // its change set still holds that one row.
        if (!FWiersz || !t.bookmarkValid(FWiersz)) return;
        t.gotoBookmark(FWiersz);
        t.edit();
    }
    // The page's values are read before the first field is written: each write refills the
    // mapped controls from the row.
    Ui::TfrmUsers& u = *FUi;
    const QString imie = u.edImie->text(), nazwisko = u.edNazwisko->text(), email = u.edEmail->text(),
                  login = u.edLogin->text();
    const int grupa = u.cbGrupa->currentIndex() + 1; // the owner's row: no entry, 0 again
    // Trimmed, as the sign-in and the settings file keep passwords; none typed: the row's own.
    const QString haslo = trimmed(u.edNewPass->text());
    if (FOper == TOper::opAppend) {
        t.field(u"ID_APP").setValue(wire::kAppId);
        t.field(u"ID_INST").setValue(IDInstance);
        t.field(u"ID_TUH").setValue(0); // the server gives the key
    }
    t.field(u"IMIE").setValue(tekstPola(imie));
    t.field(u"NAZWISKO").setValue(tekstPola(nazwisko));
    t.field(u"EMAIL").setValue(tekstPola(email));
    t.field(u"LOGIN").setValue(tekstPola(login));
    t.field(u"GRUPA").setValue(grupa);
    t.field(u"ID_DZL").setValue(0);
    t.field(u"HASLO").setValue(haslo.isEmpty() ? FHaslo : QVariant(haslo));
    t.post();
    FWiersz = t.bookmark();
    // The change set is taken here, on the UI thread: the worker only sends it.
    auto zmiany = std::make_shared<TFDJSONDeltasPtr>(FIMUsers->GetDeltasDataSet(t));
    IMUsersPtr model = FIMUsers;
    const QString nazwa = t.name();
    FZadania->run(
        ui::Praca::Zapis,
        [model, zmiany, nazwa] {
            QString blad;
            model->ApplyUpdatesDataSet(nazwa, std::move(*zmiany), blad);
            return blad;
        },
        [this, login](const QString& blad) {
            if (!blad.isEmpty()) {
                FIMUsers->Toast(blad); // the page keeps what was typed, the row stays pending
                return;
            }
            pokazStrone(FUi->tiUsers);
            FOper = TOper::opNone;
            FWiersz = 0;
            wczytaj(login);
        });
}

void PokazUzytkownikow(const TEkranKontekst& aKontekst) {
    // The signed-in user's role (the context) decides what the list offers.
    QPointer<TfrmUsers> form = jednaForma(frmUsers, aKontekst);
    form->setPolaLUZ(aKontekst.Pola);
    form->zadania()->refreshActions();
    przedOtwarciem();
    if (form) naWierzch(form);
}

} // namespace vx
