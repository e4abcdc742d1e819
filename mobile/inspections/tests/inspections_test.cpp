// The inspections screen against a real vexil-server, signed in through the main window: the day
// texts and groups, the due list as grouped and filtered, "Wykonano" going on to a new event of the
// row's type whose save takes the row off the list, the worksheet print-out of the chosen rows, the
// schedule page read-only for a guest and saved by the owner, and the start page's figures.
#include "mobile/binding/TableModel.h"
#include "mobile/events/FMZdarzenia.h"
#include "mobile/inspections/FMPrzeglady.h"
#include "mobile/platform/FormTasks.h"
#include "mobile/platform/OpenPDF.h"
#include "mobile/screenkit/RecordList.h"
#include "mobile/start/FMStart.h"
#include "mobile/start/tests/ScreenDriver.h"
#include "ui_FMStart.h"
#include "ui_FMZdarzenia.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QDir>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPdfDocument>
#include <QPdfSelection>
#include <QSpinBox>
#include <QStackedWidget>
#include <QStandardPaths>
#include <QTest>
#include <QToolButton>
#include <algorithm>
#include <optional>

using namespace vx;
using test::ScreenDriver;

namespace {

// The timeout for the waits below that name one; the plain QTRY_ checks keep QTest's default.
constexpr int kWait = test::kScreenWait;
// The ID_LZD of two event types: the events screen names type 6 "Czyszczenie", and a row of type 2
// is detailed as "Przegląd".
constexpr int kPrzeglad = 2, kCzyszczenie = 6;

// The list as shown: "#group" for a header, "text | accessory" for a row.
QStringList shown(ui::TableModel* m) {
    // Walks every model row in order, headers included, so one comparison checks the grouping and
    // the due-date order together.
    QStringList out;
    for (int r = 0; r < m->rowCount(); ++r) {
        const QModelIndex i = m->index(r);
        // A header becomes "#" plus its text; a row joins its text and accessory, e.g. "S-1 —
        // Łódź, Długa 1 | zaległy 12 dni".
        out << (i.data(ui::HeaderRole).toBool() ? u'#' + i.data(ui::TextRole).toString()
                                                : i.data(ui::TextRole).toString() + QStringLiteral(" | ") +
                                                      i.data(ui::AccessoryRole).toString());
    }
    return out;
}

// Lists the FR*.pdf files in the user's Documents folder; a test snapshots it before printing and
// takes the difference to find the file the print wrote, whatever earlier runs left there.
QStringList worksheets() {
    return QDir(QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation))
        .entryList({QStringLiteral("FR*.pdf")}, QDir::Files);
}

} // namespace

// Each test runs against a fresh ScreenDriver made in init and dropped in cleanup; the helpers
// below write rows for the driver's tenant directly on the server, so a screen opened afterwards
// reads them.
class InspectionsTest : public QObject {
    Q_OBJECT

    std::unique_ptr<ScreenDriver> d;

    // Schedules event type idLzd every dni days for the tenant, with od set to today.
    void schedule(int idLzd, int dni) {
        d->server().exec(
            QStringLiteral("INSERT INTO inspection_schedule (id_inst, id_lzd, dni, od) VALUES (?, ?, ?, ?)"),
            {d->tenant(), idLzd, dni, QDate::currentDate().toString(Qt::ISODate)});
    }
    // Adds a column mounted mountedDaysAgo days before today; with a 30-day interval, mounting 42
    // days ago makes the row 12 days late (42 − 30) and 27 days ago due in 3 days. With akt "1"
    // the column stays off the list, as column 6 below shows.
    void column(int id, const QString& numer, const QString& miasto, const QString& ulica, int mountedDaysAgo,
                const QString& akt = QStringLiteral("0")) {
        d->server().exec(
            QStringLiteral("INSERT INTO rsr (id_inst, id_rsr, numerid, miejscowosc, ulica, akt, datamtz) "
                           "VALUES (?, ?, ?, ?, ?, ?, ?)"),
            {d->tenant(), id, numer, miasto, ulica, akt,
             QDate::currentDate().addDays(-mountedDaysAgo).toString(Qt::ISODate)});
    }
    // Opens the screen through its action and returns the global screen pointer, which stays null
    // if it did not open, hence the QVERIFY after each call.
    TfrmPrzeglady* open() {
        d->open(QStringLiteral("acPrzeglady"));
        return frmPrzeglady;
    }
    // Makes the row with exactly this text the current one in the list view.
    void select(TfrmPrzeglady* f, const QString& text) { d->select(f->lvPrzeglady, text); }

private slots:
    // A new driver per test, so no sign-in or screen carries over from the previous test.
    void init() { d = std::make_unique<ScreenDriver>(); }
    // Closes every TfrmDokument window a test left open (such as the events screen) before the
    // driver goes.
    void cleanup() {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (qobject_cast<TfrmDokument*>(w)) w->close();
        d.reset();
    }

