// The main window on real widgets (offscreen) against a real vexil-server: start-up, the result
// codes of the connection attempt, sign-in and sign-out with the settings file, the options page
// with the display scale, the side menu and screen openers, the progress bar, and the header
// template's Escape.
#include "dataset/xmlstore.h"
#include "mobile/core/FNTabela.h"
#include "mobile/platform/BusyIndicator.h"
#include "mobile/platform/FormTasks.h"
#include "mobile/platform/Toast.h"
#include "mobile/screenkit/FMWzorFormHead.h"
#include "mobile/server/ClientModuleUnit1.h"
#include "mobile/start/FMStart.h"
#include "mobile/start/tests/LiveServer.h"
#include "mobile/update/file_version.h"
#include "mobile/update/ftp_progress.h"
#include "ui_FMStart.h"

#include <QAction>
#include <QDateTime>
#include <QDir>
#include <QListWidget>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <cmath>
#include <memory>

using namespace vx;

namespace {

// The main window alone: the entries the screens register, with no screen behind them (a test
// registers the openers it needs). The window builds its start page, menu and tabs from these.
const bool kWejscia = [] {
    // The lambda runs during static initialisation, before any test slot, so every window the
    // slots build sees these five entries. Miejsca chooses where an entry appears (start page,
    // side menu, bottom tabs) and Kolejnosc orders it. The tab lookups for acRejestr and
    // acPodzespoly, and the menu lookup for acZdarzenia, depend on the flags given here.
    zarejestrujWejscie({.Akcja = QStringLiteral("acRejestr"),
                        .Tytul = QStringLiteral("Rejestr słupów"),
                        .TytulZakladki = QStringLiteral("Rejestr"),
                        .Ikona = 25,
                        .Miejsca = wsStart | wsMenu | wsZakladki,
                        .Kolejnosc = 10,
                        .Ekran = TEkran::Rejestr});
    // Start page and side menu only, with no tab. The navigation test finds its menu item by the
    // action name "acZdarzenia", which the item carries in its Qt::UserRole data.
    zarejestrujWejscie({.Akcja = QStringLiteral("acZdarzenia"),
                        .Tytul = QStringLiteral("Zdarzenia"),
                        .Ikona = 17,
                        .Miejsca = wsStart | wsMenu,
                        .Kolejnosc = 20,
                        .Ekran = TEkran::Zdarzenia});
    // TytulMenu gives the side menu its own title, longer than the start-page title.
    zarejestrujWejscie({.Akcja = QStringLiteral("acPodzespoly"),
                        .Tytul = QStringLiteral("Wyposażenie"),
                        .TytulMenu = QStringLiteral("Kartoteka wyposażenia"),
                        .Ikona = 14,
                        .Miejsca = wsStart | wsMenu | wsZakladki,
                        .Kolejnosc = 30,
                        .Ekran = TEkran::Podzespoly});
    // Listed in no place, yet expectSignedOut and expectSignedIn still check its action's enabled
    // state. The navigation test triggers it with no opener registered and expects nothing to
    // open.
    zarejestrujWejscie({.Akcja = QStringLiteral("acUzytkownicy"),
                        .Tytul = QStringLiteral("Lista operatorów"),
                        .Ikona = 3,
                        .Kolejnosc = 40,
                        .Ekran = TEkran::Uzytkownicy});
    // Needs a camera and requires the Skaner screen. The first-start test expects both its
    // start-page entry and its action to stay hidden.
    zarejestrujWejscie({.Akcja = QStringLiteral("acSkanerQR"),
                        .Tytul = QStringLiteral("Skaner QR"),
                        .Ikona = 24,
                        .Kolejnosc = 200,
                        .Ekran = TEkran::Skaner,
                        .ZKamera = true,
                        .Wymaga = {TEkran::Skaner}});
    // The bool exists only so that the immediately invoked lambda can initialise a namespace-scope
    // constant, which is what makes the registrations run at start-up.
    return true;
}();
// Upper bound, in milliseconds, for every QTRY_*_WITH_TIMEOUT here. Those macros return as soon as
// their condition holds, so the large value costs time only when a check fails.
constexpr int kWait = 30000; // a connection attempt pauses 500 ms; the rest is the server's speed
// Used both for the server accounts and for the stored settings. Tests compare the stored password
// with it exactly, so blanks typed around it must not reach the file.
const QString kHaslo = QStringLiteral("Tajne#Haslo1");
} // namespace

// Each slot gets a fresh temporary working folder from init and usually its own LiveServer. Before
// each start, host and port are copied into run so the program's settings point at that server.
// Slots that need a spy attached before the first attempt build the window by hand instead of
// calling startProgram.
class StartFormTest : public QObject {
    Q_OBJECT

    QStringList toasts;
    // Owns the temporary folder. init makes it the working directory and cleanup leaves it before
    // deleting it, so each slot starts without a settings file.
    std::unique_ptr<QTemporaryDir> work;
    QString host = QStringLiteral("127.0.0.1");
    // Stays 0 until a slot sets it from its server or from test::freePort. The unreachable-server
    // slots use test::freePort so that nothing answers on that port.
    int port = 0;
    test::ProgramRun run;
    // References into run, so this class and ProgramRun share one window pointer and one spy. The
    // QPointer becomes null once the window is deleted, which the update-page test waits for.
    QPointer<TfrmStart>& form = run.form;
    // Spy on polaczenieZakonczone. Its count is the number of connection attempts that have ended,
    // and slots wait for it to reach 1, 2 and 3 as each attempt finishes.
    std::unique_ptr<QSignalSpy>& finished = run.finished;

    // Copies the address first, so a slot that builds the window itself still connects to its
    // current server or port.
    void freshProcess() {
        run.host = host;
        run.port = port;
        run.freshProcess();
    }

    // One run of the program up to the result of its first connection attempt.
    void startProgram() {
        run.host = host;
        run.port = port;
        // QVERIFY returns only from this helper. A failed start is recorded, but the calling slot
        // goes on to its own checks.
        QVERIFY(run.start());
    }

    // cleanup calls this after every slot. Slots call it earlier when they start the program a
    // second time or want the first run closed before checking further.
    void endProgram() { run.end(); }

