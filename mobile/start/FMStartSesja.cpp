// The main window's session: the signed-in and signed-out arrangements, the connection attempt
// with the update check and the sign-in of the remembered user, and sign-out.
#include "mobile/start/FMStart.h"

#include "dataset/convert.h"
#include "dataset/errors.h"
#include "mobile/core/FNTabela.h"
#include "mobile/core/RestConnection.h"
#include "mobile/platform/FormTasks.h"
#include "mobile/platform/Toast.h"
#include "mobile/screenkit/FMWzorForm.h"
#include "mobile/server/ClientModuleUnit1.h"
#include "mobile/start/FMStartPolaczenie.h"
#include "mobile/start/FMStartWspolne.h"
#include "ui_FMStart.h"
#include "wire/wire.h"

#include <QApplication>
#include <QLocale>
#include <QThread>
#include <QTimer>

namespace vx {

using start::kPauseMs;

namespace {
const QString kPoprawneLogowanie = QStringLiteral("Poprawne logowanie do aplikacji");

QString bladTekst(const std::exception& e) {
    return QString::fromLocal8Bit(e.what());
}
} // namespace

QString komunikatLogowania(int aKod) {
    switch (aKod) {
    case kBrakUzytkownika:
        return QStringLiteral("Brak zarejestrowanego użytkownika.");
    case kNiepoprawneHaslo:
        return QStringLiteral("Niepoprawne hasło.");
    case kKontoNieaktywne:
        return QStringLiteral("Konto nieaktywne.");
    case kWymaganaAktualizacja:
        return QStringLiteral("Konieczna aktualizacja aplikacji");
    default:
        return {};
    }
}

void TfrmStart::ustawDostepAkcji(bool aWlaczone) {
    FZalogowany = aWlaczone;
    FZadania->refreshActions();
}

void TfrmStart::ustawWylogowany() {
    PokazStrone(FUi->tiLogowanie);
    FUi->MasterButton->hide();
    FUi->cbClose->show();
    PokazMenuBoczne(false);
    FUi->mvMain->setEnabled(false);
    FUi->tcDashboard->setEnabled(false);
    ustawDostepAkcji(false);
    for (const Wejscie& w : FWejscia)
        pokazLiczniki(w.dane.Akcja, {});
}

void TfrmStart::UstawDostep(int aKod) {
    if (aKod < 0) {
        ustawWylogowany();
        return;
    }
    // The user record comes from the server; the arrangement switches once it is here.
    const QString login = PolaLUZ ? PolaLUZ->LOGIN : QString();
    const QString haslo = PolaLUZ ? PolaLUZ->HASLO : QString();
    IMobileVXSerwisPtr service = FIMobileVXSerwis;
    FZadania->run(
        ui::Praca::Wczytywanie,
        [service, login, haslo] {
            TPolaLUZ user;
            user.LOGIN = login;
            user.HASLO = haslo;
            service->GetUser(wire::kAppId, login, haslo, user);
            return user;
        },
        [this, aKod](TPolaLUZ user) { UstawDostep(aKod, user); },
        [this](const QString& message) { FIMobileVXSerwis->Toast(message); });
}

void TfrmStart::UstawDostep(int aKod, const TPolaLUZ& aUzytkownik) {
    if (aKod < 0) {
        ustawWylogowany();
        return;
    }
    *PolaLUZ = aUzytkownik;
    IDInstance = PolaLUZ->ID_INST;
    // The settings carry the user's e-mail beside the credentials. Store the one the server just
    // gave, or the next reading of the settings (the options page) would blank it in the record.
    if (dmTabela && dmTabela->fdMT.isOpen() && dmTabela->fdMT.recordCount() > 0 &&
        !PolaLUZ->EMAIL.isEmpty() && dmTabela->fdMT.field(u"EMAIL").asString() != PolaLUZ->EMAIL) {
        zapiszUstawienia();
    }
    PokazStrone(FUi->tiStart);
    FUi->MasterButton->show();
    FUi->cbClose->hide();
    FUi->mvMain->setEnabled(true);
    FUi->tcDashboard->setEnabled(true);
    ustawDostepAkcji(true);
    odswiezLiczniki();
    czytajPoZalogowaniu();
}

void TfrmStart::OpenSerwer() {
    // One attempt at a time writes the server proxy; a second request while one runs is dropped.
    if (FZadania->busy(ui::Praca::Laczenie)) return;
    FUi->loBrakPolaczenia->timPolaczenie->stop();
    FUi->tcDashboard->setEnabled(false);
    ClientModule1->SetHost(ParamSerwer);
    ClientModule1->SetPort(ParamPort);
    ClientModule1->SetProtocol(ParamProtokol);

    FServerMethodsClient = ClientModule1->GetServerMethodsClient();
    FIMobileVXSerwis->SetServerMethodsClient(FServerMethodsClient);
    IMobileVXSerwisPtr service = FIMobileVXSerwis;
    const QString login = PolaLUZ->LOGIN;
    const QString haslo = PolaLUZ->HASLO;
    struct Wynik {
        int wynik = kBrakUzytkownika;
        bool polaczony = false;
        TPolaLUZ user;
        QString blad;      // the message of a failed attempt
        QString komunikat; // the server's reason of a refused sign-in
    };
    // The attempt reports its own failures (the message waits for the UI), so it always ends in
    // the result handler.
    auto proba = [service, login, haslo] {
        Wynik w;
        int& wynik = w.wynik;
        bool& polaczony = w.polaczony;
        TPolaLUZ& user = w.user;
        try {
            if (service->GetServerMethodsClient() && ClientModule1->TestConnection()) {
                service->Pobieranie_FTP();
                polaczony = true;
                QThread::msleep(kPauseMs);
            }
            if (polaczony) {
                IDTuh = 0;
                const QString lc = QLocale::system().toLower(login);
                if (!lc.isEmpty()) {
                    QString dataEx;
                    wynik = service->Logowanie(wire::kAppId, lc, haslo, dataEx);
                    if (wynik < 0) w.komunikat = dataEx;
                    if (wynik >= 0) {
                        user.LOGIN = login;
                        user.HASLO = haslo;
                        service->GetUser(wire::kAppId, lc, haslo, user);
                    }
                }
            }
        } catch (const Error& e) {
            w.blad = e.message();
        } catch (const std::exception& e) {
            w.blad = bladTekst(e);
        }
        // Said on the start page, not in a message box: a box waiting for "OK" would hold up
        // the reconnecting behind it.
        if (!w.blad.isNull()) {
            wynik = kBladPolaczenia;
            polaczony = false;
        }
        return w;
    };
    FZadania->run(ui::Praca::Laczenie, std::move(proba), [this](const Wynik& w) {
        wynikPolaczenia(w.wynik, w.polaczony, w.user, w.blad, w.komunikat);
    });
}

void TfrmStart::wynikPolaczenia(int aWynik, bool aPolaczony, const TPolaLUZ& aUzytkownik,
                                const QString& aBlad, const QString& aKomunikat) {
    WynikLogowania = aWynik;
    FUi->loBrakPolaczenia->ustaw(aWynik == kBladPolaczenia ? aBlad : QString());
    if (aPolaczony && adresSerweraOczekuje()) { // the address of this run answered: keep it
        przyjmijAdresSerwera();
        zapiszUstawienia();
    }
    if (aPolaczony) {
        // The server names the reason when it did not even check the password (too many failures).
        const QString message = aKomunikat.isEmpty() ? komunikatLogowania(aWynik) : aKomunikat;
        if (!message.isEmpty()) FIMobileVXSerwis->Toast(message);
    } else if (aWynik != kWymaganaAktualizacja) {
        PokazStrone(FUi->tiLogowanie);
    }
    if (aWynik >= 0)
        UstawDostep(aWynik, aUzytkownik);
    else
        UstawDostep(aWynik);
    if (aWynik >= 0) {
        IDTuh = aWynik;
        zapiszKodLogowania();
    } else if (aWynik == kWymaganaAktualizacja) {
        PokazStrone(FUi->tiAktualizacja);
    } else if (aWynik == kBladPolaczenia) {
        PokazStrone(FUi->tiStart);
    } else {
        PokazStrone(FUi->tiLogowanie);
    }
    emit polaczenieZakonczone(aWynik);
}

void TfrmStart::zapiszKodLogowania() {
    IMobileVXSerwisPtr service = FIMobileVXSerwis;
    FZadania->run(
        ui::Praca::Inna, [service] { return service->KodLog(TKodLog::klLogin, kPoprawneLogowanie); },
        [this](int) { emit logowanieZapisane(); },
        [this](const QString& message) {
            FIMobileVXSerwis->Toast(message);
            emit logowanieZapisane();
        });
}

void TfrmStart::acWylogujExecute() {
    PolaLUZ->EMAIL.clear();
    PolaLUZ->LOGIN.clear();
    PolaLUZ->HASLO.clear();
    acOpcjeZapisz->trigger();
    IDInstance = 0;
    // The screens shown the user who leaves go with them: the next user would see their rows and,
    // in a screen still open, keep their rights (a screen reads the role when it is shown).
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w != this && qobject_cast<TfrmWzorForm*>(w)) w->close();
    PokazStrone(FUi->tiLogowanie);
    UstawDostep(kBrakUzytkownika);
    // The server forgets the session at once instead of keeping it signed in until it expires;
    // closeSession ignores a server that cannot be reached or refuses.
    TServerMethodsClient* client = FServerMethodsClient;
    FZadania->run(
        ui::Praca::Inna,
        [client] {
            if (client) client->connection().closeSession();
        },
        [] {}, [](const QString&) {});
}

} // namespace vx