    // zalegle counts days late: positive is late, 0 is due today, negative is days ahead. The rows
    // sit on the group boundaries: 0 and −7 fall in "W ciągu 7 dni", −8 and −30 in "W ciągu 30
    // dni", −31 in "Później".
    void dayTexts_data() {
        QTest::addColumn<int>("zalegle");
        QTest::addColumn<QString>("tekst");
        QTest::addColumn<QString>("grupa");
        QTest::newRow("many days late") << 12 << "zaległy 12 dni"
                                        << "Zaległe";
        QTest::newRow("one day late") << 1 << "zaległy 1 dzień"
                                      << "Zaległe";
        QTest::newRow("twenty-two days late") << 22 << "zaległy 22 dni"
                                              << "Zaległe";
        QTest::newRow("due today") << 0 << "dziś"
                                   << "W ciągu 7 dni";
        QTest::newRow("tomorrow") << -1 << "za 1 dzień"
                                  << "W ciągu 7 dni";
        QTest::newRow("in three days") << -3 << "za 3 dni"
                                       << "W ciągu 7 dni";
        QTest::newRow("in a week") << -7 << "za 7 dni"
                                   << "W ciągu 7 dni";
        QTest::newRow("in eight days") << -8 << "za 8 dni"
                                       << "W ciągu 30 dni";
        QTest::newRow("in thirty days") << -30 << "za 30 dni"
                                        << "W ciągu 30 dni";
        QTest::newRow("later") << -31 << "za 31 dni"
                               << "Później";
    }
    // Both functions are pure, so this data-driven test needs no server or sign-in.
    void dayTexts() {
        QFETCH(int, zalegle);
        QFETCH(QString, tekst);
        QFETCH(QString, grupa);
        QCOMPARE(tekstTerminu(zalegle), tekst);
        QCOMPARE(grupaTerminu(zalegle), grupa);
    }

    // The count's ending follows Polish plural forms: 1 takes "zaległy"; 2–4 and numbers ending in
    // them take "zaległe" (22, 103), except 12–14 and 112, which take "zaległych" like 5; 0 leaves
    // the bare title.
    void tileCaption_data() {
        QTest::addColumn<int>("liczba");
        QTest::addColumn<QString>("tytul");
        QTest::newRow("none") << 0 << "Przeglądy";
        QTest::newRow("one") << 1 << "Przeglądy — 1 zaległy";
        QTest::newRow("two") << 2 << "Przeglądy — 2 zaległe";
        QTest::newRow("five") << 5 << "Przeglądy — 5 zaległych";
        QTest::newRow("twelve") << 12 << "Przeglądy — 12 zaległych";
        QTest::newRow("fourteen") << 14 << "Przeglądy — 14 zaległych";
        QTest::newRow("twenty-two") << 22 << "Przeglądy — 22 zaległe";
        QTest::newRow("a hundred and three") << 103 << "Przeglądy — 103 zaległe";
        QTest::newRow("a hundred and twelve") << 112 << "Przeglądy — 112 zaległych";
    }
    void tileCaption() {
        QFETCH(int, liczba);
        QFETCH(QString, tytul);
        QCOMPARE(tytulPrzegladow(liczba), tytul);
    }

