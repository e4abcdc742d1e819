// The account pages of the main window on real widgets (offscreen) against a real vexil-server
// that delivers its mails as .eml files: sign-up confirmed by the PIN read from the delivered
// mail, the PIN's expiry, password proposals, password change and account deletion.
#include "mobile/core/FNTabela.h"
#include "mobile/platform/FormTasks.h"
#include "mobile/platform/Toast.h"
#include "mobile/server/ClientModuleUnit1.h"
#include "mobile/start/FMStart.h"
#include "mobile/start/tests/ScreenDriver.h"
#include "testkit/mail.h"
#include "ui_FMStart.h"

#include <QAction>
#include <QFocusEvent>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <memory>

using namespace vx;
using test::ScreenDriver;

namespace {
// The address the server is told to send its mails from (the --mail-from argument in init); no
// test reads it back from a delivered mail.
const QString kNadawca = QStringLiteral("noreply@vexil.example.com");

// Only the recipient and the body of a delivered mail are kept, because the tests only filter by
// recipient and search or compare bodies.
struct Mail {
    QString to;
    QString body;
};

// The mails the server has delivered into its folder, oldest first, read by the test kit.
QList<Mail> delivered(const QString& dir) {
    // The list keeps the order the test kit gives, so `last()` is the newest mail. A missing "to"
    // or "body" key becomes an empty string, because QJsonValue::toString gives an empty string
    // for a value that is not a string.
    QList<Mail> out;
    for (const QJsonObject& m : test::readMailFolder(dir))
        out << Mail{m.value(QStringLiteral("to")).toString(), m.value(QStringLiteral("body")).toString()};
    return out;
}

// The recipient must match exactly, with case counted, so callers pass the lower-case login the
// field shows after typing. Each call reads the folder again, so a count taken before an action
// and one taken after it show the mails that arrived in between.
QList<Mail> deliveredTo(const QString& dir, const QString& to) {
    QList<Mail> out;
    for (const Mail& m : delivered(dir))
        if (m.to == to) out << m;
    return out;
}
} // namespace