    // The settings file as an earlier run left it.
    void storeSettings(const QString& login, const QString& haslo, double skala = 1.0) {
        // The settings written here carry run.host and run.port, so they must be current before
        // the write.
        run.host = host;
        run.port = port;
        run.storeSettings(login, haslo, skala);
    }

    // What the settings file holds. exists only records whether the file is there; the other
    // fields come from reading it, and skala stays 0 when nothing sets it.
    struct Stored {
        QString login, haslo, email;
        double skala = 0;
        bool exists = false;
    };
    // CzytajParam fills user and, as the read of ParamSkala shows, also the global Param* values.
    // Those globals are saved first and put back afterwards, so checking the file does not change
    // the address or scale of the running window.
    Stored storedSettings() {
        Stored s;
        s.exists = QFile::exists(QStringLiteral("Rorara4.xml"));
        const QString serwer = ParamSerwer, portText = ParamPort, protokol = ParamProtokol;
        const double skala = ParamSkala;
        TdmTabela dm;
        TPolaLUZ user;
        dm.CzytajParam(user);
        s.login = user.LOGIN;
        s.haslo = user.HASLO;
        s.email = user.EMAIL;
        // ParamSkala now holds the file's scale. It is copied here, before the saved globals are
        // restored on the next line.
        s.skala = ParamSkala;
        ParamSerwer = serwer, ParamPort = portText, ParamProtokol = protokol, ParamSkala = skala;
        return s;
    }

    // Valid only while a window exists; form is dereferenced without a check.
    Ui::TfrmStart& ui() { return form->form(); }
    // The page shown in tcMain. Slots compare it with the page widgets (tiStart, tiLogowanie,
    // tiOpcje and others) to tell which page is showing.
    QWidget* page() { return ui().tcMain->currentWidget(); }

    // Mirror of expectSignedIn, except that expectSignedIn does not look at the start-page button.
    // The navigation test checks that button by clicking it.
    void expectSignedOut() {
        QVERIFY(!ui().mvMain->isEnabled());
        QVERIFY(!ui().tcDashboard->isEnabled());
        QVERIFY(ui().MasterButton->isHidden());
        QVERIFY(!ui().cbClose->isHidden());
        // QVERIFY2 puts the action's object name in the failure message, so a failure shows which
        // of the four entries kept the wrong state.
        for (QAction* a :
             {form->akcja(QStringLiteral("acRejestr")), form->akcja(QStringLiteral("acPodzespoly")),
              form->akcja(QStringLiteral("acUzytkownicy")), form->akcja(QStringLiteral("acZdarzenia"))})
            QVERIFY2(!a->isEnabled(), qPrintable(a->objectName()));
        QVERIFY(!test::przycisk(QStringLiteral("btnRejestr"))->isEnabled());
    }

    void expectSignedIn() {
        QVERIFY(ui().mvMain->isEnabled());
        QVERIFY(ui().tcDashboard->isEnabled());
        QVERIFY(!ui().MasterButton->isHidden());
        QVERIFY(ui().cbClose->isHidden());
        for (QAction* a :
             {form->akcja(QStringLiteral("acRejestr")), form->akcja(QStringLiteral("acPodzespoly")),
              form->akcja(QStringLiteral("acUzytkownicy")), form->akcja(QStringLiteral("acZdarzenia"))})
            QVERIFY2(a->isEnabled(), qPrintable(a->objectName()));
    }

    // Sends text key by key (Polish letters too).
    static void type(QWidget* w, const QString& text) { test::typeText(w, text); }

private slots:
    // Runs before every slot and every data row. Toasts are collected into a list instead of being
    // shown, every question is answered "no", the working folder is a new empty one, and the
    // default locale is fixed so the run does not depend on the machine's own.
    void init() {
        toasts.clear();
        ui::setToastSink([this](const QString& m) { toasts << m; });
        ui::setQuestionSink([](const QString&, bool) { return false; });
        work = std::make_unique<QTemporaryDir>();
        QDir::setCurrent(work->path()); // the settings file lives in the working folder
        QLocale::setDefault(QLocale(QLocale::Polish, QLocale::Poland));
    }

    // The three openers are reset to empty because the navigation test registers lambdas that
    // capture its local list by reference, and those must not outlive that slot. The sinks are
    // cleared for the same reason: they capture this.
    void cleanup() {
        endProgram();
        ui::setToastSink(nullptr);
        ui::setQuestionSink(nullptr);
        for (TEkran e : {TEkran::Rejestr, TEkran::Zdarzenia, TEkran::Podzespoly})
            zarejestrujEkran(e, {});
        // The working directory is left first, so the temporary folder is not the current
        // directory while it is removed.
        QDir::setCurrent(QDir::tempPath());
        work.reset();
    }

    void firstStartWithoutSettingsShowsTheSignInPage() {
        test::LiveServer server;
        port = server.port();
        startProgram();
        // -1 is reached here without any request: the Logowanie count checked below stays 0.
        QCOMPARE(WynikLogowania, -1);
        QCOMPARE(toasts, QStringList{QStringLiteral("Brak zarejestrowanego użytkownika.")});
        QCOMPARE(page(), ui().tiLogowanie);
        QCOMPARE(server.requests(QStringLiteral("Logowanie")), 0);
        expectSignedOut();
        QVERIFY(ui().btnLog->isEnabled());
        QVERIFY2(!QFile::exists(QStringLiteral("Rorara4.xml")), "nothing is written before the first save");
        // The scanning entries are not offered.
        QVERIFY(form->wejscieStartu(QStringLiteral("acSkanerQR"))->isHidden());
        QVERIFY(!form->akcja(QStringLiteral("acSkanerQR"))->isVisible());
    }