    // The list in due-date order under its groups, an inactive column left out; the horizon, type
    // and town filters asked of the server; the search on the rows shown.
    void groupedAndFiltered() {
        // Type 2 every 30 days. The mount dates place a row in each group: 42 and 31 days ago are
        // 12 and 1 days late, 30 is due today, 27 is due in 3 days, 10 is due in 20 days.
        d->signIn(QStringLiteral("przeglady@firma.pl"));
        schedule(kPrzeglad, 30);
        column(1, QStringLiteral("S-1"), QStringLiteral("Łódź"), QStringLiteral("Długa 1"), 42);
        column(2, QStringLiteral("S-2"), QStringLiteral("Łódź"), QStringLiteral("Krótka 2"), 31);
        column(3, QStringLiteral("S-3"), QStringLiteral("Kraków"), QStringLiteral("Rynek 3"), 30);
        column(4, QStringLiteral("S-4"), QStringLiteral("Kraków"), QStringLiteral("Wąska 4"), 27);
        column(5, QStringLiteral("S-5"), QStringLiteral("Łódź"), QStringLiteral("Polna 5"), 10);
        // 50 days ago would make this column 20 days late, yet with akt "1" it must not appear.
        column(6, QStringLiteral("S-6"), QStringLiteral("Łódź"), QStringLiteral("Nowa 6"), 50,
               QStringLiteral("1"));
        TfrmPrzeglady* f = open();
        QVERIFY(f);
        // No "Później" header appears, since no listed row is more than 30 days ahead.
        QCOMPARE(shown(f->listModel()), (QStringList{
                                            "#Zaległe",
                                            "S-1 — Łódź, Długa 1 | zaległy 12 dni",
                                            "S-2 — Łódź, Krótka 2 | zaległy 1 dzień",
                                            "#W ciągu 7 dni",
                                            "S-3 — Kraków, Rynek 3 | dziś",
                                            "S-4 — Kraków, Wąska 4 | za 3 dni",
                                            "#W ciągu 30 dni",
                                            "S-5 — Łódź, Polna 5 | za 20 dni",
                                        }));
        // Index 1 is the first row after the "#Zaległe" header; "nigdy" because the tenant has no
        // event of that type on the column yet.
        QCOMPARE(f->listModel()->index(1).data(ui::DetailRole).toString(),
                 QStringLiteral("Przegląd · ostatnio: nigdy"));

        // The towns of the rows are offered; a town, a horizon, a type each ask the server again.
        QCOMPARE(f->cbMiejscowosc->count(), 3);
        // The town is picked by its item data. activated is emitted by hand because
        // setCurrentIndex alone does not emit it, and the screen reloads on activated.
        f->cbMiejscowosc->setCurrentIndex(f->cbMiejscowosc->findData(QStringLiteral("Kraków")));
        emit f->cbMiejscowosc->activated(f->cbMiejscowosc->currentIndex());
        // The town goes to the server, so the driver waits for the screen before the rows are
        // read.
        d->idle(f);
        QCOMPARE(ScreenDriver::rows(f->lista()),
                 (QStringList{"S-3 — Kraków, Rynek 3", "S-4 — Kraków, Wąska 4"}));
        // The town list is not narrowed by the town filter, so Łódź can still be picked.
        QCOMPARE(f->cbMiejscowosc->count(), 3); // the other town still offered
        // Index 0 clears the town filter without a reload of its own; the horizon's reload below
        // carries it.
        f->cbMiejscowosc->setCurrentIndex(0);
        // Horizon 0 keeps only rows due today or late: S-1, S-2 and S-3, in either town.
        f->ustawHoryzont(0);
        emit f->cbHoryzont->activated(f->cbHoryzont->currentIndex());
        d->idle(f);
        QCOMPARE(ScreenDriver::rows(f->lista()),
                 (QStringList{"S-1 — Łódź, Długa 1", "S-2 — Łódź, Krótka 2", "S-3 — Kraków, Rynek 3"}));
        // The type filter offers only the types the schedule holds, after its "all" entry.
        QCOMPARE(f->cbTyp->count(), 2); // "Wszystkie typy" and the one scheduled type
        QCOMPARE(f->cbTyp->itemData(1).toInt(), kPrzeglad);

        // The search works on the rows shown, diacritics folded.
        f->edSearch->setText(QStringLiteral("dluga"));
        // searchNow applies the search at once. "dluga" matches "Długa", so both case and
        // diacritics are ignored.
        f->lista()->searchNow();
        QCOMPARE(ScreenDriver::rows(f->lista()), QStringList{"S-1 — Łódź, Długa 1"});
        // Checked as an equivalence: the action is enabled exactly when the search left a current
        // row with a positive key.
        QVERIFY(f->acWykonano->isEnabled() == (f->lista()->currentKey() > 0));
        // The full list is restored before the reload, so the next comparison sees every row.
        f->lista()->clearSearch();

        // F5 asks again: a column done today leaves the overdue list.
        d->server().exec(QStringLiteral("INSERT INTO rzd (id_inst, id_rzd, id_rsr, id_lzd, nazwa, dataoper) "
                                        "VALUES (?, 101, 1, ?, 'Przegląd', ?)"),
                         {d->tenant(), kPrzeglad, QDate::currentDate().toString(Qt::ISODate)});
        // The event dated today makes column 1's next type-2 inspection 30 days ahead, beyond
        // horizon 0, so F5's reload drops S-1 and keeps S-2 and S-3.
        QTest::keyClick(f->lvPrzeglady, Qt::Key_F5);
        d->idle(f);
        QCOMPARE(ScreenDriver::rows(f->lista()),
                 (QStringList{"S-2 — Łódź, Krótka 2", "S-3 — Kraków, Rynek 3"}));
        // No toast means no load along the way reported an error.
        QCOMPARE(d->env().toasts, QStringList());
    }