// init and cleanup give each test function a new mail folder and a new ScreenDriver, so no server,
// tenant, program run or delivered mail carries over from one test, or data row, to the next.
class AccountTest : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> mailDir;
    // cleanup resets the driver before the mail folder, so the server is torn down while the
    // folder it writes into still exists.
    std::unique_ptr<ScreenDriver> d;

    // This is the folder passed to the server as --mail-dir. It is valid only between init and
    // cleanup.
    QString mails() const { return mailDir->path(); }
    TfrmStart* form() { return d->run().form; }

    // This stores credentials in the settings file without starting the program. The port is set
    // the same way startProgram sets it. Only the last test uses it, to put back the login of an
    // account it has just deleted.
    void storeSettings(const QString& login, const QString& haslo) {
        d->run().port = d->server().port();
        d->run().storeSettings(login, haslo);
    }

    // One run of the program up to the result of its first connection attempt.
    void startProgram() {
        // Calling server() starts the server if it is not running yet, so the run's port is known
        // only after this call.
        d->run().port = d->server().port();
        test::require(d->run().start(), QStringLiteral("the program never finished connecting"));
        // Toasts are cleared so that each test's toast comparisons see only the messages raised
        // after the program has connected.
        d->env().toasts.clear();
    }

    // The tests call startProgram after this to check what the settings file kept, because a new
    // run signs in with the stored credentials.
    void endProgram() { d->run().end(); }

    // A signed-in owner of a new account.
    void signedInOwner(const QString& login) {
        d->signIn(login);
        // WynikLogowania is 0 after an ordinary sign-in. The tests also expect 2 right after a
        // sign-up and -1 for an unknown login.
        test::require(WynikLogowania == 0, QStringLiteral("the owner signed in as %1").arg(WynikLogowania));
        test::require(page() == ui().tiStart, QStringLiteral("the sign-in left no start page"));
    }

    struct Stored {
        QString login, haslo, email;
    };
    // CzytajParam fills a TPolaLUZ from the settings file. The four globals are saved first and
    // restored afterwards, so reading the file cannot change the server, port, protocol or scale
    // of the running program.
    Stored storedSettings() {
        const QString serwer = ParamSerwer, port = ParamPort, protokol = ParamProtokol;
        const double skala = ParamSkala;
        TdmTabela dm;
        TPolaLUZ user;
        dm.CzytajParam(user);
        ParamSerwer = serwer, ParamPort = port, ParamProtokol = protokol, ParamSkala = skala;
        return {user.LOGIN, user.HASLO, user.EMAIL};
    }

    Ui::TfrmStart& ui() { return form()->form(); }
    // This is the current tab of tcMain. The tests compare it with tiLogowanie, tiRejestracja,
    // tiStart, tiZmianaHasla and tiUstawienia.
    QWidget* page() { return ui().tcMain->currentWidget(); }
    // A field counts as marked when the form has a child named "REC" followed by the field's
    // object name, so `input` must be that object name, for example "edNewPass" looks for
    // "RECedNewPass".
    bool marked(const char* input) {
        return form()->findChild<QWidget*>(QStringLiteral("REC") + input) != nullptr;
    }

    // Waits until the account action that was just started has finished its server calls.
    void waitForAccountAction() {
        // This only waits for acRejUzyt to be enabled. If the action is enabled at the moment of
        // the call, the wait ends at once.
        test::waitUntil([this] { return ui().tiRejestracja->acRejUzyt->isEnabled(); },
                        QStringLiteral("the account action never ended"));
    }

    static void type(QWidget* w, const QString& text) { test::typeText(w, text); }

    void leave(QWidget* w) {
        // A synthetic FocusOut with the Tab reason goes straight to the widget, and focus does not
        // really move. This is what triggers the password proposal in passwordProposals.
        QFocusEvent out(QEvent::FocusOut, Qt::TabFocusReason);
        QCoreApplication::sendEvent(w, &out);
    }

    // From the sign-in page to the sign-up page with the address and password typed in.
    void openSignUp(const QString& login, const QString& haslo) {
        // The link is activated by emitting the label's signal directly, and "#" stands in as the
        // link target.
        emit ui().labRejestracja->linkActivated(QStringLiteral("#"));
        test::require(page() == ui().tiRejestracja, QStringLiteral("the link opened no sign-up page"));
        // The check runs on every call, so a later reopening of the page is also required to show
        // no PIN panel.
        test::require(ui().loMailKod->isHidden(),
                      QStringLiteral("the PIN panel shows before a PIN went out"));
        // Typing adds to the existing text, so the box is cleared first. The password uses
        // setText, which replaces the text on its own.
        ui().edNewUser->clear();
        type(ui().edNewUser, login);
        ui().edNewPass->setText(haslo);
    }

    // "Zarejestruj się" with the PIN panel hidden: a PIN goes out; `pin` gets it from the mail.
    void requestPin(const QString& login, QString& pin) {
        // The count taken before the press makes the later wait look for a new mail rather than
        // one from an earlier request. Toasts are cleared so the wait sees only this press's
        // message.
        const int before = deliveredTo(mails(), login).size();
        d->env().toasts.clear();
        d->click(ui().btnRejUzyt);
        test::waitUntil(
            [this] { return d->env().toasts.contains(QStringLiteral("Wysłano maila z kodem PIN")); },
            QStringLiteral("no PIN was sent: ") + d->env().toasts.join(u'|'));
        test::waitUntil([&] { return deliveredTo(mails(), login).size() > before; },
                        QStringLiteral("no PIN mail arrived for ") + login);
        // mailedPin reads the PIN for this login from the folder. The toasts are cleared again so
        // the step after this starts with an empty list.
        pin = test::mailedPin(mails(), login);
        d->env().toasts.clear();
    }

    // Runs the PIN timer out at once, as a minute's wait would.
    void expirePin() {
        // As a precondition, a PIN must be pending: the timer runs with its full minute.
        test::require(ui().tiRejestracja->timMailKod->isActive() &&
                          ui().tiRejestracja->timMailKod->interval() == 60000,
                      QStringLiteral("no minute of the PIN runs"));
        ui().tiRejestracja->timMailKod->setInterval(1); // restarts the running timer with the short interval
        // The wait ends only when the timer is no longer active, so its expiry must stop it.
        test::waitUntil([this] { return !ui().tiRejestracja->timMailKod->isActive(); },
                        QStringLiteral("the PIN never expired"));
        // The full minute is restored so the next PIN runs for a minute again, which is what a
        // later call of this helper checks for.
        ui().tiRejestracja->timMailKod->setInterval(60000);
    }

    QMessageBox* deletionQuestion() {
        // The question is looked up by the object name "dlgUsunKonto", and only a visible box
        // counts, so a closed box that is still a child is ignored. The result is null when no
        // question is showing.
        for (QMessageBox* box : form()->findChildren<QMessageBox*>(QStringLiteral("dlgUsunKonto")))
            if (box->isVisible()) return box;
        return nullptr;
    }

    QPushButton* buttonOf(QMessageBox* box, const QString& text) {
        // Buttons are matched by their exact text. The result is null when no button has that text
        // or when the matching button is not a QPushButton.
        for (QAbstractButton* b : box->buttons())
            if (b->text() == text) return qobject_cast<QPushButton*>(b);
        return nullptr;
    }

