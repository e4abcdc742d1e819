// A firm's first day with the program, end to end through the real windows against a real
// vexil-server (on SQLite and on PostgreSQL): the owner signs up with the PIN the server mailed,
// fills the catalogue, sets up columns with their numbers, positions and equipment, records an
// event with a picture on each, prints a column's QR label and an event's report and reads both
// back, adds a guest, and the guest, signed in, finds the register read-only.
#include "appserver/pdf/tests/pdf_tools.h"
#include "mobile/attachments/FMListaPic.h"
#include "mobile/binding/TableModel.h"
#include "mobile/catalogue/FMPodzespoly.h"
#include "mobile/core/FNTabela.h"
#include "mobile/events/FMZdarzenia.h"
#include "mobile/platform/FormTasks.h"
#include "mobile/platform/OpenPDF.h"
#include "mobile/register/EquipmentPages.h"
#include "mobile/register/FMRejestr.h"
#include "mobile/start/FMStart.h"
#include "mobile/start/tests/LiveServer.h"
#include "mobile/users/FMUsers.h"
#include "ui_FMListaPic.h"
#include "ui_FMPodzespoly.h"
#include "ui_FMRejestr.h"
#include "ui_FMStart.h"
#include "ui_FMUsers.h"
#include "ui_FMZdarzenia.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QListView>
#include <QPainter>
#include <QPdfDocument>
#include <QPdfSelection>
#include <QPlainTextEdit>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <memory>

using namespace vx;
using test::Backend;

// QTest::addColumn and QFETCH need Backend registered as a metatype.
Q_DECLARE_METATYPE(vx::test::Backend)

// One step of the journey: the next one makes no sense after a failed one.
#define STEP(...)                                                                                            \
    do {                                                                                                     \
        __VA_ARGS__;                                                                                         \
        if (QTest::currentTestFailed()) return;                                                              \
    } while (false)

namespace {
// Timeout in milliseconds for every wait of the journey.
constexpr int kWait = 30000;
const QString kSzef = QStringLiteral("szef@reklama-lodz.pl");
const QString kHasloSzefa = QStringLiteral("Mocne#Haslo7");
const QString kGosc = QStringLiteral("gosc@reklama-lodz.pl");
const QString kHasloGoscia = QStringLiteral("Gosc#Haslo12");

// One catalogue card; jednostka must be a text already offered by the unit combo box, or pick
// fails.
struct Karta {
    QString nazwa, kod, jednostka;
};
// n and e are typed into the GPS boxes and later compared with the stored ngps and egps.
struct Slup {
    QString miasto, ulica;
    double n, e;
    QStringList wyposazenie; // cards ticked on the pick page
    QString zdarzenie;       // the event recorded on it, with a picture
};

// Waits on a condition the way a person waits for the screen; false when it never came.
template <typename F> bool waitUntil(F&& done) {
    // qWaitFor keeps processing events while polling, so server replies and timers are handled
    // during the wait.
    return QTest::qWaitFor(std::forward<F>(done), kWait);
}

// Only visible print-out windows count, so a closed one that has not been deleted yet is ignored.
QList<TfrmDokument*> documentWindows() {
    QList<TfrmDokument*> out;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* d = qobject_cast<TfrmDokument*>(w); d && d->isVisible()) out << d;
    return out;
}

// The one print-out window the last step opened, its PDF read.
QPdfDocument* printedDocument() {
    // Returns null on a timeout: when the window count never settles at one, or when its PDF never
    // becomes ready.
    if (!waitUntil([] { return documentWindows().size() == 1; })) return nullptr;
    QPdfDocument* doc = documentWindows().first()->document();
    return waitUntil([doc] { return doc->status() == QPdfDocument::Status::Ready; }) ? doc : nullptr;
}

// A photo of a column: a sky with a pillar in a colour of its own.
QString photo(const QString& folder, const QString& name, const QColor& colour) {
    // Returns an empty path when saving fails; the file dialog then answers an empty name.
    QImage img(1200, 900, QImage::Format_RGB32);
    img.fill(QColor(150, 190, 230));
    QPainter(&img).fillRect(QRect(500, 150, 200, 750), colour);
    const QString path = folder + u'/' + name;
    return img.save(path, "JPG") ? path : QString();
}
} // namespace