    void signInStoresTheLoginLowerCasedAndThePasswordTrimmed() {
        test::LiveServer server;
        port = server.port();
        const int idInst = server.createAccount(QStringLiteral("jan@firma.pl"), kHaslo);
        QVERIFY(idInst > 0);
        startProgram();
        QCOMPARE(page(), ui().tiLogowanie);
        toasts.clear();

        // Capitals typed key by key arrive lower-cased, so the field converts as it receives keys.
        type(ui().edUzytLogin, QStringLiteral("JAN@FIRMA.PL"));
        QCOMPARE(ui().edUzytLogin->text(), QStringLiteral("jan@firma.pl"));

        // Blanks only are no password: refused, marked, nothing stored or sent.
        type(ui().edUzytHaslo, QStringLiteral("   "));
        QTest::mouseClick(ui().btnLog, Qt::LeftButton);
        QCOMPARE(toasts, QStringList{QStringLiteral("Proszę wprowadzić hasło dostępu")});
        QVERIFY(form->findChild<QWidget*>(QStringLiteral("RECedUzytHaslo")));
        QVERIFY(!QFile::exists(QStringLiteral("Rorara4.xml")));
        QCOMPARE(finished->count(), 1);

        // Capitals set without the field's conversion are lower-cased by the action as well.
        ui().edUzytLogin->setText(QStringLiteral("Jan@Firma.PL"));
        ui().edUzytHaslo->clear();
        type(ui().edUzytHaslo, QStringLiteral("  ") + kHaslo + QStringLiteral("  "));
        toasts.clear();
        // The spy is created before the click so that an emission during the attempt cannot be
        // missed.
        QSignalSpy logged(form.data(), &TfrmStart::logowanieZapisane);
        QTest::mouseClick(ui().btnLog, Qt::LeftButton);
        QVERIFY(!form->findChild<QWidget*>(QStringLiteral("RECedUzytHaslo")));
        // The count reaches 2 when the attempt started by this click ends.
        QTRY_COMPARE_WITH_TIMEOUT(finished->count(), 2, kWait);

        const Stored s = storedSettings();
        QCOMPARE(s.login, QStringLiteral("jan@firma.pl"));
        QCOMPARE(s.haslo, kHaslo);
        // The server accepts only the trimmed password, so this is what was sent.
        QCOMPARE(WynikLogowania, 0);
        QCOMPARE(toasts, QStringList());
        // The accepted sign-in sets the instance id to the account's id and leaves IDTuh at 0, and
        // the user record carries the lower-cased login.
        QCOMPARE(IDInstance, idInst);
        QCOMPARE(IDTuh, 0);
        QCOMPARE(PolaLUZ->ID_INST, idInst);
        QCOMPARE(PolaLUZ->LOGIN, QStringLiteral("jan@firma.pl"));
        QCOMPARE(page(), ui().tiStart);
        expectSignedIn();
        QTRY_COMPARE_WITH_TIMEOUT(logged.count(), 1, kWait);
        // One K0001 row in klog for this instance marks the accepted sign-in. The refused cases
        // expect klog to stay empty.
        QCOMPARE(server
                     .scalar(QStringLiteral("SELECT COUNT(*) FROM klog WHERE kod = 'K0001' AND id_inst = ?"),
                             {idInst})
                     .toInt(),
                 1);

        // The options page reads the settings again; the e-mail the server gave must survive it.
        QCOMPARE(PolaLUZ->EMAIL, QStringLiteral("jan@firma.pl"));
        // Opening the options page reads the settings file again. The checks after it show that
        // this read keeps the e-mail in PolaLUZ and leaves the stored login unchanged.
        form->acOpcje->trigger();
        QCOMPARE(PolaLUZ->EMAIL, QStringLiteral("jan@firma.pl"));
        QCOMPARE(storedSettings().login, QStringLiteral("jan@firma.pl"));
    }

    // One row per way the server refuses. Each row gives the login and password stored before the
    // start, whether the account is made inactive or the address throttled, and the expected
    // result code and toast. The throttled row expects the same -3 as a wrong password, with its
    // own message.
    void refusedSignIns_data() {
        QTest::addColumn<QString>("login");
        QTest::addColumn<QString>("haslo");
        QTest::addColumn<bool>("inactive");
        QTest::addColumn<bool>("throttled"); // this address failed too often lately
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("message");
        QTest::newRow("wrong password") << "ewa@firma.pl"
                                        << "Zle#Haslo9" << false << false << -3 << "Niepoprawne hasło.";
        QTest::newRow("inactive account")
            << "ewa@firma.pl" << kHaslo << true << false << -4 << "Konto nieaktywne.";
        QTest::newRow("unknown login")
            << "nikt@firma.pl" << kHaslo << false << false << -1 << "Brak zarejestrowanego użytkownika.";
        // The throttle row written in the slot runs 150 000 ms ahead. The expected text says 3 min
        // for those 2.5 minutes, so the message is expected to round the remaining time up.
        QTest::newRow("too many failures") << "ewa@firma.pl" << kHaslo << false << true << -3
                                           << "Zbyt wiele nieudanych prób logowania — spróbuj za 3 min";
    }
    void refusedSignIns() {
        QFETCH(QString, login);
        QFETCH(QString, haslo);
        QFETCH(bool, inactive);
        QFETCH(bool, throttled);
        QFETCH(int, code);
        QFETCH(QString, message);
        test::LiveServer server;
        port = server.port();
        QVERIFY(server.createAccount(QStringLiteral("ewa@firma.pl"), kHaslo) > 0);
        // Only the row that uses the existing account sets inactive, and its login is already
        // lower-case, so matching login_lc finds that account.
        if (inactive) server.exec(QStringLiteral("UPDATE tuh SET akt = 0 WHERE login_lc = ?"), {login});
        if (throttled) {
            // Both times are milliseconds since the epoch: until_ms lies 150 seconds after now,
            // which gives the "3 min" in the expected message.
            const qint64 now = QDateTime::currentMSecsSinceEpoch();
            server.exec(QStringLiteral("INSERT INTO login_throttle (subject, failures, last_ms, until_ms) "
                                       "VALUES ('a 127.0.0.1', 20, ?, ?)"),
                        {now, now + 150 * 1000});
        }
        // Credentials stored beforehand make the start sign in by itself, without typing.
        storeSettings(login, haslo);
        startProgram();
        QCOMPARE(WynikLogowania, code);
        QCOMPARE(toasts, QStringList{message});
        QCOMPARE(page(), ui().tiLogowanie);
        QCOMPARE(ui().edUzytLogin->text(), login);
        // After a refusal the login stays in its field and the password field is empty.
        QCOMPARE(ui().edUzytHaslo->text(), QString());
        expectSignedOut();
        QCOMPARE(IDInstance, 0);
        // The stored credentials stay, so the next start tries them again.
        QCOMPARE(storedSettings().login, login);
        // No klog row appears for any refused sign-in.
        QCOMPARE(server.scalar(QStringLiteral("SELECT COUNT(*) FROM klog")).toInt(), 0);
    }

