// The main window's sign-in and connection: the signed-in and signed-out arrangements, the
// connection attempt with the update check and the sign-in of the remembered user, the sign-in
// page, the password reminder and sign-out.
#include "mobile/start/FMStart.h"

#include "dataset/convert.h"
#include "dataset/errors.h"
#include "mobile/core/FNTabela.h"
#include "mobile/core/RestConnection.h"
#include "mobile/platform/FormTasks.h"
#include "mobile/platform/TaskRunner.h"
#include "mobile/platform/Toast.h"
#include "mobile/screenkit/FMWzorForm.h"
#include "mobile/server/ClientModuleUnit1.h"
#include "mobile/start/FMStartWspolne.h"
#include "ui_FMStart.h"
#include "wire/wire.h"

#include <QApplication>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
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
    timPolaczenie->stop();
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
    ustawBrakPolaczenia(aWynik == kBladPolaczenia ? aBlad : QString());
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

void TfrmStart::ustawBrakPolaczenia(const QString& aBlad) {
    const bool bylBrak = FBrakPolaczenia;
    FBrakPolaczenia = !aBlad.isNull();
    FUi->loBrakPolaczenia->setVisible(FBrakPolaczenia);
    if (!FBrakPolaczenia) {
        timPolaczenie->stop();
        return;
    }
    // The first line is what happened and what the window does about it; the transport's own
    // words wait behind "Szczegóły".
    const QString blad = aBlad.isEmpty() ? kBrakPolaczenia : aBlad;
    const qsizetype koniec = blad.indexOf(u'\n');
    QString szczegoly = koniec < 0 ? QString() : blad.mid(koniec + 1);
    if (szczegoly.startsWith(QStringLiteral("Szczegóły: "))) szczegoly.remove(0, 11);
    FUi->labBrakPolaczenia->setText(
        QStringLiteral("<b>%1</b><br>%2")
            .arg(blad.left(koniec).toHtmlEscaped(),
                 QStringLiteral("Program połączy się sam, gdy serwer zacznie odpowiadać. Jeśli serwer "
                                "działa pod innym adresem, wpisz go poniżej.")));
    FUi->labBPSzczegoly->setText(szczegoly.isEmpty() ? QStringLiteral("Brak dalszych informacji.")
                                                     : szczegoly);
    // The address fields show what was tried; what the user is typing there stays.
    if (!bylBrak || (!FUi->edBPSerwer->hasFocus() && !FUi->edBPPort->hasFocus())) {
        FUi->edBPSerwer->setText(ParamSerwer);
        FUi->edBPPort->setText(ParamPort);
    }
    timPolaczenie->setInterval(FOdstepPierwszyMs);
    timPolaczenie->start();
}

void TfrmStart::ustawOdstepyPolaczenia(int aPierwszyMs, int aNajdluzszyMs) {
    FOdstepPierwszyMs = aPierwszyMs;
    FOdstepNajdluzszyMs = aNajdluzszyMs;
    if (timPolaczenie->isActive()) timPolaczenie->start(aPierwszyMs);
}

void TfrmStart::polaczPonownie() {
    QLineEdit* serwer = FUi->edBPSerwer;
    QLineEdit* port = FUi->edBPPort;
    FIMobileVXSerwis->KasujAlert(this, serwer);
    FIMobileVXSerwis->KasujAlert(this, port);
    QString host, numer = trimmed(port->text());
    QString blad = rozbierzAdresSerwera(serwer->text(), host, numer);
    QLineEdit* zle = serwer;
    if (blad.isEmpty() && !poprawnyPort(numer)) {
        blad = QStringLiteral("Port to liczba od 1 do 65535.");
        zle = port;
    }
    if (!blad.isEmpty()) {
        zle->setFocus();
        FIMobileVXSerwis->WstawAlert(this, zle);
        FIMobileVXSerwis->Toast(blad);
        return;
    }
    serwer->setText(host);
    port->setText(numer);
    if (host != ParamSerwer || numer != ParamPort) ustawAdresSerwera(host, numer);
    OpenSerwer();
}

void TfrmStart::timPolaczenieTimer() {
    // A probe on a connection of its own: the program's one connection and its session stay
    // untouched, and a server that still does not answer shows nothing.
    if (FSprawdzanie || FZadania->busy(ui::Praca::Laczenie)) return;
    FSprawdzanie = true;
    const QString host = ParamSerwer, port = ParamPort, protokol = ParamProtokol;
    ui::runTask(
        this,
        [host, port, protokol] {
            RestConnection probe;
            probe.setHost(host);
            probe.setPort(strToIntDef(port, 8080));
            probe.setProtocol(protokol);
            probe.setTimeouts(3, 5);
            return !probe.platformName().isEmpty();
        },
        [this](bool) {
            FSprawdzanie = false;
            if (FBrakPolaczenia) OpenSerwer();
        },
        [this](const QString&) {
            FSprawdzanie = false;
            if (FBrakPolaczenia)
                timPolaczenie->start(qMin(timPolaczenie->interval() * 2, FOdstepNajdluzszyMs));
        });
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

void TfrmStart::acPolaczExecute() {
    QLineEdit* login = FUi->edUzytLogin;
    QLineEdit* haslo = FUi->edUzytHaslo;
    FIMobileVXSerwis->KasujAlert(this, login);
    FIMobileVXSerwis->KasujAlert(this, haslo);
    const QString lc = QLocale::system().toLower(login->text());
    QString message;
    if (FIMobileVXSerwis->SprawdzEmail(lc, message) != 0) {
        login->setFocus();
        FIMobileVXSerwis->WstawAlert(this, login);
        FIMobileVXSerwis->Toast(message);
        return;
    }
    if (trimmed(haslo->text()).isEmpty()) {
        haslo->setFocus();
        FIMobileVXSerwis->WstawAlert(this, haslo);
        FIMobileVXSerwis->Toast(QStringLiteral("Proszę wprowadzić hasło dostępu"));
        return;
    }
    PolaLUZ->LOGIN = lc;
    PolaLUZ->HASLO = haslo->text();
    acOpcjeZapisz->trigger();
    acLogin->trigger();
}

void TfrmStart::labPrzypomnijHasloClick() {
    QLineEdit* login = FUi->edUzytLogin;
    FIMobileVXSerwis->KasujAlert(this, login);
    QString message;
    if (FIMobileVXSerwis->SprawdzEmail(login->text(), message) != 0) {
        login->setFocus();
        FIMobileVXSerwis->WstawAlert(this, login);
        FIMobileVXSerwis->Toast(message);
        return;
    }
    const QString lc = QLocale::system().toLower(login->text());
    IMobileVXSerwisPtr service = FIMobileVXSerwis;
    FZadania->run(
        ui::Praca::Wysylanie, [service, lc] { return service->WyslijMail(3, QString(), lc); },
        [this](qint16 code) { FIMobileVXSerwis->Toast(komunikatMaila(code)); },
        [this](const QString& error) { FIMobileVXSerwis->Toast(error); });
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
