// The main window's account pages.
#include "mobile/start/FMStartKonto.h"

#include "dataset/convert.h"
#include "dataset/errors.h"
#include "mobile/core/FNTabela.h"
#include "mobile/platform/FormTasks.h"
#include "mobile/platform/LowerCase.h"
#include "mobile/platform/Toast.h"
#include "mobile/screenkit/VexilLook.h"
#include "mobile/server/ClientClassesUnit1.h"
#include "mobile/server/ClientModuleUnit1.h"
#include "mobile/start/FMStart.h"
#include "ui_FMStart.h"
#include "wire/wire.h"

#include <QAction>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>

namespace vx {

namespace {
const QString kMailKodWyslij = QStringLiteral("Wyślij pononie kod");
const QString kMailKodWpisz = QStringLiteral("Wprowadź PIN otrzymany mailem");
// The note under the PIN field while a PIN is pending, and after it ran out.
const QString kMailKodPodpowiedz =
    QStringLiteral("Wpisz PIN z maila i naciśnij Enter albo „Zarejestruj się”. PIN jest ważny przez minutę.");
const QString kMailKodWygasl = QStringLiteral("PIN stracił ważność. Wyślij nowy kod.");
const QString kRejestracjaPoprawna = QStringLiteral("Rejestracja przebiegła poprawnie");
constexpr int kDlugoscHasla = 10;
// One minute (60000 ms) is both the PIN's validity and the timer's interval; timMailKodTimer stops
// the timer on its first timeout, so it fires once per PIN sent.
constexpr int kWaznoscPinuMs = 60000;
const QColor kIkonaPola(0x4d, 0x5f, 0x6d);
// Mail kinds of the server's MailMain.
constexpr qint16 kMailPIN = 1;
constexpr qint16 kMailRejestracja = 2;

// The offered password is always kDlugoscHasla (10) characters long; both pages' trailing buttons
// and the sign-up focus-out use this.
QString propozycjaHasla() {
    return rules::proposePassword(kDlugoscHasla);
}

// A generated password offered by the field's trailing button.
QAction* przyciskPropozycji(QLineEdit* aPole, const char* aNazwa, const QString& aPodpowiedz) {
    // The button only appears in the field; each caller connects its triggered signal to what it
    // should fill in.
    QAction* a =
        aPole->addAction(ui::extraIcon(QStringLiteral("propose"), kIkonaPola), QLineEdit::TrailingPosition);
    a->setObjectName(QString::fromLatin1(aNazwa));
    a->setText(QStringLiteral("..."));
    a->setToolTip(aPodpowiedz);
    return a;
}

// The sign-up and password-change pages lead back to the sign-in page.
void przyciskWstecz(QToolButton* aPrzycisk) {
    aPrzycisk->setText(QStringLiteral("acBack"));
    aPrzycisk->setIcon(ui::extraIcon(QStringLiteral("back"), Qt::white));
}
} // namespace

// The welcome mail sent to the new user and to the office. The login goes in at %1, and the 15
// lines are joined with CRLF. Some spacer lines hold a single space rather than nothing.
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

// ---------------------------------------------------------------------------------------------
// Sign-up

void TStronaRejestracji::przygotuj(const TUslugiStartu& aUslugi) {
    // The base call must come first: it stores F, which u(), akcja and F.zadania below depend on.
    TCzescStartu::przygotuj(aUslugi);
    acRejUzyt = akcja("acRejUzyt", QStringLiteral("Zarejestruj się"), [this] { acRejUzytExecute(); });
    acMailKod = akcja("acMailKod", kMailKodWyslij, [this] { acMailKodExecute(); });
    // The timer is a child of the page, so it lives as long as the page.
    timMailKod = new QTimer(this);
    timMailKod->setObjectName(QStringLiteral("timMailKod"));
    timMailKod->setInterval(kWaznoscPinuMs);
    connect(timMailKod, &QTimer::timeout, this, &TStronaRejestracji::timMailKodTimer);
    Ui::TfrmStart& k = u();
    przyciskWstecz(k.SpeedButton9);
    connect(k.SpeedButton9, &QToolButton::clicked, this, [this] { F.pokazStrone(u().tiLogowanie); });
    k.edNewUser->setInputMethodHints(Qt::ImhEmailCharactersOnly);
    ui::lowerCaseInput(k.edNewUser);
    // The filter is what proposes a password when the address field loses focus (see eventFilter).
    k.edNewUser->installEventFilter(this);
    ebNewPass = przyciskPropozycji(k.edNewPass, "ebNewPass", QStringLiteral("Pokaż hasło"));
    connect(ebNewPass, &QAction::triggered, this, [this] {
        // A proposal is offered only once an address is entered; with an empty or blank address
        // the button does nothing.
        if (!trimmed(u().edNewUser->text()).isEmpty()) u().edNewPass->setText(propozycjaHasla());
    });
    ui::podepnij(k.btnRejUzyt, acRejUzyt);
    ui::podepnij(k.btnMailKod, acMailKod);
    k.btnMailKod->setText(kMailKodWyslij);
    // Enter in the PIN field finishes the sign-up, as "Zarejestruj się" does.
    connect(k.edMailKod, &QLineEdit::returnPressed, this, [this] {
        if (acRejUzyt->isEnabled()) acRejUzyt->trigger();
    });
    // The PIN row stays hidden until a PIN is sent; sprawdzona uses its hidden state to choose
    // between sending a PIN and checking one.
    k.loMailKod->hide();
    // Sign-up is enabled only while no account call runs, so a second press cannot start a second
    // check or account creation.
    F.zadania->bindAction(acRejUzyt, [z = F.zadania] { return !z->busy(ui::Praca::Konto); });
}

void TStronaRejestracji::pokazana() {
    // Hiding the row on each show makes the next "Zarejestruj się" go through the PIN-sending
    // branch again. A PIN still pending keeps its timer running.
    u().loMailKod->hide();
}

bool TStronaRejestracji::eventFilter(QObject* watched, QEvent* event) {
    // Leaving the address with no password yet proposes one.
    if (F.kontrolki && watched == u().edNewUser && event->type() == QEvent::FocusOut &&
        trimmed(u().edNewPass->text()).isEmpty())
        u().edNewPass->setText(propozycjaHasla());
    // The base result is returned, so the focus-out is never consumed and the field still loses
    // focus normally.
    return TCzescStartu::eventFilter(watched, event);
}

void TStronaRejestracji::acMailKodExecute() {
    Ui::TfrmStart& k = u();
    // The PIN is kept here until it is matched, expires or fails to be mailed; sprawdzona compares
    // the typed digits against it.
    FKodPIN = F.serwis->GenerujPIN();
    k.loMailKod->show();
    // Disabling the button until the timeout, or until a failed send, stops a second PIN from
    // replacing a pending one.
    acMailKod->setEnabled(false);
    timMailKod->start();
    k.btnMailKod->setText(kMailKodWpisz);
    k.labMailKodInfo->setText(kMailKodPodpowiedz);
    const QString body = QStringLiteral("Kod weryfikacyjny aplikacji: %1").arg(FKodPIN);
    // The address and body are read now on the UI thread and captured by value; the work lambda
    // touches no widgets.
    const QString adres = k.edNewUser->text();
    IMobileVXSerwisPtr service = F.serwis;
    // The work's qint16 result goes to the success handler, and a failure message goes to the last
    // handler.
    F.zadania->run(
        ui::Praca::Wysylanie, [service, body, adres] { return service->WyslijMail(kMailPIN, body, adres); },
        [service](qint16) { service->Toast(QStringLiteral("Wysłano maila z kodem PIN")); },
        [this](const QString& message) {
            F.serwis->Toast(message);
            timMailKodTimer(); // a code nobody received must not be accepted
        });
}

void TStronaRejestracji::timMailKodTimer() {
    // Expiry re-enables the PIN field and the send button, and shows the expired note instead of
    // the hint.
    u().edMailKod->setEnabled(true);
    timMailKod->stop();
    acMailKod->setEnabled(true);
    u().btnMailKod->setText(kMailKodWyslij);
    u().labMailKodInfo->setText(kMailKodWygasl);
    // Once cleared, any typed PIN differs from FKodPIN, so an expired code is refused in
    // sprawdzona.
    FKodPIN.clear();
}

void TStronaRejestracji::acRejUzytExecute() {
    Ui::TfrmStart& k = u();
    // Old marks are removed first, so only the field refused by this attempt is marked.
    kasujAlerty({k.edNewUser, k.edNewPass});
    QString message;
    // SprawdzEmail returns nonzero for a refused address and fills message with the reason.
    if (F.serwis->SprawdzEmail(k.edNewUser->text(), message) != 0) {
        odmowPola(k.edNewUser, message);
        return;
    }
    if (k.edNewPass->text().isEmpty()) {
        odmowPola(k.edNewPass, QStringLiteral("Wprowadź nowe hasło"));
        return;
    }
    // A strength score of 2 or less is refused. For example, a score of 2 is rejected and 3 is
    // accepted.
    if (F.serwis->SprawdzHaslo(k.edNewPass->text(), message) <= 2) {
        odmowPola(k.edNewPass, message);
        return;
    }
    // The address is free only when the server knows no such user at all.
    const QString login = k.edNewUser->text();
    // A sign-in attempt with the new credentials is used as a probe: only kBrakUzytkownika (-1)
    // proves the address is unknown to the server.
    const QString haslo = k.edNewPass->text();
    IMobileVXSerwisPtr service = F.serwis;
    F.zadania->run(
        ui::Praca::Konto,
        [service, login, haslo] {
            QString dataEx;
            return service->Logowanie(wire::kAppId, login, haslo, dataEx);
        },
        [this, login, haslo](int wynik) { sprawdzona(wynik, login, haslo); },
        [service](const QString& error) { service->Toast(error); });
}

void TStronaRejestracji::sprawdzona(int aWynik, const QString& aLogin, const QString& aHaslo) {
    Ui::TfrmStart& k = u();
    // Any other code means the address is taken, for example an ID of 0 or more, or -3 for a wrong
    // password; the user is sent to the sign-in page.
    if (aWynik != kBrakUzytkownika) {
        F.serwis->Toast(QStringLiteral("Wprowadzony użytkownik jest już zarejestrowany"));
        F.pokazStrone(k.tiLogowanie);
        return;
    }
    // First press: no PIN row yet, so a PIN is mailed and the row appears. A later press with the
    // row visible checks the typed PIN.
    if (k.loMailKod->isHidden()) {
        // Disabled while an earlier PIN is still pending: then only the focus moves.
        acMailKod->trigger();
        if (k.btnRejUzyt->focusPolicy() != Qt::NoFocus && k.btnRejUzyt->isEnabled()) k.btnRejUzyt->setFocus();
        return;
    }
    const QString pin = k.edMailKod->text();
    // An empty PIN field does nothing, with no message.
    if (pin.isEmpty()) return;
    // An expired PIN has been withdrawn, so even its right digits differ from the empty one.
    if (pin != FKodPIN) {
        F.serwis->Toast(QStringLiteral("Blad"));
        k.edMailKod->clear();
        return;
    }
    // A matched PIN is used up, so the same code cannot complete a second sign-up.
    k.edMailKod->clear();
    FKodPIN.clear();
    k.loMailKod->hide();

    // The welcome mails go first; the account is created only from the success handler, after both
    // mails were sent without an error.
    const QString body = trescPowitania(aLogin);
    const QString adres = trimmed(aLogin);
    IMobileVXSerwisPtr service = F.serwis;
    F.zadania->run(
        ui::Praca::Konto,
        [service, body, adres] {
            service->WyslijMail(kMailRejestracja, body, adres);
            // A second copy of the same mail goes to the office address.
            service->WyslijMail(kMailRejestracja, body, TfrmStart::kAdresBiura);
        },
        [this, aLogin, aHaslo] {
            F.serwis->Toast(QStringLiteral("Wysłano informacje o rejestracji"));
            utworzKonto(aLogin, aHaslo);
        },
        // No account without its welcome mail; the PIN is used up.
        [service](const QString& error) { service->Toast(error); });
}

void TStronaRejestracji::utworzKonto(const QString& aLogin, const QString& aHaslo) {
    // The settings file keeps the password trimmed and the next start signs in with it, so the
    // server gets the same trimmed password.
    const QString haslo = trimmed(aHaslo);
    // The record gets the new login and password before the server call, so it holds them even
    // when creation fails.
    PolaLUZ->EMAIL = aLogin;
    PolaLUZ->LOGIN = aLogin;
    PolaLUZ->HASLO = haslo;
    IMobileVXSerwisPtr service = F.serwis;
    F.zadania->run(
        ui::Praca::Konto,
        [service, aLogin, haslo] { return service->UtworzKonto(wire::kAppId, aLogin, haslo); },
        [this](int wynik) {
            // IDInstance takes the server's result even when it is 0 or below.
            IDInstance = wynik;
            // A result of 0 or below means no account was made: settings are not saved and
            // zarejestrowano is not emitted.
            if (wynik <= 0) return;
            F.zapiszUstawienia();
            F.serwis->Toast(kRejestracjaPoprawna);
            // The window learns about the new account only through this signal.
            emit zarejestrowano();
        },
        [service](const QString& error) { service->Toast(error); });
}

// ---------------------------------------------------------------------------------------------
// Password change

void TStronaZmianyHasla::przygotuj(const TUslugiStartu& aUslugi) {
    TCzescStartu::przygotuj(aUslugi);
    acZmienHaslo = akcja("acZmienHaslo", QStringLiteral("Zmień hasło"), [this] { acZmienHasloExecute(); });
    Ui::TfrmStart& k = u();
    przyciskWstecz(k.SpeedButton10);
    connect(k.SpeedButton10, &QToolButton::clicked, this, [this] { F.pokazStrone(u().tiLogowanie); });
    ebZHNewPass = przyciskPropozycji(k.edZMNewPass, "ebZHNewPass", QStringLiteral("Zaproponuj hasło"));
    // The proposal fills both fields, so the repeat check in acZmienHasloExecute passes.
    connect(ebZHNewPass, &QAction::triggered, this, [this] {
        const QString haslo = propozycjaHasla();
        u().edZMNewPass->setText(haslo);
        u().edZMRepeatPass->setText(haslo);
    });
    ui::podepnij(k.btnZmienHaslo, acZmienHaslo);
    F.zadania->bindAction(acZmienHaslo, [z = F.zadania] { return !z->busy(ui::Praca::Konto); });
}

// Both new-password fields are emptied.
void TStronaZmianyHasla::wyczysc() {
    u().edZMNewPass->clear();
    u().edZMRepeatPass->clear();
}

void TStronaZmianyHasla::acZmienHasloExecute() {
    Ui::TfrmStart& k = u();
    kasujAlerty({k.edZMNewPass, k.edZMRepeatPass});
    // The checks run in this order: empty, then strength (same threshold as sign-up), then match.
    // Only the first failure is marked.
    if (k.edZMNewPass->text().isEmpty()) {
        odmowPola(k.edZMNewPass, QStringLiteral("Wprowadź nowe hasło"));
        return;
    }
    QString message;
    if (F.serwis->SprawdzHaslo(k.edZMNewPass->text(), message) <= 2) {
        odmowPola(k.edZMNewPass, message);
        return;
    }
    // Both sides are trimmed, so "abc " and "abc" count as equal.
    if (trimmed(k.edZMNewPass->text()) != trimmed(k.edZMRepeatPass->text())) {
        odmowPola(k.edZMRepeatPass, QStringLiteral("Hasła niezgodne"), false);
        return;
    }
    // Trimmed for the same reason as at sign-up: the settings file stores it so.
    const QString nowe = trimmed(k.edZMNewPass->text());
    // The record's values are copied on the UI thread; the worker reads only these copies.
    const QString login = PolaLUZ->LOGIN;
    const QString stare = PolaLUZ->HASLO;
    const int idInst = PolaLUZ->ID_INST;
    const int idTuh = PolaLUZ->ID_TUH;
    // The three outcomes the worker hands back to the UI thread.
    enum Wynik { BrakUprawnien, Odmowa, Zmienione };
    IMobileVXSerwisPtr service = F.serwis;
    F.zadania->run(
        ui::Praca::Konto,
        [service, login, stare, nowe, idInst, idTuh] {
            QString dataEx;
            // Signing in again with the stored password confirms the user may change it; any
            // negative code stops before ZmianaHasla.
            if (service->Logowanie(wire::kAppId, login, stare, dataEx) < 0) return BrakUprawnien;
            return service->ZmianaHasla(wire::kAppId, idInst, idTuh, nowe) ? Zmienione : Odmowa;
        },
        [this, nowe](Wynik wynik) {
            if (wynik == BrakUprawnien) {
                F.serwis->Toast(QStringLiteral("Brak uprawnień do zmiany"));
                return;
            }
            // A refused change leaves the old password in the record: a later save of the
            // settings must not store one the server does not know.
            if (wynik == Odmowa) return;
            // Only a password the server accepted reaches the record and the saved settings.
            PolaLUZ->HASLO = nowe;
            F.zapiszUstawienia();
            F.serwis->Toast(kRejestracjaPoprawna);
            F.pokazStrone(u().tiStart);
        },
        [service](const QString& error) { service->Toast(error); });
}

// ---------------------------------------------------------------------------------------------
// Account settings

void TStronaKonta::przygotuj(const TUslugiStartu& aUslugi) {
    TCzescStartu::przygotuj(aUslugi);
    // The action shares btnUsunKonto's icon.
    acDeactiveAccount =
        akcja("acDeactiveAccount", QStringLiteral("Usuń konto"), [this] { acDeactiveAccountExecute(); });
    acDeactiveAccount->setIcon(ui::ilWhite(2));
    Ui::TfrmStart& k = u();
    k.lbiOAplikacji->setIcon(ui::ilDark(7));
    k.lbiZmianaHasla->setIcon(ui::ilDark(18));
    k.lbiWyloguj->setIcon(ui::ilDark(19));
    // The three rows stretch across the page's width but keep their height.
    for (QToolButton* b : {k.lbiOAplikacji, k.lbiZmianaHasla, k.lbiWyloguj})
        b->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    connect(k.lbiOAplikacji, &QToolButton::clicked, this, &TStronaKonta::oAplikacji);
    connect(k.lbiZmianaHasla, &QToolButton::clicked, this, &TStronaKonta::zmianaHasla);
    connect(k.lbiWyloguj, &QToolButton::clicked, this, &TStronaKonta::wyloguj);
    k.btnUsunKonto->setIcon(ui::ilWhite(2));
    ui::podepnij(k.btnUsunKonto, acDeactiveAccount);
    F.zadania->bindAction(acDeactiveAccount, [z = F.zadania] { return !z->busy(ui::Praca::Konto); });
}

void TStronaKonta::pokazana() {
    // Without a user record the caption is left empty.
    u().labOpisKonta->setText(PolaLUZ ? PolaLUZ->LOGIN : QString());
}

void TStronaKonta::skaluj(double aSkala) {
    // With one label, the width is its own size hint plus 12 × scale. For example, a hint of 80 at
    // scale 1.2 gives 80 + int(14.4) = 94.
    jednaSzerokosc({u().labKonto}, aSkala);
}

void TStronaKonta::acDeactiveAccountExecute() {
    // Asked without blocking: the answer comes back through the dialog's signal.
    QAbstractButton* tak = nullptr;
    QMessageBox* box =
        ui::questionBox(QStringLiteral("Czy usunąć trwale konto użytkownika ?"), &tak, true, window());
    box->setObjectName(QStringLiteral("dlgUsunKonto"));
    // The box deletes itself when closed, so each question leaves nothing behind.
    box->setAttribute(Qt::WA_DeleteOnClose);
    connect(box, &QMessageBox::finished, this, [this, box, tak] {
        // Only the confirming button deletes the account; any other way of closing does nothing.
        if (box->clickedButton() == tak) kasujKonto();
    });
    box->open();
}

void TStronaKonta::kasujKonto() {
    // The client of the last connection attempt is read on the UI thread; it is null before the
    // first attempt.
    TServerMethodsClient* client = F.klient();
    const QString idInst = QString::number(IDInstance);
    IMobileVXSerwisPtr service = F.serwis;
    F.zadania->run(
        ui::Praca::Konto,
        [client, idInst] {
            // Without a connection the task fails, and the error handler shows the message.
            if (!client) throw Error(QStringLiteral("Brak połączenia z serwerem"));
            // The server's textual answer is turned into a bool; false leaves the account in place
            // silently.
            return strToBool(client->KasujKonto(idInst));
        },
        [this](bool usuniete) {
            if (!usuniete) return;
            F.serwis->Toast(QStringLiteral("Konto skasowane poprawnie"));
            // The window handles what follows a deleted account through this signal.
            emit kontoUsuniete();
        },
        [service](const QString& error) { service->Toast(error); });
}

} // namespace vx