    // "Wykonano": the events screen on a new event of the row's type on its column, dated today;
    // once it is saved the list asks again and the row is gone.
    void doneEventTakesTheRowOff() {
        // Every 90 days: mounted 100 and 95 days ago, the columns are 10 and 5 days late, so S-7
        // comes first.
        d->signIn(QStringLiteral("wykonano@firma.pl"));
        schedule(kCzyszczenie, 90);
        column(7, QStringLiteral("S-7"), QStringLiteral("Łódź"), QStringLiteral("Długa 7"), 100);
        column(8, QStringLiteral("S-8"), QStringLiteral("Łódź"), QStringLiteral("Długa 8"), 95);
        TfrmPrzeglady* f = open();
        QVERIFY(f);
        QCOMPARE(ScreenDriver::rows(f->lista()), (QStringList{"S-7 — Łódź, Długa 7", "S-8 — Łódź, Długa 8"}));
        select(f, QStringLiteral("S-7 — Łódź, Długa 7"));
        QVERIFY(f->acWykonano->isEnabled());
        // Goes on to the events screen; the wait below covers its opening and its switch to the
        // edit page.
        f->acWykonano->trigger();

        // The events screen must exist and show its edit page before its fields are read.
        QTRY_VERIFY_WITH_TIMEOUT(frmZdarzenia && frmZdarzenia->form().tcZdarzenia->currentWidget() ==
                                                     frmZdarzenia->form().tiEdycja,
                                 kWait);
        TfrmZdarzenia* z = frmZdarzenia;
        // The new event is prefilled from the row: its column, its type (shown by name), and
        // today's date.
        QCOMPARE(z->IdRsr(), 7);
        QCOMPARE(z->PolaRZD().ID_LZD, kCzyszczenie);
        QCOMPARE(z->form().cbETypZdarzenia->currentText(), QStringLiteral("Czyszczenie"));
        QCOMPARE(z->form().deEDataOper->date(), QDate::currentDate());
        // Saving the event is all the test does; no F5 is sent, so the list's reload must follow
        // the save on its own.
        z->acEdOK->trigger();

        // S-7 leaves the list while S-8 stays, so the reload is tied to the row just done.
        QTRY_COMPARE_WITH_TIMEOUT(ScreenDriver::rows(f->lista()), QStringList{"S-8 — Łódź, Długa 8"}, kWait);
        // The server holds exactly one event of that type on column 7, so the save wrote once.
        QCOMPARE(d->server()
                     .scalar(QStringLiteral(
                                 "SELECT COUNT(*) FROM rzd WHERE id_inst = ? AND id_rsr = 7 AND id_lzd = ?"),
                             {d->tenant(), kCzyszczenie})
                     .toInt(),
                 1);
        QCOMPARE(d->env().toasts, QStringList());
        z->close();
    }

