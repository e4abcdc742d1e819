// The main window's account pages: sign-up confirmed by a mailed PIN, password change with
// proposals, and the account's deletion.
#include "mobile/start/FMStart.h"

#include "dataset/convert.h"
#include "dataset/errors.h"
#include "mobile/core/FNTabela.h"
#include "mobile/platform/FormTasks.h"
#include "mobile/platform/Toast.h"
#include "mobile/server/ClientModuleUnit1.h"
#include "mobile/start/FMStartWspolne.h"
#include "ui_FMStart.h"
#include "wire/wire.h"

#include <QLineEdit>
#include <QMessageBox>
#include <QTimer>

namespace vx {

using start::kMailKodWpisz;
using start::kMailKodWyslij;
using start::kRejestracjaPoprawna;

namespace {
constexpr int kDlugoscHasla = 10;
// Mail kinds of the server's MailMain.
constexpr qint16 kMailPIN = 1;
constexpr qint16 kMailRejestracja = 2;
} // namespace

QString trescPowitania(const QString& aLogin) {
    const QString blank = QStringLiteral(" ");
    const QStringList lines{
        QStringLiteral("Witamy w programie Vexil."),
        QString(),
        QStringLiteral("Link do pobrania programu dla systemu Windows: ") + TfrmStart::kAdresPobierania,
        blank,
        QStringLiteral("Twój login: %1 ").arg(aLogin),
        blank,
        QStringLiteral("W celu zapewnienia bezpieczeństwa Twoich danych, zweryfikuj adres mailowy. "),
        QStringLiteral(
            "Jak będziesz miał/miała jakiekolwiek uwagi odnośnie działania systemu lub propozycje dodania "
            "nowych funkcji, to bardzo prosimy o kontakt. "),
        blank,
        QStringLiteral("Dziękujemy, że używasz programu Vexil - serwis słupów reklamowych "),
        blank,
        blank,
        blank,
        QStringLiteral("Administratorem twoich danych jest firma Norvane. "),
        QStringLiteral(
            "Jeśli chcesz dowiedzieć się więcej o przetwarzaniu twoich danych przez naszą firmę, wejdź na "
            "stronę ") +
            TfrmStart::kAdresPolityki + QStringLiteral(" lub skontaktuj się z nami pod adresem ") +
            TfrmStart::kAdresKontaktu + blank,
    };
    return lines.join(QStringLiteral("\r\n"));
}

void TfrmStart::odmowPola(QLineEdit* aPole, const QString& aKomunikat, bool aFokus) {
    if (aFokus) aPole->setFocus();
    FIMobileVXSerwis->WstawAlert(this, aPole);
    FIMobileVXSerwis->Toast(aKomunikat);
}

QString TfrmStart::propozycjaHasla() {
    return rules::proposePassword(kDlugoscHasla);
}

void TfrmStart::edNewUserExit() {
    if (trimmed(FUi->edNewPass->text()).isEmpty()) FUi->edNewPass->setText(propozycjaHasla());
}

void TfrmStart::ebNewPassClick() {
    if (!trimmed(FUi->edNewUser->text()).isEmpty()) FUi->edNewPass->setText(propozycjaHasla());
}

void TfrmStart::acMailKodExecute() {
    Ui::TfrmStart& u = *FUi;
    FKodPIN = FIMobileVXSerwis->GenerujPIN();
    u.loMailKod->show();
    acMailKod->setEnabled(false);
    timMailKod->start();
    u.btnMailKod->setText(kMailKodWpisz);
    u.labMailKodInfo->setText(start::kMailKodPodpowiedz);
    const QString body = QStringLiteral("Kod weryfikacyjny aplikacji: %1").arg(FKodPIN);
    const QString adres = u.edNewUser->text();
    IMobileVXSerwisPtr service = FIMobileVXSerwis;
    FZadania->run(
        ui::Praca::Wysylanie, [service, body, adres] { return service->WyslijMail(kMailPIN, body, adres); },
        [this](qint16) { FIMobileVXSerwis->Toast(QStringLiteral("Wysłano maila z kodem PIN")); },
        [this](const QString& message) {
            FIMobileVXSerwis->Toast(message);
            timMailKodTimer(); // a code nobody received must not be accepted
        });
}

void TfrmStart::timMailKodTimer() {
    FUi->edMailKod->setEnabled(true);
    timMailKod->stop();
    acMailKod->setEnabled(true);
    FUi->btnMailKod->setText(kMailKodWyslij);
    FUi->labMailKodInfo->setText(start::kMailKodWygasl);
    FKodPIN.clear();
}

void TfrmStart::acRejUzytExecute() {
    Ui::TfrmStart& u = *FUi;
    FIMobileVXSerwis->KasujAlert(this, u.edNewUser);
    FIMobileVXSerwis->KasujAlert(this, u.edNewPass);
    QString message;
    if (FIMobileVXSerwis->SprawdzEmail(u.edNewUser->text(), message) != 0) {
        odmowPola(u.edNewUser, message);
        return;
    }
    if (u.edNewPass->text().isEmpty()) {
        odmowPola(u.edNewPass, QStringLiteral("Wprowadź nowe hasło"));
        return;
    }
    if (FIMobileVXSerwis->SprawdzHaslo(u.edNewPass->text(), message) <= 2) {
        odmowPola(u.edNewPass, message);
        return;
    }
    // The address is free only when the server knows no such user at all.
    const QString login = u.edNewUser->text();
    const QString haslo = u.edNewPass->text();
    IMobileVXSerwisPtr service = FIMobileVXSerwis;
    FZadania->run(
        ui::Praca::Konto,
        [service, login, haslo] {
            QString dataEx;
            return service->Logowanie(wire::kAppId, login, haslo, dataEx);
        },
        [this, login, haslo](int wynik) { rejestracjaSprawdzona(wynik, login, haslo); },
        [this](const QString& error) { FIMobileVXSerwis->Toast(error); });
}

void TfrmStart::rejestracjaSprawdzona(int aWynik, const QString& aLogin, const QString& aHaslo) {
    Ui::TfrmStart& u = *FUi;
    if (aWynik != kBrakUzytkownika) {
        FIMobileVXSerwis->Toast(QStringLiteral("Wprowadzony użytkownik jest już zarejestrowany"));
        PokazStrone(u.tiLogowanie);
        return;
    }
    if (u.loMailKod->isHidden()) {
        // Disabled while an earlier PIN is still pending: then only the focus moves.
        acMailKod->trigger();
        if (u.btnRejUzyt->focusPolicy() != Qt::NoFocus && u.btnRejUzyt->isEnabled()) u.btnRejUzyt->setFocus();
        return;
    }
    const QString pin = u.edMailKod->text();
    if (pin.isEmpty()) return;
    // An expired PIN has been withdrawn, so even its right digits differ from the empty one.
    if (pin != FKodPIN) {
        FIMobileVXSerwis->Toast(QStringLiteral("Blad"));
        u.edMailKod->clear();
        return;
    }
    u.edMailKod->clear();
    FKodPIN.clear();
    u.loMailKod->hide();

    const QString body = trescPowitania(aLogin);
    const QString adres = trimmed(aLogin);
    IMobileVXSerwisPtr service = FIMobileVXSerwis;
    FZadania->run(
        ui::Praca::Konto,
        [service, body, adres] {
            service->WyslijMail(kMailRejestracja, body, adres);
            service->WyslijMail(kMailRejestracja, body, TfrmStart::kAdresBiura);
        },
        [this, aLogin, aHaslo] {
            FIMobileVXSerwis->Toast(QStringLiteral("Wysłano informacje o rejestracji"));
            rejestracjaUtworzKonto(aLogin, aHaslo);
        },
        [this](const QString& error) {
            // No account without its welcome mail; the PIN is used up.
            FIMobileVXSerwis->Toast(error);
        });
}

void TfrmStart::rejestracjaUtworzKonto(const QString& aLogin, const QString& aHaslo) {
    // The settings file keeps the password trimmed and the next start signs in with it, so the
    // server gets the same trimmed password.
    const QString haslo = trimmed(aHaslo);
    PolaLUZ->EMAIL = aLogin;
    PolaLUZ->LOGIN = aLogin;
    PolaLUZ->HASLO = haslo;
    IMobileVXSerwisPtr service = FIMobileVXSerwis;
    FZadania->run(
        ui::Praca::Konto,
        [service, aLogin, haslo] { return service->UtworzKonto(wire::kAppId, aLogin, haslo); },
        [this](int wynik) {
            IDInstance = wynik;
            if (wynik <= 0) return;
            zapiszUstawienia();
            FIMobileVXSerwis->Toast(kRejestracjaPoprawna);
            PokazStrone(FUi->tiStart);
            WynikLogowania = 2;
            UstawDostep(2);
        },
        [this](const QString& error) { FIMobileVXSerwis->Toast(error); });
}

void TfrmStart::acZmianaHaslaExecute() {
    PokazStrone(FUi->tiZmianaHasla);
    FUi->edZMNewPass->clear();
    FUi->edZMRepeatPass->clear();
}

void TfrmStart::ebZHNewPassClick() {
    const QString haslo = propozycjaHasla();
    FUi->edZMNewPass->setText(haslo);
    FUi->edZMRepeatPass->setText(haslo);
}

void TfrmStart::acZmienHasloExecute() {
    Ui::TfrmStart& u = *FUi;
    FIMobileVXSerwis->KasujAlert(this, u.edZMNewPass);
    FIMobileVXSerwis->KasujAlert(this, u.edZMRepeatPass);
    if (u.edZMNewPass->text().isEmpty()) {
        odmowPola(u.edZMNewPass, QStringLiteral("Wprowadź nowe hasło"));
        return;
    }
    QString message;
    if (FIMobileVXSerwis->SprawdzHaslo(u.edZMNewPass->text(), message) <= 2) {
        odmowPola(u.edZMNewPass, message);
        return;
    }
    if (trimmed(u.edZMNewPass->text()) != trimmed(u.edZMRepeatPass->text())) {
        odmowPola(u.edZMRepeatPass, QStringLiteral("Hasła niezgodne"), false);
        return;
    }
    // Trimmed for the same reason as at sign-up: the settings file stores it so.
    const QString nowe = trimmed(u.edZMNewPass->text());
    const QString login = PolaLUZ->LOGIN;
    const QString stare = PolaLUZ->HASLO;
    const int idInst = PolaLUZ->ID_INST;
    const int idTuh = PolaLUZ->ID_TUH;
    enum Wynik { BrakUprawnien, Odmowa, Zmienione };
    IMobileVXSerwisPtr service = FIMobileVXSerwis;
    FZadania->run(
        ui::Praca::Konto,
        [service, login, stare, nowe, idInst, idTuh] {
            QString dataEx;
            if (service->Logowanie(wire::kAppId, login, stare, dataEx) < 0) return BrakUprawnien;
            return service->ZmianaHasla(wire::kAppId, idInst, idTuh, nowe) ? Zmienione : Odmowa;
        },
        [this, nowe](Wynik wynik) {
            if (wynik == BrakUprawnien) {
                FIMobileVXSerwis->Toast(QStringLiteral("Brak uprawnień do zmiany"));
                return;
            }
            // A refused change leaves the old password in the record: a later save of the
            // settings must not store one the server does not know.
            if (wynik == Odmowa) return;
            PolaLUZ->HASLO = nowe;
            zapiszUstawienia();
            FIMobileVXSerwis->Toast(kRejestracjaPoprawna);
            PokazStrone(FUi->tiStart);
        },
        [this](const QString& error) { FIMobileVXSerwis->Toast(error); });
}

void TfrmStart::acDeactiveAccountExecute() {
    // Asked without blocking: the answer comes back through the dialog's signal.
    QAbstractButton* tak = nullptr;
    QMessageBox* box =
        ui::questionBox(QStringLiteral("Czy usunąć trwale konto użytkownika ?"), &tak, true, this);
    box->setObjectName(QStringLiteral("dlgUsunKonto"));
    box->setAttribute(Qt::WA_DeleteOnClose);
    connect(box, &QMessageBox::finished, this, [this, box, tak] {
        if (box->clickedButton() == tak) kasujKonto();
    });
    box->open();
}

void TfrmStart::kasujKonto() {
    TServerMethodsClient* client = FServerMethodsClient;
    const QString idInst = QString::number(IDInstance);
    FZadania->run(
        ui::Praca::Konto,
        [client, idInst] {
            if (!client) throw Error(QStringLiteral("Brak połączenia z serwerem"));
            return strToBool(client->KasujKonto(idInst));
        },
        [this](bool usuniete) {
            if (!usuniete) return;
            FIMobileVXSerwis->Toast(QStringLiteral("Konto skasowane poprawnie"));
            acWylogujExecute();
        },
        [this](const QString& error) { FIMobileVXSerwis->Toast(error); });
}

} // namespace vx