class JourneyTest : public QObject {
    Q_OBJECT

    std::unique_ptr<test::Surroundings> env;
    std::unique_ptr<QTemporaryDir> mailDir, home;
    std::unique_ptr<test::LiveServer> server;
    test::ProgramRun run;
    // Set just before an attachment is added; the file dialog installed in initTestCase returns it
    // instead of asking.
    QString picked; // what the file dialog answers

    Ui::TfrmStart& start() { return run.form->form(); }
    QWidget* startPage() { return start().tcMain->currentWidget(); }
    Ui::TfrmRejestr& reg() { return frmRejestr->form(); }
    QWidget* regPage() { return reg().tcRejestr->currentWidget(); }

    // A failed QVERIFY returns only from this helper. The caller goes on, and it is STEP's check
    // of QTest::currentTestFailed that stops the journey.
    static void click(QAbstractButton* b) {
        QVERIFY2(b->isVisible(), qPrintable(b->objectName() + QStringLiteral(" hidden")));
        QVERIFY2(b->isEnabled(), qPrintable(b->objectName() + QStringLiteral(" disabled")));
        QTest::mouseClick(b, Qt::LeftButton);
    }
    static void type(QWidget* w, const QString& text) {
        w->setFocus();
        test::typeText(w, text);
    }
    // Replaces the box's text with the value in the box's own locale and decimals; with a comma
    // locale and 6 decimals, 51.759445 is typed as "51,759445".
    static void typeNumber(QDoubleSpinBox* box, double value) {
        box->setFocus();
        box->selectAll();
        QTest::keyClicks(box, box->locale().toString(value, 'f', box->decimals()));
    }
    static void pick(QComboBox* box, const QString& text) {
        const int i = box->findText(text);
        QVERIFY2(i >= 0, qPrintable(text));
        box->setCurrentIndex(i);
    }
    // Clicks the list's row showing the text (a header row is never it).
    static void clickRow(QListView* list, const QString& text) {
        // Clicks the centre of the row's visual rectangle after scrolling it into view. Header
        // rows are skipped even when they show the same text.
        QAbstractItemModel* m = list->model();
        for (int r = 0; r < m->rowCount(); ++r) {
            const QModelIndex i = m->index(r, 0);
            if (i.data(ui::HeaderRole).toBool() || i.data(ui::TextRole).toString() != text) continue;
            list->scrollTo(i);
            QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(i).center());
            return;
        }
        QFAIL(qPrintable(QStringLiteral("not on the list: ") + text));
    }
    // The toasts are the program's messages, collected by the test surroundings; any toast fails
    // the step and is listed in the failure.
    void noMessages() { QVERIFY2(env->toasts.isEmpty(), qPrintable(env->toasts.join(u" | "))); }
    template <typename Form> static void idle(Form* f) {
        QVERIFY(f);
        QVERIFY(waitUntil([f] { return !f->zadania()->busy(); }));
    }
    // The register also loads a column's equipment a moment after its view page shows.
    static void idle(TfrmRejestr* f) {
        QVERIFY(f);
        QVERIFY(waitUntil([f] { return !f->wyposazenie()->tiPozPodz->isActive() && !f->zadania()->busy(); }));
    }
    // The QPointer turns null when the form is destroyed, so this waits for deletion and not just
    // for hiding.
    template <typename Form> static void closeScreen(Form*& global) {
        QPointer<Form> f = global;
        f->close();
        QVERIFY(waitUntil([&] { return f.isNull(); }));
    }

    // --- the steps ------------------------------------------------------------------------------

    void startTheProgram() {
        // The program is pointed at the live server's port before it starts, and the toasts from
        // starting up are cleared.
        run.port = server->port();
        QVERIFY(run.start());
        QCOMPARE(startPage(), start().tiLogowanie);
        env->toasts.clear();
    }

    // btnRejUzyt is pressed twice: first it asks for the PIN, which the server mails into mailDir,
    // then it sends the PIN read back from that mail.
    void signUpWithTheMailedPin(const QString& login, const QString& haslo) {
        emit start().labRejestracja->linkActivated(QStringLiteral("#"));
        QCOMPARE(startPage(), start().tiRejestracja);
        start().edNewUser->clear();
        type(start().edNewUser, login);
        start().edNewPass->clear();
        type(start().edNewPass, haslo);
        click(start().btnRejUzyt);
        QVERIFY(waitUntil([&] { return !test::mailedPin(mailDir->path(), login).isEmpty(); }));
        QVERIFY(waitUntil([&] { return !start().loMailKod->isHidden(); }));
        type(start().edMailKod, test::mailedPin(mailDir->path(), login));
        click(start().btnRejUzyt);
        QVERIFY(waitUntil([&] { return startPage() == start().tiStart && start().mvMain->isEnabled(); }));
        // The exact toasts of a successful sign-up, in the order they appear.
        QCOMPARE(env->toasts, QStringList({QStringLiteral("Wysłano maila z kodem PIN"),
                                           QStringLiteral("Wysłano informacje o rejestracji"),
                                           QStringLiteral("Rejestracja przebiegła poprawnie")}));
        env->toasts.clear();
    }

    void addCatalogueCards(const QList<Karta>& karty) {
        click(test::przycisk(QStringLiteral("btnPodzespoly")));
        TfrmPodzespoly* f = frmPodzespoly;
        idle(f);
        Ui::TfrmPodzespoly& u = f->form();
        for (const Karta& k : karty) {
            click(u.btnDodaj);
            idle(f);
            QCOMPARE(u.tcPodzespoly->currentWidget(), u.tiEdycja);
            type(u.edNazwa, k.nazwa);
            type(u.edKod, k.kod);
            pick(u.cbEdJm, k.jednostka);
            click(u.btnEdOK);
            idle(f);
            noMessages();
            QCOMPARE(u.tcPodzespoly->currentWidget(), u.tiLIsta);
        }
        // A fresh server starts with an empty catalogue, so the list holds exactly the cards
        // added.
        QCOMPARE(f->listModel()->rowCount(), karty.size());
        closeScreen(frmPodzespoly);
    }

    void openRegister() {
        click(test::przycisk(QStringLiteral("btnRejestr")));
        idle(frmRejestr);
        QCOMPARE(regPage(), reg().tiLIsta);
    }

    // A new column with a drawn number and its position; answers its key (the view page stays).
    int addColumn(const Slup& s) {
        click(reg().cbDodaj);
        idle(frmRejestr);
        if (regPage() != reg().tiEdycja) return 0;
        // Asks the program to draw the column's number; an empty number field afterwards means
        // drawing failed.
        frmRejestr->acNumer->trigger(); // the number button beside the field
        idle(frmRejestr);
        if (reg().edNumerID->text().isEmpty()) return 0;
        type(reg().edMiejscowosc, s.miasto);
        type(reg().edUlica, s.ulica);
        typeNumber(reg().nbGPSN, s.n);
        typeNumber(reg().nbGpsE, s.e);
        QTest::mouseClick(reg().btnEdOK, Qt::LeftButton);
        idle(frmRejestr);
        if (regPage() != reg().tiView || !env->toasts.isEmpty()) return 0;
        const int id = frmRejestr->widokIdRsr();
        // Reads the stored row straight from the server's database and compares it with what was
        // typed, the number included.
        const QVariantList stored = server->row(
            QStringLiteral(
                "SELECT numerid, miejscowosc, ulica, ngps, egps FROM rsr WHERE id_inst = ? AND id_rsr = ?"),
            {IDInstance, id});
        const QVariantList expected{reg().edNumerID->text(), s.miasto, s.ulica, s.n, s.e};
        if (stored != expected) {
            qWarning() << "stored" << stored << "typed" << expected;
            return 0;
        }
        return id;
    }

    void equipFromThePickPage(const QStringList& karty) {
        idle(frmRejestr);
        click(reg().cbPozDodajWiele);
        idle(frmRejestr);
        QCOMPARE(regPage(), reg().tiListaPodz);
        for (const QString& k : karty)
            clickRow(reg().lvListaPodz, k);
        // The label counts the ticked rows, e.g. "Zaznaczono: 2" for the Łódź column.
        QCOMPARE(reg().labLPWybrane->text(), QStringLiteral("Zaznaczono: %1").arg(karty.size()));
        click(reg().btnLPOK);
        idle(frmRejestr);
        noMessages();
        QCOMPARE(regPage(), reg().tiView);
        QCOMPARE(frmRejestr->listaPozycji()->rowCount(), karty.size());
    }

    // From the column's view page: its events, a new one, and a picture on it.
    void recordEventWithPicture(const QString& nazwa, const QString& zdjecie) {
        click(reg().btnZdarzenie);
        TfrmZdarzenia* f = frmZdarzenia;
        idle(f);
        Ui::TfrmZdarzenia& u = f->form();
        QCOMPARE(f->IdRsr(), frmRejestr->widokIdRsr());
        click(u.btnDodaj);
        idle(f);
        QCOMPARE(u.tcZdarzenia->currentWidget(), u.tiEdycja);
        // Selects the suggested name first, so the typed name replaces it.
        u.edENazwa->selectAll();
        type(u.edENazwa, nazwa);
        type(u.meEUwagi, QStringLiteral("Wymieniono świetlówki; słup umyty."));
        click(u.btnEdOK);
        idle(f);
        noMessages();
        clickRow(u.lvZdarzenia, nazwa);
        // Return on the selected row opens its view page.
        QTest::keyClick(u.lvZdarzenia, Qt::Key_Return);
        QCOMPARE(u.tcZdarzenia->currentWidget(), u.tiView);

        click(u.btnDok);
        TfrmListaPic* a = frmListaPic;
        idle(a);
        // Must be set before btnDodaj, whose file dialog answers with this path.
        picked = zdjecie;
        click(a->form().btnDodaj);
        idle(a);
        QCOMPARE(a->form().tcListaPic->currentWidget(), a->form().tiEdycja);
        click(a->form().btnEdOK);
        idle(a);
        noMessages();
        QCOMPARE(a->listModel()->rowCount(), 1);
        // The attachments window closes before the events window it was opened from.
        closeScreen(frmListaPic);
        closeScreen(frmZdarzenia);
    }

    void viewColumn(const Slup& s) {
        // Rows of the register list read "city; street".
        clickRow(reg().lvRejestr, s.miasto + QStringLiteral("; ") + s.ulica);
        QTest::keyClick(reg().lvRejestr, Qt::Key_Return);
        QCOMPARE(regPage(), reg().tiView);
        idle(frmRejestr);
        QCOMPARE(frmRejestr->listaPozycji()->rowCount(), s.wyposazenie.size());
    }

    // "Kody QR" on the column's view page: the column's label, then one per piece of its
    // equipment; the column's code is its tag.
    void printTheQrLabel(int idRsr, int pieces) {
        click(reg().btnWydrukQR);
        QPdfDocument* doc = printedDocument();
        QVERIFY(doc);
        idle(frmRejestr);
        noMessages();
        // Renders at 200 dots per inch (points × 200 / 72); an A4 page of 595 × 842 points becomes
        // about 1653 × 2339 pixels.
        const QImage page = doc->render(0, (doc->pagePointSize(0) * 200 / 72).toSize());
        const QStringList codes = pdftest::decodeQr(page);
        QCOMPARE(codes.size(), 1 + pieces);
        // The column's tag pads both keys to four digits; instance 1 and column 7 give
        // "R0001-0007".
        QVERIFY2(codes.contains(QStringLiteral("R%1-%2")
                                    .arg(IDInstance, 4, 10, QLatin1Char('0'))
                                    .arg(idRsr, 4, 10, QLatin1Char('0'))),
                 qPrintable(codes.join(u' ')));
        // Closing the window lets the next printedDocument find exactly one again.
        documentWindows().first()->close();
    }

    // "Raport" on the event's view page: the report names it, its column and type in Polish.
    void printTheEventReport(const QString& nazwa, const Slup& s) {
        click(reg().btnZdarzenie);
        TfrmZdarzenia* f = frmZdarzenia;
        idle(f);
        clickRow(f->form().lvZdarzenia, nazwa);
        QTest::keyClick(f->form().lvZdarzenia, Qt::Key_Return);
        click(f->form().btnWdrRzd);
        QPdfDocument* doc = printedDocument();
        QVERIFY(doc);
        idle(f);
        noMessages();
        // Only the first page's text is searched.
        const QString text = doc->getAllText(0).text();
        for (const QString& expected : {nazwa, s.miasto, s.ulica, QStringLiteral("Przegląd"),
                                        QStringLiteral("Wymieniono świetlówki; słup umyty.")})
            QVERIFY2(text.contains(expected), qPrintable(expected + QStringLiteral(" not in: ") + text));
        documentWindows().first()->close();
        closeScreen(frmZdarzenia);
    }

    void addUser(const QString& email, const QString& haslo, const QString& rola) {
        click(test::przycisk(QStringLiteral("btnUzytkownicy")));
        TfrmUsers* f = frmUsers;
        idle(f);
        Ui::TfrmUsers& u = f->form();
        click(u.sbDodaj);
        type(u.edEmail, email);
        type(u.edImie, QStringLiteral("Łucja"));
        type(u.edNazwisko, QStringLiteral("Gość-Żak"));
        pick(u.cbGrupa, rola);
        type(u.edNewPass, haslo);
        type(u.edRepeatPass, haslo);
        click(u.btnZapisz);
        idle(f);
        noMessages();
        QCOMPARE(u.tcUsers->currentWidget(), u.tiUsers);
        closeScreen(frmUsers);
    }

    void signOut() {
        click(start().tbDUstawienia); // the settings tab at the bottom
        click(start().lbiWyloguj);
        QCOMPARE(startPage(), start().tiLogowanie);
        QVERIFY(!run.form->akcja(QStringLiteral("acRejestr"))->isEnabled());
    }

    // The count of finished sign-in attempts taken beforehand tells when this attempt has ended,
    // whatever its outcome.
    void signIn(const QString& login, const QString& haslo) {
        const int attempts = run.finished->count();
        start().edUzytLogin->clear();
        type(start().edUzytLogin, login);
        start().edUzytHaslo->clear();
        type(start().edUzytHaslo, haslo);
        click(start().btnLog);
        QVERIFY(waitUntil([&] { return run.finished->count() > attempts; }));
        QCOMPARE(startPage(), start().tiStart);
        noMessages();
    }

    // The guest sees the columns and their equipment and changes nothing.
    void registerIsReadOnly(int columns) {
        openRegister();
        QCOMPARE(frmRejestr->dostep(), TAccess::uacReadOnly);
        int shown = 0;
        for (int r = 0; r < frmRejestr->listaRejestru()->rowCount(); ++r)
            shown += !frmRejestr->listaRejestru()->index(r, 0).data(ui::HeaderRole).toBool();
        QCOMPARE(shown, columns);
        QVERIFY(!reg().cbDodaj->isEnabled());
        reg().lvRejestr->setCurrentIndex(frmRejestr->listaRejestru()->index(1, 0));
        QTest::keyClick(reg().lvRejestr, Qt::Key_Return);
        QCOMPARE(regPage(), reg().tiView);
        QVERIFY(waitUntil([] { return frmRejestr->listaPozycji()->rowCount() > 0; }));
        for (QAbstractButton* b : std::initializer_list<QAbstractButton*>{
                 reg().btnEdycja, reg().cbPozDodaj, reg().cbPozDodajWiele, reg().cbPozEdycja})
            QVERIFY2(!b->isEnabled(), qPrintable(b->objectName()));
        QVERIFY(reg().btnWydrukQR->isEnabled());
        // Delete must not even raise a confirmation question for a read-only user.
        QTest::keyClick(reg().lvRejestr, Qt::Key_Delete);
        QCOMPARE(env->questions, QStringList());
        closeScreen(frmRejestr);
    }