private slots:
    void init() {
        mailDir = std::make_unique<QTemporaryDir>();
        // The server writes mails as files into the test's folder, sends a copy of the welcome
        // mail to the office address (checked in the first test), and is allowed 50 mails per
        // address and 50 per session. The PIN test sends three mails to one address.
        d = std::make_unique<ScreenDriver>(
            QStringList{"--mail-dir", mails(), "--mail-from", kNadawca, "--office-mail",
                        TfrmStart::kAdresBiura, "--mail-limit-address", "50", "--mail-limit-session", "50"});
        d->env().answer = false;
    }

    void cleanup() {
        // The driver goes first, so its server stops before its mail folder is removed.
        d.reset();
        mailDir.reset();
    }

    void signUpWithTheMailedPinCreatesTheAccountAndSignsIn() {
        const QString login = QStringLiteral("nowy@firma.pl");
        startProgram();
        QCOMPARE(page(), ui().tiLogowanie);
        // Blanks around the password: the server and the settings file must end up with the same one.
        openSignUp(QStringLiteral("Nowy@Firma.PL"), QStringLiteral("  Mocne#Haslo7  "));
        // The address was typed in mixed case and comes back in lower case, and every later lookup
        // uses this lower-case form.
        QCOMPARE(ui().edNewUser->text(), login);

        QString pin;
        requestPin(login, pin);
        // The PIN must be exactly four digits, each from 0 to 8. The PIN itself is printed when
        // the check fails.
        QVERIFY2(QRegularExpression(QStringLiteral("^[0-8]{4}$")).match(pin).hasMatch(), qPrintable(pin));
        QVERIFY(!ui().loMailKod->isHidden());
        QCOMPARE(ui().btnMailKod->text(), QStringLiteral("Wprowadź PIN otrzymany mailem"));
        QVERIFY(!ui().tiRejestracja->acMailKod->isEnabled());
        QVERIFY(!ui().btnMailKod->isEnabled());
        QVERIFY(ui().tiRejestracja->timMailKod->isActive());
        // No row in tuh exists yet: the account is created only once the PIN is confirmed.
        QCOMPARE(d->server().scalar(QStringLiteral("SELECT COUNT(*) FROM tuh")).toInt(), 0);

        d->env().toasts.clear();
        type(ui().edMailKod, pin);
        d->click(ui().btnRejUzyt);
        // The account is created asynchronously, so this step waits for the start page and then
        // for the enabled menu.
        QTRY_COMPARE_WITH_TIMEOUT(page(), ui().tiStart, test::kScreenWait);
        QTRY_VERIFY_WITH_TIMEOUT(ui().mvMain->isEnabled(), test::kScreenWait);
        QVERIFY(!ui().MasterButton->isHidden());
        QVERIFY(ui().mvMain->isEnabled()); // signed in: the side menu opens
        // After the PIN, exactly two toasts appear, in this order, and none other.
        QCOMPARE(d->env().toasts, QStringList({QStringLiteral("Wysłano informacje o rejestracji"),
                                               QStringLiteral("Rejestracja przebiegła poprawnie")}));
        QVERIFY(ui().loMailKod->isHidden());
        QCOMPARE(ui().edMailKod->text(), QString());

        const int idInst =
            d->server().scalar(QStringLiteral("SELECT id_inst FROM tuh WHERE login_lc = ?"), {login}).toInt();
        QVERIFY(idInst > 0);
        QCOMPARE(IDInstance, idInst);
        // After a sign-up WynikLogowania is 2, not the 0 of an ordinary sign-in, which the restart
        // at the end of this test shows.
        QCOMPARE(WynikLogowania, 2);
        QCOMPARE(PolaLUZ->ID_INST, idInst);
        // The new owner is stored with GRUPA 0.
        QCOMPARE(PolaLUZ->GRUPA, 0);
        const Stored s = storedSettings();
        QCOMPARE(s.login, login);
        QCOMPARE(s.email, login);
        // The blanks typed around the password in openSignUp are gone from the stored password.
        QCOMPARE(s.haslo, QStringLiteral("Mocne#Haslo7"));

        // The welcome went to the new address and to the office, both naming the new login.
        QTRY_COMPARE_WITH_TIMEOUT(deliveredTo(mails(), TfrmStart::kAdresBiura).size(), 1, test::kScreenWait);
        // The login has two mails, the PIN mail and the welcome, so `last()` below picks the
        // welcome. The office gets only the welcome.
        QTRY_COMPARE_WITH_TIMEOUT(deliveredTo(mails(), login).size(), 2, test::kScreenWait);
        for (const QString& to : {login, TfrmStart::kAdresBiura}) {
            const QString body = deliveredTo(mails(), to).last().body;
            QVERIFY2(body.contains(QStringLiteral("Twój login: ") + login), qPrintable(body));
            QVERIFY2(body.startsWith(QStringLiteral("Witamy w programie Vexil.")), qPrintable(body));
        }
        endProgram();

        // The next start signs in with what the settings file holds.
        startProgram();
        // The second run signs in from the settings file alone, into the same tenant.
        QCOMPARE(WynikLogowania, 0);
        QCOMPARE(IDInstance, idInst);
        QCOMPARE(page(), ui().tiStart);
    }

    // The refusal is the same whether or not the password matches the existing account, so the
    // address alone decides it.
    void anAddressAlreadyRegisteredIsRefused_data() {
        QTest::addColumn<QString>("haslo");
        QTest::newRow("its own password") << ScreenDriver::password();
        QTest::newRow("another password") << QStringLiteral("Inne#Haslo22");
    }
    void anAddressAlreadyRegisteredIsRefused() {
        QFETCH(QString, haslo);
        // createAccount gives a positive key when the server has made the account.
        QVERIFY(d->server().createAccount(QStringLiteral("jest@firma.pl"), ScreenDriver::password()) > 0);
        startProgram();
        openSignUp(QStringLiteral("jest@firma.pl"), haslo);
        d->click(ui().btnRejUzyt);
        waitForAccountAction();
        QCOMPARE(d->env().toasts,
                 QStringList{QStringLiteral("Wprowadzony użytkownik jest już zarejestrowany")});
        QCOMPARE(page(), ui().tiLogowanie);
        // No MailMain request is made and no timer is started: a taken address gets no PIN.
        QCOMPARE(d->server().requests(QStringLiteral("MailMain")), 0);
        QVERIFY(!ui().tiRejestracja->timMailKod->isActive());
    }

    // Each row gives the input, the field expected to be marked and focused, and the only toast.
    // For example, "haslo123" has no capital letter and no special character, so it gets the full
    // rule message.
    void signUpChecksBeforeAnyServerCall_data() {
        QTest::addColumn<QString>("login");
        QTest::addColumn<QString>("haslo");
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("message");
        QTest::newRow("no address") << "" << ScreenDriver::password() << "edNewUser"
                                    << "Wprowadz poprawny adres mailowy";
        QTest::newRow("no @") << "nowy.firma.pl" << ScreenDriver::password() << "edNewUser"
                              << "Niewłaściwy format adresu mailowego";
        QTest::newRow("foreign domain") << "nowy@firma.de" << ScreenDriver::password() << "edNewUser"
                                        << "Niewłaściwa domena adresu mailowego";
        QTest::newRow("no password") << "nowy@firma.pl"
                                     << ""
                                     << "edNewPass"
                                     << "Wprowadź nowe hasło";
        QTest::newRow("weak password")
            << "nowy@firma.pl"
            << "haslo123"
            << "edNewPass"
            << "Hasło powinno zawierać co najmniej 8 znaków, Pierwszym znakiem hasła "
               "powinna być litera. Hasło musi zawierać co najmniej jedną literę dużą i "
               "co najmniej jeden znak specjalny [!@#$] oraz co najmniej jedną cyfrę ";
    }
    void signUpChecksBeforeAnyServerCall() {
        QFETCH(QString, login);
        QFETCH(QString, haslo);
        QFETCH(QString, field);
        QFETCH(QString, message);
        startProgram();
        openSignUp(login, haslo);
        d->click(ui().btnRejUzyt);
        QCOMPARE(d->env().toasts, QStringList{message});
        QVERIFY(marked(field.toLatin1().constData()));
        // Besides being marked, the faulty field takes the focus.
        QCOMPARE(form()->focusWidget(), form()->findChild<QWidget*>(field));
        QCOMPARE(ui().edNewPass->text(), haslo); // the contents stay
        ui::waitForTasks();                      // every task ended and handed over: nothing more is coming
        // Events still queued are processed before the request counts are read.
        QCoreApplication::processEvents();
        // Zero server requests shows that every check in the data rows runs in the client.
        QCOMPARE(d->server().requests(QStringLiteral("Logowanie")), 0);
        QCOMPARE(d->server().requests(QStringLiteral("MailMain")), 0);

        // Once corrected, the mark goes with the next press.
        openSignUp(QStringLiteral("nowy@firma.pl"), ScreenDriver::password());
        d->click(ui().btnRejUzyt);
        // The mark from the failed press is gone as soon as a valid press is made.
        QVERIFY(!marked(field.toLatin1().constData()));
        // The PIN request started by this press is waited for, so it ends before cleanup tears the
        // server down.
        waitForAccountAction();
    }

    void theMailedPinIsCheckedAndExpiresAfterAMinute() {
        const QString login = QStringLiteral("pin@firma.pl");
        startProgram();
        openSignUp(login, ScreenDriver::password());
        QString pin;
        requestPin(login, pin);
        QVERIFY(!pin.isEmpty());
        // The panel says what to do with the PIN and for how long.
        QCOMPARE(ui().labMailKodInfo->text(),
                 QStringLiteral("Wpisz PIN z maila i naciśnij Enter albo „Zarejestruj się”. PIN jest ważny "
                                "przez minutę."));

        // An empty PIN field: nothing at all.
        d->click(ui().btnRejUzyt);
        waitForAccountAction();
        QCOMPARE(d->env().toasts, QStringList());
        QVERIFY(!ui().loMailKod->isHidden());
        // The single MailMain request counted here is the first PIN mail; pressing with an empty
        // PIN field sent nothing.
        QCOMPARE(d->server().requests(QStringLiteral("MailMain")), 1);

        // Wrong digits: "Blad" and the field is cleared for another try. Enter in the PIN field
        // does what "Zarejestruj się" does.
        const QString wrong = pin == u"0000" ? QStringLiteral("1111") : QStringLiteral("0000");
        type(ui().edMailKod, wrong);
        QTest::keyClick(ui().edMailKod, Qt::Key_Return);
        waitForAccountAction();
        QCOMPARE(d->env().toasts, QStringList{QStringLiteral("Blad")});
        QCOMPARE(ui().edMailKod->text(), QString());

        // A minute later the right digits no longer count.
        expirePin();
        // After expiry, the button offers a new PIN and becomes enabled again, together with its
        // action.
        QCOMPARE(ui().btnMailKod->text(), QStringLiteral("Wyślij pononie kod"));
        QCOMPARE(ui().labMailKodInfo->text(), QStringLiteral("PIN stracił ważność. Wyślij nowy kod."));
        QVERIFY(ui().tiRejestracja->acMailKod->isEnabled());
        QVERIFY(ui().btnMailKod->isEnabled());
        d->env().toasts.clear();
        type(ui().edMailKod, pin);
        d->click(ui().btnRejUzyt);
        waitForAccountAction();
        QCOMPARE(d->env().toasts, QStringList{QStringLiteral("Blad")});
        QCOMPARE(ui().edMailKod->text(), QString());
        // No UtworzKonto request was made, so the expired PIN was refused without creating an
        // account.
        QCOMPARE(d->server().requests(QStringLiteral("UtworzKonto")), 0);

        // "Wyślij pononie kod" mails a new PIN.
        d->env().toasts.clear();
        d->click(ui().btnMailKod);
        QTRY_VERIFY_WITH_TIMEOUT(d->env().toasts.contains(QStringLiteral("Wysłano maila z kodem PIN")),
                                 test::kScreenWait);
        // The second mail to this login carries the new PIN.
        QTRY_COMPARE_WITH_TIMEOUT(deliveredTo(mails(), login).size(), 2, test::kScreenWait);
        QVERIFY(!ui().tiRejestracja->acMailKod->isEnabled());

        // Leaving the page hides the panel; while that PIN is pending, pressing again only moves
        // the focus and mails nothing.
        d->click(ui().SpeedButton9);
        QCOMPARE(page(), ui().tiLogowanie);
        form()->acRejestracja->trigger();
        QVERIFY(ui().loMailKod->isHidden());
        d->env().toasts.clear();
        d->click(ui().btnRejUzyt);
        waitForAccountAction();
        QCOMPARE(d->env().toasts, QStringList());
        QVERIFY(ui().loMailKod->isHidden());
        // The count is still 2: the press mailed nothing while the second PIN was pending.
        QCOMPARE(d->server().requests(QStringLiteral("MailMain")), 2);

        // Once it has expired, the same press mails a third PIN, and that one is accepted.
        expirePin();
        // The timer is stopped now, so the same press that mailed nothing a moment ago mails a
        // third PIN.
        requestPin(login, pin);
        QVERIFY(!ui().loMailKod->isHidden());
        QCOMPARE(deliveredTo(mails(), login).size(), 3);
        type(ui().edMailKod, pin);
        // Key_Enter here is accepted just like Key_Return above.
        QTest::keyClick(ui().edMailKod, Qt::Key_Enter);
        QTRY_COMPARE_WITH_TIMEOUT(page(), ui().tiStart, test::kScreenWait);
        QVERIFY(d->server()
                    .scalar(QStringLiteral("SELECT id_inst FROM tuh WHERE login_lc = ?"), {login})
                    .toInt() > 0);
        // Exactly one tuh row exists: none of the refused attempts left an account behind.
        QCOMPARE(d->server().scalar(QStringLiteral("SELECT COUNT(*) FROM tuh")).toInt(), 1);
    }

    void aPinMailTheServerRefusesWithdrawsThePin() {
        // The client's address check lets this through; the server refuses to mail it.
        startProgram();
        // The address has two "@" signs. The client's checks, seen in the data rows above, look
        // for an "@" and the domain, so this address passes them.
        openSignUp(QStringLiteral("zly@adres@firma.pl"), ScreenDriver::password());
        d->click(ui().btnRejUzyt);
        QTRY_VERIFY_WITH_TIMEOUT(!d->env().toasts.isEmpty(), test::kScreenWait);
        waitForAccountAction();
        // QTRY_VERIFY uses its default timeout here, because the server's refusal has already
        // arrived.
        QTRY_VERIFY(!ui().tiRejestracja->timMailKod->isActive());
        QCOMPARE(d->env().toasts.size(), 1);
        QVERIFY2(d->env().toasts[0].contains(QStringLiteral("adres")), qPrintable(d->env().toasts[0]));
        // The withdrawn PIN leaves the panel in the same state as an expired PIN: a new PIN can be
        // requested.
        QVERIFY(ui().tiRejestracja->acMailKod->isEnabled());
        QCOMPARE(ui().btnMailKod->text(), QStringLiteral("Wyślij pononie kod"));
    }

    void passwordProposals() {
        startProgram();
        emit ui().labRejestracja->linkActivated(QStringLiteral("#"));
        // A proposal has exactly 10 characters, starts with a letter, has a digit at index 8, and
        // ends with one of the listed punctuation marks.
        auto proposal = [](const QString& p) {
            return p.size() == 10 && p[0].isLetter() && p[8].isDigit() &&
                   QStringLiteral("!\"#$%&'()*+,-.").contains(p[9]);
        };

        // Leaving the address with an empty (or blank) password proposes one.
        ui().edNewPass->setText(QStringLiteral("  "));
        type(ui().edNewUser, QStringLiteral("ala@firma.pl"));
        leave(ui().edNewUser);
        const QString first = ui().edNewPass->text();
        QVERIFY2(proposal(first), qPrintable(first));
        // A password already there stays.
        leave(ui().edNewUser);
        QCOMPARE(ui().edNewPass->text(), first);

        // "..." proposes only for a non-blank address, and then replaces the password.
        QAction* eb = ui().edNewPass->findChild<QAction*>(QStringLiteral("ebNewPass"));
        // The "..." control is an action that is a child of the password box, found by its object
        // name.
        QVERIFY(eb);
        QCOMPARE(eb->toolTip(), QStringLiteral("Pokaż hasło"));
        ui().edNewUser->setText(QStringLiteral("   "));
        ui().edNewPass->setText(QStringLiteral("Moje#Haslo1"));
        eb->trigger();
        // With a blank address, the typed password is left as it is.
        QCOMPARE(ui().edNewPass->text(), QStringLiteral("Moje#Haslo1"));
        ui().edNewUser->setText(QStringLiteral("ala@firma.pl"));
        eb->trigger();
        QVERIFY2(proposal(ui().edNewPass->text()), qPrintable(ui().edNewPass->text()));

        // On the password-change page "..." fills both fields with the same proposal.
        form()->acZmianaHasla->trigger();
        // The change page has its own action, which fills the new-password box and the repeat box.
        QAction* ebZ = ui().edZMNewPass->findChild<QAction*>(QStringLiteral("ebZHNewPass"));
        QVERIFY(ebZ);
        ebZ->trigger();
        QVERIFY(proposal(ui().edZMNewPass->text()));
        QCOMPARE(ui().edZMRepeatPass->text(), ui().edZMNewPass->text());

        // Every proposal passes the rule the next step applies (a raw draw fails it about one
        // time in eight).
        for (int i = 0; i < 200; ++i) {
            ebZ->trigger();
            QString message;
            // A result above 2 from SprawdzHaslo is what these 200 proposals are required to
            // reach.
            QVERIFY2(form()->serwis()->SprawdzHaslo(ui().edZMNewPass->text(), message) > 2,
                     qPrintable(ui().edZMNewPass->text()));
        }
        // None of the proposals or triggers raised a toast.
        QCOMPARE(d->env().toasts, QStringList());
    }

    void passwordChangeRefusals_data() {
        QTest::addColumn<QString>("nowe");
        QTest::addColumn<QString>("powtorzone");
        QTest::addColumn<QString>("stare"); // the record's password at the time
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("message");
        QTest::newRow("empty") << ""
                               << "" << ScreenDriver::password() << "edZMNewPass"
                               << "Wprowadź nowe hasło";
        QTest::newRow("weak")
            << "Slabe1"
            << "Slabe1" << ScreenDriver::password() << "edZMNewPass"
            << "Hasło powinno zawierać co najmniej 8 znaków, Pierwszym znakiem hasła powinna być "
               "litera. Hasło musi zawierać co najmniej jedną literę dużą i co najmniej jeden znak "
               "specjalny [!@#$] oraz co najmniej jedną cyfrę ";
        QTest::newRow("mismatch") << "Nowe#Haslo22"
                                  << "Nowe#Haslo23" << ScreenDriver::password() << "edZMRepeatPass"
                                  << "Hasła niezgodne";
        // In this row no field is marked. The record's password does not match the stored one, and
        // the refusal still comes without any server call, as the ZmianaHasla count below shows.
        QTest::newRow("wrong stored credentials") << "Nowe#Haslo22"
                                                  << "Nowe#Haslo22"
                                                  << "Zle#Haslo99"
                                                  << ""
                                                  << "Brak uprawnień do zmiany";
    }
    void passwordChangeRefusals() {
        QFETCH(QString, nowe);
        QFETCH(QString, powtorzone);
        QFETCH(QString, stare);
        QFETCH(QString, field);
        QFETCH(QString, message);
        signedInOwner(QStringLiteral("zmiana@firma.pl"));
        d->click(ui().tbDUstawienia);
        d->click(ui().lbiZmianaHasla);
        QCOMPARE(page(), ui().tiZmianaHasla);
        QCOMPARE(ui().edZMNewPass->text(), QString());
        // Only the record in memory is changed, which is how each row sets what the record's
        // password is when the change is pressed.
        PolaLUZ->HASLO = stare;
        ui().edZMNewPass->setText(nowe);
        ui().edZMRepeatPass->setText(powtorzone);
        d->click(ui().btnZmienHaslo);
        waitForAccountAction();
        QCOMPARE(d->env().toasts, QStringList{message});
        if (!field.isEmpty()) QVERIFY(marked(field.toLatin1().constData()));
        QCOMPARE(page(), ui().tiZmianaHasla);
        QCOMPARE(PolaLUZ->HASLO, stare);
        // Both the record and the settings file keep the old password after any of these refusals.
        QCOMPARE(storedSettings().haslo, ScreenDriver::password());
        QCOMPARE(d->server().requests(QStringLiteral("ZmianaHasla")), 0);

        // Back leads to the sign-in page, also for a signed-in user.
        d->click(ui().SpeedButton10);
        // Back leads to the sign-in page, even for a signed-in user.
        QCOMPARE(page(), ui().tiLogowanie);
    }

    void passwordChangeStoresTheTrimmedPasswordTheServerGot() {
        signedInOwner(QStringLiteral("zmiana@firma.pl"));
        form()->acZmianaHasla->trigger();
        // The two boxes differ only by blanks, and they are accepted as matching. The trimmed text
        // is what the record, the settings file and the server all get.
        ui().edZMNewPass->setText(QStringLiteral(" Nowe#Haslo22  "));
        ui().edZMRepeatPass->setText(QStringLiteral("Nowe#Haslo22"));
        d->click(ui().btnZmienHaslo);
        QTRY_COMPARE_WITH_TIMEOUT(page(), ui().tiStart, test::kScreenWait);
        // This toast text is the same one a sign-up shows.
        QCOMPARE(d->env().toasts, QStringList{QStringLiteral("Rejestracja przebiegła poprawnie")});
        QCOMPARE(PolaLUZ->HASLO, QStringLiteral("Nowe#Haslo22"));
        QCOMPARE(storedSettings().haslo, QStringLiteral("Nowe#Haslo22"));
        endProgram();

        startProgram();
        // The restart signs in with the trimmed password, which shows the server stored it too.
        QCOMPARE(WynikLogowania, 0);
        QCOMPARE(page(), ui().tiStart);
    }

    void aPasswordChangeTheServerRefusesKeepsTheOldPassword() {
        signedInOwner(QStringLiteral("zmiana@firma.pl"));
        // The owner may change any user's password; no user has this key, so nothing is changed.
        PolaLUZ->ID_TUH = 77;
        form()->acZmianaHasla->trigger();
        ui().edZMNewPass->setText(QStringLiteral("Nowe#Haslo22"));
        ui().edZMRepeatPass->setText(QStringLiteral("Nowe#Haslo22"));
        d->click(ui().btnZmienHaslo);
        waitForAccountAction();
        // One ZmianaHasla request reached the server, unlike in the refusals above, yet no toast
        // appears and the page stays.
        QTRY_COMPARE_WITH_TIMEOUT(d->server().requests(QStringLiteral("ZmianaHasla")), 1, test::kScreenWait);
        QCOMPARE(d->env().toasts, QStringList());
        QCOMPARE(page(), ui().tiZmianaHasla);
        QCOMPARE(PolaLUZ->HASLO, ScreenDriver::password());

        // A later save of the settings stores the password the server still knows.
        form()->acOpcjeZapisz->trigger();
        // Saving the settings keeps the old password, and the restart below still signs in with
        // it.
        QCOMPARE(storedSettings().haslo, ScreenDriver::password());
        endProgram();
        startProgram();
        QCOMPARE(WynikLogowania, 0);
    }

    void accountDeletionAsksFirst() {
        const QString login = QStringLiteral("kasuj@firma.pl");
        signedInOwner(login);
        // The tenant is kept before deletion, because IDInstance drops to 0 afterwards.
        const int idInst = IDInstance;
        d->click(ui().tbDUstawienia);

        // Declined: nothing.
        d->click(ui().btnUsunKonto);
        QTRY_VERIFY(deletionQuestion());
        QMessageBox* box = deletionQuestion();
        QCOMPARE(box->text(), QStringLiteral("Czy usunąć trwale konto użytkownika ?"));
        // "Nie" is the default button, so a plain Enter on the question declines.
        QCOMPARE(box->defaultButton(), buttonOf(box, QStringLiteral("Nie")));
        QTest::mouseClick(buttonOf(box, QStringLiteral("Nie")), Qt::LeftButton);
        QTRY_VERIFY(!deletionQuestion());
        waitForAccountAction();
        ui::waitForTasks(); // every task ended and handed over: nothing more is coming
        QCoreApplication::processEvents();
        // Declining makes no KasujKonto request, raises no toast, and leaves the user on the
        // settings page with the menu enabled.
        QCOMPARE(d->server().requests(QStringLiteral("KasujKonto")), 0);
        QCOMPARE(d->env().toasts, QStringList());
        QCOMPARE(page(), ui().tiUstawienia);
        QVERIFY(ui().mvMain->isEnabled());

        // Confirmed: the account is gone, the user signed out, the stored credentials empty.
        d->click(ui().btnUsunKonto);
        QTRY_VERIFY(deletionQuestion());
        QTest::mouseClick(buttonOf(deletionQuestion(), QStringLiteral("Tak")), Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(d->env().toasts, QStringList{QStringLiteral("Konto skasowane poprawnie")},
                                  test::kScreenWait);
        QCOMPARE(page(), ui().tiLogowanie);
        // The side menu is disabled and the master button hidden again: the user is signed out.
        QVERIFY(!ui().mvMain->isEnabled());
        QVERIFY(ui().MasterButton->isHidden());
        QCOMPARE(IDInstance, 0);
        const Stored s = storedSettings();
        QCOMPARE(s.login, QString());
        QCOMPARE(s.haslo, QString());
        // Deletion removes both the user's row in tuh and the tenant.
        QCOMPARE(d->server()
                     .scalar(QStringLiteral("SELECT COUNT(*) FROM tuh WHERE login_lc = ?"), {login})
                     .toInt(),
                 0);
        QCOMPARE(d->server()
                     .scalar(QStringLiteral("SELECT COUNT(*) FROM tenants WHERE id_inst = ?"), {idInst})
                     .toInt(),
                 0);
        endProgram();

        // The login is unknown now.
        storeSettings(login, ScreenDriver::password());
        startProgram();
        // WynikLogowania is -1 when the server does not know the stored login.
        QCOMPARE(WynikLogowania, -1);
    }
};

// The tests run through QTEST_MAIN and not runScreenTests, so there is no private home folder and
// no 96 dpi attribute.
QTEST_MAIN(AccountTest)
#include "account_test.moc"