    void updateRequiredShowsTheUpdatePageWhoseBackEndsTheProgram() {
        // The --must-update option makes the server refuse this program's version; the argument
        // after it is passed to the server unchanged.
        test::LiveServer server({QStringLiteral("--must-update"), QStringLiteral("612U4")});
        port = server.port();
        // The server refuses the outdated program before it looks at the login.
        storeSettings(QStringLiteral("ola@firma.pl"), kHaslo);
        startProgram();
        QCOMPARE(WynikLogowania, -5);
        QCOMPARE(toasts, QStringList{QStringLiteral("Konieczna aktualizacja aplikacji")});
        QCOMPARE(page(), ui().tiAktualizacja);
        expectSignedOut();
        // The update notice is expected as four lines: a heading, an instruction ending with the
        // button's name, an empty line, and TfrmStart::kAdresPobierania.
        const QStringList lines = ui().meAktualizacja->toPlainText().split(u'\n');
        QCOMPARE(lines.size(), 4);
        QCOMPARE(lines[0], QStringLiteral("Konieczna jest aktualizacja aplikacji Vexil."));
        QVERIFY(lines[1].endsWith(QStringLiteral("naciskając klawisz \"Aktualizacja\".")));
        QCOMPARE(lines[2], QString());
        QCOMPARE(lines[3], TfrmStart::kAdresPobierania);

        // The back button closes the window. Once the window is deleted the QPointer becomes null,
        // which is what the wait checks.
        QTest::mouseClick(ui().btnBackAktualizacja, Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(form.isNull(), kWait); // closed, and so freed: the program ends
    }

    void unreachableServerSaysWhyOnThePageAndConnectsByItself() {
        port = test::freePort();
        storeSettings(QStringLiteral("jan@firma.pl"), kHaslo);
        startProgram();
        // -6 is the code for no answer, and it comes with no toast.
        QCOMPARE(WynikLogowania, -6);
        // No message box: a box waiting for "OK" would hold the reconnecting up behind it.
        QCOMPARE(toasts, QStringList());
        QCOMPARE(page(), ui().tiStart);
        expectSignedOut();
        QVERIFY(ui().btnLog->isEnabled());
        QCOMPARE(storedSettings().login, QStringLiteral("jan@firma.pl"));

        // The start page says why in Polish; the transport's own words only behind "Szczegóły".
        QVERIFY(ui().loBrakPolaczenia->isVisible());
        const QString notice = ui().labBrakPolaczenia->text();
        QVERIFY2(notice.startsWith(QStringLiteral("<b>Brak połączenia z serwerem</b><br>")),
                 qPrintable(notice));
        // The port may appear only behind "Szczegóły", never in the notice itself.
        QVERIFY2(!notice.contains(QString::number(port)), qPrintable(notice));
        QVERIFY(!ui().labBPSzczegoly->isVisible());
        QTest::mouseClick(ui().btnBPSzczegoly, Qt::LeftButton);
        QVERIFY(ui().labBPSzczegoly->isVisible());
        // The details begin with host:port and a dash, followed by the transport's own text.
        QVERIFY2(ui().labBPSzczegoly->text().startsWith(QStringLiteral("127.0.0.1:%1 – ").arg(port)),
                 qPrintable(ui().labBPSzczegoly->text()));
        QCOMPARE(ui().edBPSerwer->text(), host);
        QCOMPARE(ui().edBPPort->text(), QString::number(port));
        // The reconnect timer is already running as soon as the notice shows.
        QVERIFY(ui().loBrakPolaczenia->timPolaczenie->isActive());
        QTest::mouseClick(ui().btnPolaczPonownie, Qt::LeftButton);
        // The button stays disabled until the attempt ends, so a second click cannot start a
        // parallel attempt.
        QVERIFY(!ui().btnPolaczPonownie->isEnabled()); // while the attempt runs
        QTRY_COMPARE_WITH_TIMEOUT(finished->count(), 2, kWait);
        QCOMPARE(WynikLogowania, -6);
        QCOMPARE(toasts, QStringList());
        QVERIFY(ui().loBrakPolaczenia->isVisible());
        QVERIFY(ui().btnPolaczPonownie->isEnabled());

        // A server that still does not answer is asked quietly, each time after a longer pause;
        // once it answers on that port the window connects and signs the stored user in by itself.
        ui().loBrakPolaczenia->ustawOdstepy(50, 400);
        QTRY_COMPARE_WITH_TIMEOUT(ui().loBrakPolaczenia->timPolaczenie->interval(), 400, kWait);
        QCOMPARE(finished->count(), 2);
        QCOMPARE(toasts, QStringList());
        // A server now listens on exactly the port the window keeps trying. The next timed try
        // reaches it, and that attempt is the third one to emit finished.
        test::LiveServer server({QStringLiteral("--listen"), QStringLiteral("127.0.0.1:%1").arg(port)});
        QCOMPARE(server.port(), port);
        QVERIFY(server.createAccount(QStringLiteral("jan@firma.pl"), kHaslo) > 0);
        QTRY_COMPARE_WITH_TIMEOUT(finished->count(), 3, kWait);
        QCOMPARE(WynikLogowania, 0);
        QCOMPARE(toasts, QStringList());
        QCOMPARE(page(), ui().tiStart);
        expectSignedIn();
        QVERIFY(!ui().loBrakPolaczenia->isVisible());
        QVERIFY(!ui().loBrakPolaczenia->timPolaczenie->isActive());
        endProgram();
    }

    // The settings file's own address (not the one this run uses).
    std::pair<QString, QString> storedAddress() {
        MemTable t = xmlstore::loadFromFile(QStringLiteral("Rorara4.xml"), QStringLiteral("fdMT"));
        return {t.field(u"SERWER").asString(), t.field(u"PORT").asString()};
    }

    void addressTypedOnTheNoticeIsStoredOnlyOnceItAnswers() {
        port = test::freePort();
        storeSettings(QStringLiteral("jan@firma.pl"), kHaslo);
        const auto before = storedAddress();
        startProgram();
        QCOMPARE(WynikLogowania, -6);
        test::LiveServer server;
        QVERIFY(server.createAccount(QStringLiteral("jan@firma.pl"), kHaslo) > 0);
        // A second free port, which is also unanswered. It is used to show that a tried address
        // that fails is not written to the file.
        const QString wrongPort = QString::number(test::freePort());

        // Not an address: marked and refused, nothing tried, nothing stored.
        struct Case {
            const char* serwer;
            const char* port;
            QString message;
        };
        // Empty host, a host with a space, a port with a letter, and 70000, which is above 65535.
        // Each case gives its own toast, and finished stays at 1 because no attempt starts.
        const Case bad[] = {{"", "8086", QStringLiteral("Proszę podać adres serwera.")},
                            {"serwer firmy", "8086", QStringLiteral("Niepoprawny adres serwera.")},
                            {"127.0.0.1", "80x", QStringLiteral("Port to liczba od 1 do 65535.")},
                            {"127.0.0.1", "70000", QStringLiteral("Port to liczba od 1 do 65535.")}};
        for (const Case& c : bad) {
            toasts.clear();
            ui().edBPSerwer->setText(QString::fromUtf8(c.serwer));
            ui().edBPPort->setText(QString::fromUtf8(c.port));
            QTest::mouseClick(ui().btnPolaczPonownie, Qt::LeftButton);
            QCOMPARE(toasts, QStringList{c.message});
            QCOMPARE(finished->count(), 1);
        }

        // An address that does not answer either: used, but the file keeps the old one.
        ui().edBPSerwer->setText(host);
        ui().edBPPort->setText(wrongPort);
        toasts.clear();
        // Return in the port field starts the attempt just as the button does.
        QTest::keyClick(ui().edBPPort, Qt::Key_Return);
        QTRY_COMPARE_WITH_TIMEOUT(finished->count(), 2, kWait);
        QCOMPARE(WynikLogowania, -6);
        // ParamPort already holds the tried port, so the address was used for the attempt even
        // though the file still has the old one.
        QCOMPARE(ParamPort, wrongPort);
        QCOMPARE(storedAddress(), before);
        // Signing in meanwhile writes the settings, still with the old address.
        form->acOpcjeZapisz->trigger();
        QCOMPARE(storedAddress(), before);

        // "host:port" in the address field alone; it answers, signs in, and is stored.
        ui().edBPSerwer->setText(QStringLiteral("127.0.0.1:%1").arg(server.port()));
        QTest::mouseClick(ui().btnPolaczPonownie, Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(finished->count(), 3, kWait);
        QCOMPARE(WynikLogowania, 0);
        expectSignedIn();
        QCOMPARE(storedAddress(),
                 std::make_pair(QStringLiteral("127.0.0.1"), QString::number(server.port())));
        endProgram();
    }

    // The window is built here instead of by startProgram so that the logowanieZapisane spy exists
    // before show starts the first attempt. The three objects are created in the same order as in
    // the other slots that build the window by hand.
    void signOutClearsTheStoredCredentialsAndTheNextStartSendsNoSignIn() {
        test::LiveServer server;
        port = server.port();
        QVERIFY(server.createAccount(QStringLiteral("adam@firma.pl"), kHaslo) > 0);
        storeSettings(QStringLiteral("adam@firma.pl"), kHaslo);
        QSignalSpy* logged = nullptr;
        freshProcess();
        dmTabela = new TdmTabela;
        form = new TfrmStart;
        ClientModule1 = new TClientModule1;
        finished = std::make_unique<QSignalSpy>(form.data(), &TfrmStart::polaczenieZakonczone);
        QSignalSpy loggedSpy(form.data(), &TfrmStart::logowanieZapisane);
        logged = &loggedSpy;
        // show starts the connection attempt with the stored credentials.
        form->show();
        QTRY_COMPARE_WITH_TIMEOUT(finished->count(), 1, kWait);
        QCOMPARE(WynikLogowania, 0);
        QTRY_COMPARE_WITH_TIMEOUT(logged->count(), 1, kWait);
        // One klog row, from that automatic sign-in.
        QCOMPARE(server.scalar(QStringLiteral("SELECT COUNT(*) FROM klog")).toInt(), 1);

        // The settings page row signs out.
        QTest::mouseClick(ui().tbDUstawienia, Qt::LeftButton);
        QCOMPARE(page(), ui().tiUstawienia);
        QCOMPARE(ui().labOpisKonta->text(), QStringLiteral("adam@firma.pl"));
        // The client holds a session id while signed in. The sign-out below must clear it.
        QVERIFY(!ClientModule1->DSRestConnection1.sessionId().isEmpty());
        QTest::mouseClick(ui().lbiWyloguj, Qt::LeftButton);
        QCOMPARE(page(), ui().tiLogowanie);
        // The session is closed on the server and forgotten by the client.
        QTRY_VERIFY_WITH_TIMEOUT(ClientModule1->DSRestConnection1.sessionId().isEmpty(), kWait);
        expectSignedOut();
        QCOMPARE(IDInstance, 0);
        const Stored s = storedSettings();
        QCOMPARE(s.login, QString());
        QCOMPARE(s.haslo, QString());
        QCOMPARE(s.email, QString());
        // Still one Logowanie request: signing out does not sign in again.
        QCOMPARE(server.requests(QStringLiteral("Logowanie")), 1);
        QCOMPARE(server.scalar(QStringLiteral("SELECT COUNT(*) FROM klog")).toInt(), 1);
        endProgram();

        toasts.clear();
        // Second start in the same folder: the file now has no credentials, so -1 comes without a
        // new request.
        startProgram();
        QCOMPARE(WynikLogowania, -1);
        QCOMPARE(toasts, QStringList{QStringLiteral("Brak zarejestrowanego użytkownika.")});
        QCOMPARE(server.requests(QStringLiteral("Logowanie")), 1);
    }

    void aSecondConnectWhileOneRunsStartsNothing() {
        test::LiveServer server;
        port = server.port();
        QVERIFY(server.createAccount(QStringLiteral("jan@firma.pl"), kHaslo) > 0);
        storeSettings(QStringLiteral("jan@firma.pl"), kHaslo);
        freshProcess();
        dmTabela = new TdmTabela;
        form = new TfrmStart;
        ClientModule1 = new TClientModule1;
        finished = std::make_unique<QSignalSpy>(form.data(), &TfrmStart::polaczenieZakonczone);
        form->show(); // the first attempt starts here
        // Right after show the attempt is running and the sign-in button is disabled.
        QVERIFY(form->polaczenieTrwa());
        QVERIFY(!ui().btnLog->isEnabled());
        // Two further attempts to connect while the first runs: the action and the "Połącz"
        // button. Neither may start anything.
        form->acLogin->trigger();
        QTest::mouseClick(ui().btnPolacz, Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(finished->count(), 1, kWait);
        // Every pending task and queued event is handled before counting, so an attempt started
        // late would already show in both counts.
        ui::waitForTasks();
        QCoreApplication::processEvents();
        QCOMPARE(finished->count(), 1);
        QCOMPARE(server.requests(QStringLiteral("Logowanie")), 1);

        // Once it has ended, "Połącz" connects again.
        form->acLogin->trigger();
        QTRY_COMPARE_WITH_TIMEOUT(finished->count(), 2, kWait);
        QCOMPARE(server.requests(QStringLiteral("Logowanie")), 2);
        QCOMPARE(WynikLogowania, 0);
    }

    void passwordReminder() {
        test::LiveServer server;
        port = server.port();
        QVERIFY(server.createAccount(QStringLiteral("jan@firma.pl"), kHaslo) > 0);
        startProgram();
        toasts.clear();
        // An empty field: the address check's message, the field marked, nothing sent.
        emit ui().labPrzypomnijHaslo->linkActivated(QStringLiteral("#"));
        QCOMPARE(toasts, QStringList{QStringLiteral("Wprowadz poprawny adres mailowy")});
        QVERIFY(form->findChild<QWidget*>(QStringLiteral("RECedUzytLogin")));
        ui::waitForTasks(); // every task ended and handed over: nothing more is coming
        QCoreApplication::processEvents();
        QCOMPARE(server.requests(QStringLiteral("MailMain")), 0);

        // A proper address asks the server for the mail; the answer's code decides the message.
        toasts.clear();
        type(ui().edUzytLogin, QStringLiteral("JAN@firma.pl"));
        emit ui().labPrzypomnijHaslo->linkActivated(QStringLiteral("#"));
        QVERIFY(!form->findChild<QWidget*>(QStringLiteral("RECedUzytLogin")));
        QTRY_COMPARE_WITH_TIMEOUT(server.requests(QStringLiteral("MailMain")), 1, kWait);
        // True while any busy indicator in the window is spinning. The slot waits for all of them
        // to stop, so that the reply has been handled before the toasts are read.
        auto spinning = [this] {
            for (auto* b : form->findChildren<ui::BusyIndicator*>())
                if (b->isSpinning()) return true;
            return false;
        };
        QTRY_VERIFY_WITH_TIMEOUT(!spinning(), kWait);
        // The test does not fix which code the server answers with. Any of the four known messages
        // passes, and so does no toast at all.
        const QStringList known{komunikatMaila(1), komunikatMaila(2), komunikatMaila(3), komunikatMaila(4)};
        for (const QString& t : toasts)
            QVERIFY2(known.contains(t), qPrintable(t));
    }

    // Spin-box positions step the scale by 0.1 from 1.0: position 3 gives 1.0 + 2 × 0.1 = 1.2. By
    // the same rule a stored 1.3 shows as position 4, as the slot checks.
    void scaleSpinBoxSavesAtOnceAndTheNextStartAppliesIt_data() {
        QTest::addColumn<int>("position");
        QTest::addColumn<double>("scale");
        QTest::newRow("1") << 1 << 1.0;
        QTest::newRow("3") << 3 << 1.2;
        QTest::newRow("5") << 5 << 1.4;
    }
    void scaleSpinBoxSavesAtOnceAndTheNextStartAppliesIt() {
        QFETCH(int, position);
        QFETCH(double, scale);
        test::LiveServer server;
        port = server.port();
        // For position 1 the file starts at 1.3, so that setting 1 changes the value and the save
        // can be seen.
        storeSettings(QString(), QString(), position == 1 ? 1.3 : 1.0); // 1 must change something too
        startProgram();

        form->acOpcje->trigger();
        QCOMPARE(page(), ui().tiOpcje);
        QCOMPARE(ui().edSerwer->text(), host);
        QCOMPARE(ui().edPort->text(), QString::number(port));
        // On the options page the address fields are read-only and the protocol box is disabled,
        // showing "http".
        QVERIFY(ui().edSerwer->isReadOnly());
        QVERIFY(ui().edPort->isReadOnly());
        QVERIFY(!ui().cbProtokol->isEnabled());
        QCOMPARE(ui().cbProtokol->currentText(), QStringLiteral("http"));
        QCOMPARE(ui().meInfoDevice->toPlainText(), QStringLiteral("Wersja App Win: ") + update::wersjaWin());
        QCOMPARE(ui().sbSkalowanie->value(), position == 1 ? 4 : 1);

        // setValue alone saves: both the global and the file carry the new scale with no save
        // action.
        ui().sbSkalowanie->setValue(position);
        QCOMPARE(ParamSkala, scale);
        QCOMPARE(storedSettings().skala, scale);
        endProgram();

        startProgram();
        QCOMPARE(ParamSkala, scale);
        // The window is sized from the scale. At 1.2 the dashboard is lround(58.8) = 59 high and
        // the width is trunc(1381.2) = 1381, capped at the screen's available width. At 1.4 these
        // are lround(68.6) = 69 and trunc(1611.4) = 1611.
        QCOMPARE(ui().tcDashboard->height(), int(std::lround(49 * scale)));
        const QRect area = form->screen()->availableGeometry();
        QCOMPARE(form->width(), qMin(int(std::trunc(1151 * scale)), area.width()));
        form->acOpcje->trigger();
        QCOMPARE(ui().sbSkalowanie->value(), position);
    }

    void aStoredProtocolOutsideTheListLeavesNoSelection() {
        port = test::freePort();
        startProgram();
        // The value is set in the global and also written to the file, because the options page
        // reads the file. -1 means no entry in the box is selected.
        ParamProtokol = QStringLiteral("https");
        TdmTabela dm; // the options page reads the file again: store the odd protocol there
        TPolaLUZ user;
        dm.ZapiszParam(ParamPort, ParamSerwer, ParamProtokol, ParamDeviceID, user);
        form->acOpcje->trigger();
        QCOMPARE(ui().cbProtokol->currentIndex(), -1);
    }

    void signedInNavigationOpensRegisteredScreens() {
        test::LiveServer server;
        port = server.port();
        QVERIFY(server.createAccount(QStringLiteral("jan@firma.pl"), kHaslo) > 0);
        QList<std::pair<TEkran, TEkranKontekst>> opened;
        // Each opener records its screen and the context it was given. The lambdas capture the
        // local list by reference, and cleanup replaces them before the list goes away.
        for (TEkran e : {TEkran::Rejestr, TEkran::Zdarzenia, TEkran::Podzespoly})
            zarejestrujEkran(e, [&opened, e](const TEkranKontekst& k) { opened.append({e, k}); });

        // Signed out, neither the side menu's events item nor the start-page buttons open anything.
        storeSettings(QString(), QString());
        startProgram();
        // Finds a side-menu item by the name in its Qt::UserRole data. Returns null when no item
        // has that name.
        auto item = [this](const char* name) {
            QListWidget* list = ui().lbMenuPom;
            for (int i = 0; i < list->count(); ++i)
                if (list->item(i)->data(Qt::UserRole).toString() == QLatin1String(name)) return list->item(i);
            return static_cast<QListWidgetItem*>(nullptr);
        };
        // The menu signal is emitted and the button clicked while signed out. Neither may reach an
        // opener.
        emit ui().lbMenuPom->itemClicked(item("acZdarzenia"));
        QTest::mouseClick(test::przycisk(QStringLiteral("btnRejestr")), Qt::LeftButton);
        QVERIFY(opened.isEmpty());
        endProgram();

        storeSettings(QStringLiteral("jan@firma.pl"), kHaslo);
        startProgram();
        expectSignedIn();
        QTest::mouseClick(ui().MasterButton, Qt::LeftButton);
        QVERIFY(form->menuBoczneOtwarte());
        // The menu slides open, so the slot waits until mvMain's x matches Layout1's.
        QTRY_COMPARE(ui().mvMain->x(), ui().Layout1->x());
        emit ui().lbMenuPom->itemClicked(item("acZdarzenia"));
        QCOMPARE(opened.size(), 1);
        QCOMPARE(opened[0].first, TEkran::Zdarzenia);
        // Opening from the side menu gives IdRsr 0. The context carries the window's own
        // server-methods client, which must not be null.
        QCOMPARE(opened[0].second.IdRsr, 0);
        QCOMPARE(opened[0].second.ServerMethodsClient, form->serverMethodsClient());
        QVERIFY(opened[0].second.ServerMethodsClient != nullptr);

        // lbiProfil is not a registered entry: it switches the page itself and closes the side
        // menu.
        emit ui().lbMenuPom->itemClicked(item("lbiProfil"));
        QCOMPARE(page(), ui().tiProfil);
        QVERIFY(!form->menuBoczneOtwarte());

        QTest::mouseClick(test::przycisk(QStringLiteral("btnRejestr")), Qt::LeftButton);
        QTest::mouseClick(form->zakladka(QStringLiteral("acPodzespoly")), Qt::LeftButton);
        QCOMPARE(opened.size(), 3);
        QCOMPARE(opened[1].first, TEkran::Rejestr);
        QCOMPARE(opened[2].first, TEkran::Podzespoly);
        // The start page's buttons are reached with Tab and open with Enter as with Space.
        QAbstractButton* rejestr = test::przycisk(QStringLiteral("btnRejestr"));
        QCOMPARE(rejestr->focusPolicy(), Qt::StrongFocus);
        // Return and Space each open the screen once, which brings the count to 5. The two extra
        // records are then erased, so the next check counts from 3 again.
        QTest::keyClick(rejestr, Qt::Key_Return);
        QTest::keyClick(rejestr, Qt::Key_Space);
        QCOMPARE(opened.size(), 5);
        QCOMPARE(opened[3].first, TEkran::Rejestr);
        QCOMPARE(opened[4].first, TEkran::Rejestr);
        opened.erase(opened.begin() + 3, opened.end());
        // A screen this program does not link (users, here) has no opener: its entry opens nothing.
        QVERIFY(form->akcja(QStringLiteral("acUzytkownicy"))->isEnabled());
        // The action is enabled but has no opener, so triggering it adds nothing.
        form->akcja(QStringLiteral("acUzytkownicy"))->trigger();
        QCOMPARE(opened.size(), 3);

        // Back on the options page returns to the start page, and so does Escape.
        form->acOpcje->trigger();
        QTest::mouseClick(ui().btnBackOpcje, Qt::LeftButton);
        QCOMPARE(page(), ui().tiStart);
        form->acOpcje->trigger();
        QCOMPARE(page(), ui().tiOpcje);
        // Escape pressed in a field inside the options page is expected to leave the page as the
        // back button does.
        QTest::keyClick(ui().edSerwer, Qt::Key_Escape);
        QCOMPARE(page(), ui().tiStart);
    }

    // Escape closes the side menu and leaves the sign-up and password-change pages; the bottom
    // bar marks the tab of the page shown; a small window scrolls its pages instead of clipping.
    void keysTabsAndASmallWindow() {
        test::LiveServer server;
        port = server.port();
        QVERIFY(server.createAccount(QStringLiteral("jan@firma.pl"), kHaslo) > 0);
        storeSettings(QStringLiteral("jan@firma.pl"), kHaslo);
        startProgram();
        expectSignedIn();

        QTest::mouseClick(ui().MasterButton, Qt::LeftButton);
        QVERIFY(form->menuBoczneOtwarte());
        // Escape while the side-menu list has focus closes the menu.
        QTest::keyClick(ui().lbMenuPom, Qt::Key_Escape);
        QVERIFY(!form->menuBoczneOtwarte());

        // Names of the bottom-bar buttons that are checked. Exactly one is expected for a page
        // that has a tab, and none for a page without one, such as the profile.
        auto checked = [this] {
            QStringList on;
            for (QToolButton* b : {ui().tbDStart, form->zakladka(QStringLiteral("acPodzespoly")),
                                   form->zakladka(QStringLiteral("acRejestr")), ui().tbDUstawienia})
                if (b->isChecked()) on << b->objectName();
            return on;
        };
        QTest::mouseClick(ui().tbDUstawienia, Qt::LeftButton);
        QCOMPARE(checked(), QStringList{QStringLiteral("tbDUstawienia")});
        QTest::mouseClick(ui().btnBackUstawienia, Qt::LeftButton);
        QCOMPARE(page(), ui().tiStart);
        QCOMPARE(checked(), QStringList{QStringLiteral("tbDStart")});
        form->acProfil->trigger();
        QCOMPARE(checked(), QStringList());

        // 700 × 500: the profile page keeps every row at its full height and scrolls to the rest.
        form->resize(700, 500);
        QTRY_COMPARE(form->size(), QSize(700, 500));
        // Every visible label with text must be at least its size hint in both directions, so
        // nothing is squeezed. Pages scroll instead.
        for (QLabel* l : ui().tiProfil->findChildren<QLabel*>()) {
            if (!l->isVisibleTo(ui().tiProfil) || l->text().isEmpty()) continue;
            QVERIFY2(l->height() >= l->sizeHint().height() && l->width() >= l->sizeHint().width(),
                     qPrintable(l->objectName()));
        }
        auto* area = ui().tiProfil->findChild<QScrollArea*>();
        QVERIFY(area && area->verticalScrollBar()->maximum() > 0);
        // The edit button starts outside the visible area. After ensureWidgetVisible scrolls to
        // it, part of it shows.
        QVERIFY(ui().btnPEdycja->visibleRegion().isEmpty());
        area->ensureWidgetVisible(ui().btnPEdycja);
        QTRY_VERIFY(!ui().btnPEdycja->visibleRegion().isEmpty());

        // Signed out: Escape on the sign-up page returns to the sign-in page, as its back button.
        form->acWyloguj->trigger();
        for (QWidget* strona :
             {static_cast<QWidget*>(ui().tiRejestracja), static_cast<QWidget*>(ui().tiZmianaHasla)}) {
            // PokazStrone shows the page directly. Focus is put in one of the page's fields so the
            // key goes to that page.
            form->PokazStrone(strona);
            QLineEdit* pole = strona == ui().tiRejestracja ? ui().edNewUser : ui().edZMNewPass;
            pole->setFocus();
            QTest::keyClick(pole, Qt::Key_Escape);
            QCOMPARE(page(), ui().tiLogowanie);
        }
    }

    void progressBarFollowsTheDownload() {
        port = test::freePort();
        freshProcess();
        dmTabela = new TdmTabela;
        // The window is never shown, so no connection attempt starts and only the bar is
        // exercised.
        form = new TfrmStart; // not shown: no connection attempt
        ClientModule1 = new TClientModule1;
        QProgressBar* bar = ui().pbStart;
        QVERIFY(bar->isHidden());

        // A position report before any start leaves the bar at 0. A start with a total of 0 keeps
        // the bar hidden.
        form->SetPbStart(TStartPB::asspbPosition, 0, {}, 40); // before any start: unchanged
        QCOMPARE(bar->value(), 0);
        form->SetPbStart(TStartPB::asspbStart, 0, QStringLiteral("Trwa aktualizacja"),
                         0); // no total: nothing
        QVERIFY(bar->isHidden());

        // The FTP handlers report from the transfer's thread; the bar moves on the UI thread.
        update::FtpWorkSink* sink = dmTabela->ftpProgress();
        QVERIFY(sink);
        // Reports come from another thread, as the FTP handlers send them. The slot waits with
        // QTRY because the bar changes only once the UI thread handles the reports. With the size
        // set to 800 and no size from workBegin, 200 bytes give 200 / 800 = 25 of 100.
        std::thread transfer([sink] {
            sink->setRozmiar(800);
            sink->workBegin(0); // the site gives no size: the expected size is the total
            sink->work(200);
        });
        transfer.join();
        QTRY_COMPARE(bar->value(), 25);
        QVERIFY(!bar->isHidden());
        QCOMPARE(bar->maximum(), 100);
        // The end report also comes from a thread. It hides the bar and resets it to 0.
        std::thread end([sink] { sink->workEnd(); });
        end.join();
        QTRY_VERIFY(bar->isHidden());
        QCOMPARE(bar->value(), 0);
    }

    void headerTemplateClosesOnEscapeAndOnItsBackButton() {
        QPointer<TfrmWzorFormHead> screen = new TfrmWzorFormHead;
        screen->DetailLabel->setText(QStringLiteral("Zdarzenia"));
        screen->show();
        QVERIFY(QTest::qWaitForWindowExposed(screen));
        // At the default scale the header is 48 high and the footer 40.
        QCOMPARE(screen->DetailToolbar->height(), 48);
        QCOMPARE(screen->loStopka->height(), 40);
        // An ordinary key leaves the screen open. Escape closes it, and the QPointer becoming null
        // shows that the screen was also deleted.
        QTest::keyClick(screen, Qt::Key_A);
        QVERIFY(screen);
        QTest::keyClick(screen, Qt::Key_Escape);
        QTRY_VERIFY(screen.isNull()); // closed and freed

        screen = new TfrmWzorFormHead;
        screen->show();
        // On this template the MasterButton acts as the back button: clicking it closes and frees
        // the screen in the same way.
        QTest::mouseClick(screen->MasterButton, Qt::LeftButton);
        QTRY_VERIFY(screen.isNull());
    }
};

// QTEST_MAIN creates the application object and runs the private slots in order. The moc include
// is needed because a Q_OBJECT class is defined in this .cpp file.
QTEST_MAIN(StartFormTest)
#include "start_form_test.moc"