    // The worksheet: the chosen rows only, or the whole list when none is chosen.
    void worksheetOfChosenRows() {
        // The column numbers are distinct strings, so each can be looked for in the PDF's text.
        // Mounted 40 and 35 days ago, both rows are late and fall under one header: header, then
        // 00001, then 00002.
        d->signIn(QStringLiteral("arkusz@firma.pl"));
        schedule(kPrzeglad, 30);
        column(1, QStringLiteral("00001-2025"), QStringLiteral("Łódź"), QStringLiteral("Długa 1"), 40);
        column(2, QStringLiteral("00002-2025"), QStringLiteral("Łódź"), QStringLiteral("Krótka 2"), 35);
        TfrmPrzeglady* f = open();
        QVERIFY(f);
        ui::TableModel* m = f->listModel();
        // Model index 2 is the second row; index 0 is the "Zaległe" header.
        const int klucz = m->index(2).data(ui::KeyRole).toInt(); // the second row, after its header
        // The row is checked through the model's CheckStateRole, as a tap on its box would do.
        m->setData(m->index(2), Qt::Checked, Qt::CheckStateRole);
        QVERIFY(m->isChecked(klucz));
        const QStringList before = worksheets();
        f->acDrukuj->trigger();
        // Waits for exactly one new worksheet; the idle after it lets the screen finish before the
        // files are listed again.
        QTRY_COMPARE_WITH_TIMEOUT(worksheets().size(), before.size() + 1, kWait);
        d->idle(f);
        QStringList added = worksheets();
        // Keeps only the names not there before the print.
        added.removeIf([&](const QString& n) { return before.contains(n); });
        QCOMPARE(added.size(), 1);
        QPdfDocument doc;
        doc.load(QDir(QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation))
                     .absoluteFilePath(added.first()));
        QCOMPARE(doc.status(), QPdfDocument::Status::Ready);
        // Reads page 0 only: the checked row's number must appear there and the unchecked row's
        // must not.
        const QString text = doc.getAllText(0).text();
        QVERIFY2(text.contains(QStringLiteral("00002-2025")), qPrintable(text));
        QVERIFY2(!text.contains(QStringLiteral("00001-2025")), qPrintable(text));
        QCOMPARE(d->env().toasts, QStringList());
    }

    // In an 800 × 600 window the list's tools (icons, each with its text as tip) and the schedule's
    // buttons are whole.
    void pagesWholeInASmallWindow() {
        // One late row, so the list page has a row and its tools to lay out.
        d->signIn(QStringLiteral("okno@firma.pl"));
        schedule(kPrzeglad, 30);
        column(1, QStringLiteral("S-1"), QStringLiteral("Łódź"), QStringLiteral("Długa 1"), 42);
        TfrmPrzeglady* f = open();
        QVERIFY(f && f->isVisible());
        f->resize(800, 600);
        // clipped must come back empty; QTRY gives the layout time to settle after the resize.
        QTRY_COMPARE(ScreenDriver::clipped(f), QStringList());
        // Each action must have at least one visible tool button showing it whose tip equals the
        // action's text.
        for (QAction* a : {f->acWykonano, f->acOtworzSlup, f->acDrukuj, f->acTrasa, f->acHarmonogram}) {
            const QList<QObject*> shownBy = a->associatedObjects();
            QVERIFY2(std::any_of(shownBy.begin(), shownBy.end(),
                                 [a](QObject* o) {
                                     auto* b = qobject_cast<QToolButton*>(o);
                                     return b && b->isVisible() && b->toolTip() == a->text();
                                 }),
                     qPrintable(a->text()));
        }
        // The schedule page is checked at the same size.
        f->acHarmonogram->trigger();
        d->idle(f);
        QCOMPARE(f->tcPrzeglady->currentWidget(), f->tiHarmonogram);
        QTRY_COMPARE(ScreenDriver::clipped(f), QStringList());
    }

    // A guest reads the schedule and is offered no change nor the digest's settings.
    void scheduleReadOnlyForAGuest() {
        d->signIn(QStringLiteral("gosc.harmonogram@firma.pl"), 3);
        // No columns are added, so the list is empty.
        schedule(kPrzeglad, 30);
        TfrmPrzeglady* f = open();
        QVERIFY(f);
        QVERIFY(!f->acWykonano->isEnabled()); // no rows, and a guest adds no events anyway
        f->acHarmonogram->trigger();
        d->idle(f);
        QCOMPARE(f->tcPrzeglady->currentWidget(), f->tiHarmonogram);
        // Seven spin boxes, though only one type is scheduled.
        QCOMPARE(f->sbDni.size(), 7);
        // Spin boxes are found by the object name "sbDni" followed by the type's ID_LZD.
        auto* sb = f->findChild<QSpinBox*>(QStringLiteral("sbDni%1").arg(kPrzeglad));
        QVERIFY(sb);
        // The stored interval is shown.
        QCOMPARE(sb->value(), 30);
        // Read-only here means a read-only spin box, a disabled and hidden save action, a hidden
        // digest group and the read-only label shown.
        QVERIFY(sb->isReadOnly());
        QVERIFY(!f->acHarmZapisz->isEnabled());
        QVERIFY(!f->acHarmZapisz->isVisible());
        QVERIFY(f->gbZestawienie->isHidden());
        QVERIFY(f->lbTylkoOdczyt->isVisible());
        // Escape returns to the list; with nothing changeable, no question is asked about unsaved
        // changes.
        QTest::keyClick(f, Qt::Key_Escape);
        QCOMPARE(f->tcPrzeglady->currentWidget(), f->tiLista);
        QCOMPARE(d->env().questions, QStringList());
    }

    // The owner changes intervals and the digest's settings; Enter saves, the server holds them,
    // the type filter follows the new schedule.
    void scheduleSavedByTheOwner() {
        d->signIn(QStringLiteral("wlasciciel.harmonogram@firma.pl"));
        schedule(kPrzeglad, 30);
        TfrmPrzeglady* f = open();
        QVERIFY(f);
        f->acHarmonogram->trigger();
        d->idle(f);
        QVERIFY(f->gbZestawienie->isVisible());
        // These defaults appear with no firm settings inserted by the test.
        QVERIFY(f->swPrzegladWl->isChecked()); // the default: on, Monday 7:00
        QCOMPARE(f->cbPrzegladDzien->currentText(), QStringLiteral("Poniedziałek"));
        QCOMPARE(f->sbPrzegladGodz->value(), 7);
        // Setting 0 takes type 2 out of the schedule; the check after the save accepts either its
        // row removed or 0 stored.
        f->findChild<QSpinBox*>(QStringLiteral("sbDni%1").arg(kPrzeglad))->setValue(0);
        f->findChild<QSpinBox*>(QStringLiteral("sbDni%1").arg(kCzyszczenie))->setValue(14);
        // Index 2 is stored on the server as 3, as checked below.
        f->cbPrzegladDzien->setCurrentIndex(2);
        f->sbPrzegladGodz->setValue(9);
        // An address the server refuses: its reason shown, the page and what was typed kept.
        f->edEmailBiura->setText(QStringLiteral("biuro(at)firma"));
        QTest::keyClick(f->edEmailBiura, Qt::Key_Return);
        d->idle(f);
        QCOMPARE(d->env().toasts.size(), 1);
        QVERIFY2(d->env().toasts.first().contains(QStringLiteral("e-mail")),
                 qPrintable(d->env().toasts.first()));
        QCOMPARE(f->tcPrzeglady->currentWidget(), f->tiHarmonogram);
        QCOMPARE(f->sbPrzegladGodz->value(), 9);
        QCOMPARE(f->findChild<QSpinBox*>(QStringLiteral("sbDni%1").arg(kCzyszczenie))->value(), 14);
        // The error toast is cleared so the final check sees only the save's toast.
        d->env().toasts.clear();
        f->edEmailBiura->setText(QStringLiteral("biuro@firma.pl"));
        // With a valid address the save goes through and the screen returns to the list page.
        QTest::keyClick(f->edEmailBiura, Qt::Key_Return);
        d->idle(f);
        QCOMPARE(f->tcPrzeglady->currentWidget(), f->tiLista);
        // An invalid QVariant means the type has no schedule row at all.
        auto dni = [&](int idLzd) {
            return d->server().scalar(
                QStringLiteral("SELECT dni FROM inspection_schedule WHERE id_inst = ? AND id_lzd = ?"),
                {d->tenant(), idLzd});
        };
        QVERIFY(!dni(kPrzeglad).isValid() || dni(kPrzeglad).toInt() == 0);
        QCOMPARE(dni(kCzyszczenie).toInt(), 14);
        // The digest settings as saved: on, weekday 3, hour 9, the office address.
        const QVariantList firma =
            d->server().row(QStringLiteral("SELECT digest_on, digest_weekday, digest_hour, email_biura FROM "
                                           "firm_settings WHERE id_inst = ?"),
                            {d->tenant()});
        QCOMPARE(firma.value(0).toInt(), 1);
        QCOMPARE(firma.value(1).toInt(), 3);
        QCOMPARE(firma.value(2).toInt(), 9);
        QCOMPARE(firma.value(3).toString(), QStringLiteral("biuro@firma.pl"));
        // The type filter is rebuilt from the new schedule: type 6 alone after the "all" entry.
        QCOMPARE(f->cbTyp->count(), 2);
        QCOMPARE(f->cbTyp->itemData(1).toInt(), kCzyszczenie);
        QCOMPARE(d->env().toasts, QStringList{QStringLiteral("Zapisano harmonogram przeglądów.")});
    }

    // The start page: the tile's count and the figures, read again on returning to the page; a
    // figure opens its list.
    void startPageFigures() {
        d->signIn(QStringLiteral("start.przeglady@firma.pl"));
        QToolButton* tile = test::przycisk(QStringLiteral("btnPrzeglady"));
        // With no schedule yet the tile shows the bare title; the data is added only after this.
        QTRY_COMPARE_WITH_TIMEOUT(tile->text(), QStringLiteral("Przeglądy"), kWait);
        schedule(kPrzeglad, 30);
        column(1, QStringLiteral("S-1"), QStringLiteral("Łódź"), QStringLiteral("Długa 1"), 42);
        column(2, QStringLiteral("S-2"), QStringLiteral("Łódź"), QStringLiteral("Krótka 2"), 31);
        column(3, QStringLiteral("S-3"), QStringLiteral("Łódź"), QStringLiteral("Polna 3"), 27);
        // An event of an unscheduled type, dated today, changes no due date but counts among the
        // month's events.
        d->server().exec(QStringLiteral("INSERT INTO rzd (id_inst, id_rzd, id_rsr, id_lzd, nazwa, dataoper) "
                                        "VALUES (?, 101, 3, 3, 'Naprawa', ?)"),
                         {d->tenant(), QDate::currentDate().toString(Qt::ISODate)});
        TfrmStart* start = d->run().form;
        // Leaving the start page and coming back makes it read the figures again; mounts 42, 31
        // and 27 days ago give 2 late and 1 due within 7 days.
        start->PokazStrone(start->form().tiUstawienia);
        start->PokazStrone(start->form().tiStart);
        QTRY_COMPARE_WITH_TIMEOUT(tile->text(), QStringLiteral("Przeglądy — 2 zaległe"), kWait);
        auto* figures = start->findChild<QLabel*>(QStringLiteral("licPrzeglady"));
        QVERIFY(figures);
        QTRY_VERIFY_WITH_TIMEOUT(figures->isVisible(), kWait);
        // The figures label writes its spaces as &nbsp; entities, so each expected text is
        // converted before matching.
        const QString nbsp = QStringLiteral("&nbsp;");
        for (const QString& text : {QStringLiteral("Zaległe: 2"), QStringLiteral("W ciągu 7 dni: 1"),
                                    QStringLiteral("Zdarzenia w miesiącu: 1")})
            QVERIFY2(figures->text().contains(QString(text).replace(u' ', nbsp)),
                     qPrintable(figures->text()));

        // The overdue figure opens the screen with horizon 0; S-3, due in 3 days, is left out.
        emit figures->linkActivated(QStringLiteral("licZalegle"));
        QTRY_VERIFY_WITH_TIMEOUT(frmPrzeglady, kWait);
        d->idle(frmPrzeglady);
        QCOMPARE(frmPrzeglady->filtr().Horyzont, 0);
        QCOMPARE(ScreenDriver::rows(frmPrzeglady->lista()),
                 (QStringList{"S-1 — Łódź, Długa 1", "S-2 — Łódź, Krótka 2"}));
    }

    // "Zaplanuj trasę" is offered only while the map is part of the program, and hands it the
    // chosen rows' columns, else every column listed, each once.
    void routeHandsOverTheColumns() {
        d->signIn(QStringLiteral("trasa@firma.pl"));
        schedule(kPrzeglad, 30);
        schedule(kCzyszczenie, 30);
        column(1, QStringLiteral("S-1"), QStringLiteral("Łódź"), QStringLiteral("Długa 1"), 40);
        column(2, QStringLiteral("S-2"), QStringLiteral("Łódź"), QStringLiteral("Krótka 2"), 35);
        // Whether a map opener is already registered. If none is, the route action must be
        // disabled, and the test then registers an opener that records the context it is handed.
        const bool mapa = czyEkranDostepny(TEkran::Mapa);
        std::optional<TEkranKontekst> otwarta;
        if (!mapa) { // a map screen of this program linked in answers for itself
            TfrmPrzeglady* f = open();
            QVERIFY(f);
            QVERIFY(!f->acTrasa->isEnabled());
            f->close();
            // The screen must be gone before reopening, so the new one is created after the opener
            // is registered.
            QTRY_VERIFY(!frmPrzeglady);
            zarejestrujEkran(TEkran::Mapa, [&](const TEkranKontekst& k) { otwarta = k; });
        }
        TfrmPrzeglady* f = open();
        QVERIFY(f);
        // Two scheduled types make two late rows per column under the one "Zaległe" header.
        QCOMPARE(f->listModel()->rowCount(), 5); // a header and two rows of each column
        QVERIFY(f->acTrasa->isEnabled());
        // With the program's own map linked, nothing is triggered, so no map screen opens.
        if (mapa) return;
        f->acTrasa->trigger();
        QVERIFY(otwarta);
        // With no row checked, every listed column is handed over once, even though each has two
        // rows.
        QCOMPARE(otwarta->Slupy, (std::vector<int>{1, 2}));
        ui::TableModel* m = f->listModel();
        // Checks both of column 2's rows; the route then holds column 2 alone.
        for (int r = 0; r < m->rowCount(); ++r)
            if (!m->index(r).data(ui::HeaderRole).toBool() &&
                m->index(r).data(ui::TextRole).toString().startsWith(QStringLiteral("S-2")))
                m->setData(m->index(r), Qt::Checked, Qt::CheckStateRole);
        f->acTrasa->trigger();
        QCOMPARE(otwarta->Slupy, std::vector<int>{2});
        // Clears the registration, since the opener captures this test's local variable by
        // reference.
        zarejestrujEkran(TEkran::Mapa, {});
    }
};

// Creates the application and runs each private slot as a test, with init and cleanup around each
// one.
QTEST_MAIN(InspectionsTest)
#include "inspections_test.moc"