private slots:
    // HOME moves into a temporary folder, and XDG_CONFIG_HOME is unset so the settings follow HOME
    // too. The file dialog of attachments is replaced by one that answers picked.
    void initTestCase() {
        // Print-outs go into the documents folder, which follows HOME.
        home = std::make_unique<QTemporaryDir>();
        qputenv("HOME", home->path().toLocal8Bit());
        qunsetenv("XDG_CONFIG_HOME");
        TfrmListaPic::setWyborPliku(
            [this](QWidget*, const QString&, const QString&, const QString&, bool) { return picked; });
    }

    // Each data row gets fresh surroundings, so toasts and questions never carry over.
    void init() { env = std::make_unique<test::Surroundings>(); }

    // Background tasks are awaited before the program run ends and the server is destroyed, so no
    // task outlives the server it talks to.
    void cleanup() {
        for (TfrmDokument* d : documentWindows())
            d->close();
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w != run.form && w->isVisible()) w->close();
        ui::waitForTasks();
        run.end();
        server.reset();
        mailDir.reset();
        env.reset();
    }

    void firstDay_data() {
        QTest::addColumn<Backend>("backend");
        QTest::newRow("SQLite") << Backend::Sqlite;
        QTest::newRow("PostgreSQL") << Backend::Postgres;
    }
    void firstDay() {
        QFETCH(Backend, backend);
        QElapsedTimer clock;
        clock.start();
        // The server writes its mails into this folder, where mailedPin reads the PIN back.
        mailDir = std::make_unique<QTemporaryDir>();
        server = std::make_unique<test::LiveServer>(
            QStringList{"--mail-dir", mailDir->path(), "--mail-from", "noreply@vexil.example.com"}, backend);
        const QList<Karta> karty{
            {QStringLiteral("Oprawa LED żółta"), QStringLiteral("OL-1"), QStringLiteral("szt")},
            {QStringLiteral("Folia świetlna"), QStringLiteral("FS"), QStringLiteral("kg")},
            {QStringLiteral("Zasilacz 230 V"), QStringLiteral("ZS"), QStringLiteral("kpl")}};
        const QList<Slup> slupy{{QStringLiteral("Łódź"),
                                 QStringLiteral("Piotrkowska 104"),
                                 51.759445,
                                 19.457216,
                                 {karty[0].nazwa, karty[2].nazwa},
                                 QStringLiteral("Montaż oprawy – Łódź")},
                                {QStringLiteral("Kraków"),
                                 QStringLiteral("Rynek Główny 1"),
                                 50.061389,
                                 19.938333,
                                 {karty[1].nazwa},
                                 QStringLiteral("Przegląd po zimie – Kraków")}};

        STEP(startTheProgram());
        STEP(signUpWithTheMailedPin(kSzef, kHasloSzefa));
        STEP(addCatalogueCards(karty));
        STEP(openRegister());
        QList<int> ids;
        for (const Slup& s : slupy) {
            // The column's key is appended even when it is 0, so the check below can report the
            // toasts.
            STEP(ids << addColumn(s));
            QVERIFY2(ids.last() > 0, qPrintable(env->toasts.join(u" | ")));
            STEP(equipFromThePickPage(s.wyposazenie));
            // Each column's photo gets its own pillar colour: dark green for the first, dark red
            // for the second.
            STEP(recordEventWithPicture(s.zdarzenie, photo(home->path(), s.miasto + QStringLiteral(".jpg"),
                                                           ids.size() == 1 ? Qt::darkGreen : Qt::darkRed)));
            STEP(click(frmRejestr->MasterButton)); // back to the list
            STEP(idle(frmRejestr));
        }
        // The QR label and the report are printed for the first column only.
        STEP(viewColumn(slupy[0]));
        STEP(printTheQrLabel(ids[0], slupy[0].wyposazenie.size()));
        STEP(printTheEventReport(slupy[0].zdarzenie, slupy[0]));
        STEP(addUser(kGosc, kHasloGoscia, QStringLiteral("Gość")));
        STEP(signOut());
        STEP(signIn(kGosc, kHasloGoscia));
        STEP(registerIsReadOnly(slupy.size()));
        STEP(signOut());
        // Reached only when no step failed.
        qInfo("the journey took %lld ms", clock.elapsed());
    }
};

QTEST_MAIN(JourneyTest)
#include "journey_test.moc"
