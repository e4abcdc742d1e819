// "Importuj z pliku…" and "Eksport" against a real vexil-server, opened from the screens the way a
// person opens them: a Windows-1250 file previewed with its problems on their cells and by line,
// the encoding and the mapping changed in the dialog, all or nothing against only the valid rows,
// the imported columns selected in the register; the workbooks read back by openpyxl.
#include "mobile/binding/TableModel.h"
#include "mobile/catalogue/FMPodzespoly.h"
#include "mobile/core/FNTabela.h"
#include "mobile/events/FMZdarzenia.h"
#include "mobile/exchange/ImportDialog.h"
#include "mobile/exchange/tests/files.h"
#include "mobile/platform/FormTasks.h"
#include "mobile/platform/Toast.h"
#include "mobile/register/FMRejestr.h"
#include "mobile/start/FMStart.h"
#include "mobile/start/tests/LiveServer.h"
#include "mobile/start/tests/ScreenDriver.h"
#include "ui_FMRejestr.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QTableView>
#include <QTableWidget>
#include <QTest>
#include <memory>

using namespace vx;
using exchange::ImportDialog;
using exchange::ImportPreview;
using exchange::Target;

namespace {
// One minute in milliseconds, shared by every wait on the live server. It is this long because one
// test checks and cancels a 40000-row file, and the register reloads after an import.
constexpr int kWait = 60000;
} // namespace

// Each test slot gets a fresh driver from init and loses it in cleanup. Every slot must therefore
// sign in and seed its own rows before opening a screen.
class DialogTest : public QObject {
    Q_OBJECT

    std::unique_ptr<test::ScreenDriver> drive;
    // Borrowed from the driver, so it is valid only until drive.reset() in cleanup.
    test::LiveServer* server = nullptr;
    test::Surroundings* around = nullptr;
    // Institution id returned by signIn and bound as id_inst in every SQL statement here.
    // addColumn, keysOf and the other inserts must come after signIn, or they write rows for
    // institution 0.
    int inst = 0;

    // grupa 0 is the owner (see the data table at the end), so the default signs in with import
    // rights.
    void signIn(int grupa = 0) { inst = drive->signIn(QStringLiteral("import@firma.pl"), grupa); }
    // frmRejestr is the global the register form sets when it opens. require stops the test if the
    // entry did not create it.
    void openRegister() {
        drive->open(QStringLiteral("acRejestr"));
        test::require(frmRejestr, QStringLiteral("the entry opened no register"));
    }
    void idle() { drive->idle(frmRejestr); }

    // Inserts the column directly into rsr, so the app's lists know it only after the register
    // loads. Call it before openRegister for the preview to see it. num is set to the id, and typ
    // 'Walec' is what the export expects in its Typ cell.
    void addColumn(int id, const QString& numer, const QString& miasto, const QString& ulica) {
        server->exec(
            QStringLiteral("INSERT INTO rsr (id_inst, id_rsr, numerid, miejscowosc, ulica, num, akt, typ) "
                           "VALUES (?, ?, ?, ?, ?, ?, '0', 'Walec')"),
            {inst, id, numer, miasto, ulica, id});
    }

    // Writes the bytes unchanged, so the decoding under test is exactly what is on disk. A short
    // write aborts the whole run with qFatal rather than failing one test.
    QString file(const QString& name, const QByteArray& bytes) {
        const QString path = QDir(around->work.path()).filePath(name);
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size())
            qFatal("cannot write %s", qPrintable(path));
        return path;
    }

    // The dialog from the register's action, the file previewed.
    QPointer<ImportDialog> preview(const QString& path) {
        QAction* a = frmRejestr->acImport;
        if (!a->isEnabled()) return {};
        a->trigger();
        QPointer<ImportDialog> d = frmRejestr->findChild<ImportDialog*>();
        if (!d) return {};
        d->otworzPlik(path);
        waitFor(d);
        return d;
    }
    // Both conditions are needed: after a change of encoding, mapping or "Dodaj brakujące karty"
    // the dialog is ready but may still be re-checking on a task.
    static void waitFor(ImportDialog* d) {
        test::waitUntil([d] { return d->gotowy() && !d->zadania()->busy(); },
                        QStringLiteral("the import dialog never got ready"), kWait);
    }

    static QStringList problems(ImportDialog* d) {
        QStringList out;
        for (int i = 0; i < d->lwProblemy->count(); ++i)
            out << d->lwProblemy->item(i)->text();
        return out;
    }
    // Column 1 of the mapping table holds one combo per file column; its item data is the Target
    // as int.
    static QList<int> mapping(ImportDialog* d) {
        QList<int> out;
        for (int r = 0; r < d->tblMapowanie->rowCount(); ++r)
            out << qobject_cast<QComboBox*>(d->tblMapowanie->cellWidget(r, 1))->currentData().toInt();
        return out;
    }
    // The target is picked by its data, not by the combo's text, and the wait lets the preview
    // re-check before the caller reads problems.
    static void mapTo(ImportDialog* d, int column, Target t) {
        auto* cb = qobject_cast<QComboBox*>(d->tblMapowanie->cellWidget(column, 1));
        cb->setCurrentIndex(cb->findData(int(t)));
        waitFor(d);
    }
    // Reads the preview model directly, so roles such as ProblemRole and ToolTipRole can be
    // compared, not only what the view paints.
    static QString cell(ImportDialog* d, int row, int col, int role = Qt::DisplayRole) {
        return d->podglad()->index(row, col).data(role).toString();
    }

    // Sorted so it compares equal to keysOf, whose query orders by id_rsr.
    QList<int> selectedKeys() {
        QList<int> keys;
        for (const QModelIndex& i : frmRejestr->form().lvRejestr->selectionModel()->selectedIndexes())
            keys << i.data(ui::KeyRole).toInt();
        std::sort(keys.begin(), keys.end());
        return keys;
    }
    // `where` is spliced into the SQL as text, and only non-trashed columns of this institution
    // count. With no match group_concat gives NULL, toString gives "", and SkipEmptyParts yields
    // an empty list; "1,3" gives {1, 3}.
    QList<int> keysOf(const QString& where) {
        const QString list =
            server
                ->scalar(QStringLiteral(
                             "SELECT group_concat(id_rsr) FROM (SELECT id_rsr FROM rsr WHERE id_inst = ? "
                             "AND trash_id IS NULL AND %1 ORDER BY id_rsr)")
                             .arg(where),
                         {inst})
                .toString();
        QList<int> keys;
        for (const QString& k : list.split(u',', Qt::SkipEmptyParts))
            keys << k.toInt();
        return keys;
    }

private slots:
    void init() {
        drive = std::make_unique<test::ScreenDriver>();
        server = &drive->server();
        around = &drive->env();
    }
    // The register is closed and awaited until destroyed before the driver goes, so the form does
    // not outlive the server it talks to. The save sink is cleared because the export test's
    // lambda captures that test's locals by reference.
    void cleanup() {
        if (frmRejestr) {
            QPointer<TfrmRejestr> form = frmRejestr;
            form->close();
            QTRY_VERIFY(form.isNull());
        }
        drive.reset();
        ui::setSaveFileSink(nullptr);
    }

    // A Polish spreadsheet's "CSV": decoded as Windows-1250, each problem on its cell and listed with
    // its line, the summary; the encoding and the mapping changed in the dialog; "Importuj" held
    // back while a row has an error, then "Importuj tylko poprawne" writes the rest and the
    // register shows the imported columns selected.
    void windows1250FileWithAnErrorRow() {
        signIn();
        addColumn(1, QStringLiteral("00001-2026"), QStringLiteral("Łódź"), QStringLiteral("Piotrkowska 1"));
        openRegister();
        // Data row 1 reuses the number seeded above, so it is a change. Rows 2 and 4 are new, row
        // 4 having an empty number. Row 3 has latitude 95.5 (beyond 90) and 31 February, so it is
        // the one error. Row 2's 01.05.2026 date shows dotted dates pass.
        const QString path = file(QStringLiteral("słupy.csv"),
                                  exchange::testfiles::cp1250(QStringLiteral(
                                      "Nr;Miejscowość;Ulica;GPS;Data montażu\r\n"
                                      "00001-2026;Łódź;Piotrkowska 2;51.759445, 19.457216;2026-05-01\r\n"
                                      "00002-2026;Łódź;Żółkiewskiego 5;51.76, 19.46;01.05.2026\r\n"
                                      "00003-2026;Kraków;Długa 1;95.5, 19.9;31.02.2026\r\n"
                                      ";Gdańsk;Ogarna 3;;\r\n")));
        QPointer<ImportDialog> d = preview(path);
        QVERIFY(d);
        QVERIFY2(d->labWykryte->text().contains(QStringLiteral("Windows-1250")),
                 qPrintable(d->labWykryte->text()));
        QVERIFY(d->labWykryte->text().contains(QStringLiteral("średnik")));
        QCOMPARE(cell(d, 0, 1), QStringLiteral("Łódź"));
        QCOMPARE(cell(d, 1, 2), QStringLiteral("Żółkiewskiego 5"));
        QCOMPARE(d->labPodsumowanie->text(), QStringLiteral("2 nowych, 1 do zmiany, 1 z błędami"));
        // The file has five columns (0–4), so index 5 is the preview's outcome column.
        QCOMPARE(cell(d, 2, 5), QStringLiteral("Błąd")); // the outcome column
        // Columns 3 and 4 are GPS and Data montażu of the faulty row. Their tool tip must carry
        // the same text as ProblemRole.
        for (int col : {3, 4}) {
            QVERIFY(!cell(d, 2, col, ImportPreview::ProblemRole).isEmpty());
            QCOMPARE(cell(d, 2, col, Qt::ToolTipRole), cell(d, 2, col, ImportPreview::ProblemRole));
        }
        QVERIFY(cell(d, 1, 3, ImportPreview::ProblemRole).isEmpty());
        const QStringList listed = problems(d);
        QCOMPARE(listed.size(), 2);
        QVERIFY2(listed[0].startsWith(QStringLiteral("Wiersz 4, „GPS”: ")), qPrintable(listed[0]));
        QVERIFY2(listed[1].startsWith(QStringLiteral("Wiersz 4, „Data montażu”: ")), qPrintable(listed[1]));
        // All or nothing with an erroneous row can only refuse: the button says why instead.
        QVERIFY(!d->btnImportuj->isEnabled());
        QVERIFY(!d->btnImportuj->toolTip().isEmpty());

        // The file read as UTF-8 instead loses its Polish letters; back as Windows-1250 it has them.
        d->cbKodowanie->setCurrentIndex(0);
        waitFor(d);
        QVERIFY(cell(d, 0, 1) != QStringLiteral("Łódź"));
        d->cbKodowanie->setCurrentIndex(1);
        waitFor(d);
        QCOMPARE(cell(d, 0, 1), QStringLiteral("Łódź"));

        // The GPS column left out: its problem goes, the date's stays; mapped again, it is back.
        const QList<int> guessed = mapping(d);
        // Column 3's header "GPS" was guessed as the Gps target.
        QCOMPARE(guessed.value(3), int(Target::Gps));
        mapTo(d, 3, Target::None);
        QCOMPARE(problems(d).size(), 1);
        QVERIFY(problems(d)[0].startsWith(QStringLiteral("Wiersz 4, „Data montażu”: ")));
        mapTo(d, 3, Target::Gps);
        // Mapping back restores both the guessed mapping and the same problem list in the same
        // order.
        QCOMPARE(mapping(d), guessed);
        QCOMPARE(problems(d), listed);

        // Only with "only valid rows" checked does the button enable; the faulty row is then left
        // out of the request.
        d->chTylkoPoprawne->setChecked(true);
        QVERIFY(d->btnImportuj->isEnabled());
        QTest::mouseClick(d->btnImportuj, Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(d.isNull(), kWait); // written: the dialog closes
        idle();
        // The Kraków row was skipped: two new columns and the seeded column 1 changed.
        QCOMPARE(around->toasts.last(), QStringLiteral("Zaimportowano: 2 nowych, 1 zmienionych"));
        QCOMPARE(server->scalar(QStringLiteral("SELECT ulica FROM rsr WHERE id_rsr = 1")).toString(),
                 QStringLiteral("Piotrkowska 2"));
        QCOMPARE(keysOf(QStringLiteral("miejscowosc = 'Kraków'")), QList<int>());
        const QList<int> imported = keysOf(QStringLiteral("miejscowosc IN ('Łódź', 'Gdańsk')"));
        QCOMPARE(imported.size(), 3);
        // Retried because the register reloads and selects the imported keys only after the dialog
        // has closed.
        QTRY_COMPARE_WITH_TIMEOUT(selectedKeys(), imported, kWait);
        // The seeded column plus the two new ones; the Kraków row never reached the server.
        QCOMPARE(frmRejestr->listaRejestru()->table()->recordCount(), 3);
    }

    // All or nothing: a row the server refuses at the write (its number went to the trash since
    // the preview) leaves the firm as it was, the register list unchanged, and the dialog with its
    // mapping and the refusal on its cell.
    void allOrNothingWritesNothingWhenARowIsRefused() {
        signIn();
        openRegister();
        // UTF-8 with a BOM and commas, unlike the first test's Windows-1250 with semicolons.
        const QString path = file(QStringLiteral("słupy.csv"), QByteArray("\xEF\xBB\xBF"
                                                                          "Numer,Miasto,Ulica\n"
                                                                          "00001-2026,Łódź,Aleja 1\n"
                                                                          "00002-2026,Łódź,Aleja 2\n"));
        QPointer<ImportDialog> d = preview(path);
        QVERIFY(d);
        // At preview time neither number exists, so both rows are new and the all-or-nothing
        // button is enabled.
        QCOMPARE(d->labPodsumowanie->text(), QStringLiteral("2 nowych, 0 do zmiany, 0 z błędami"));
        QVERIFY(d->btnImportuj->isEnabled());
        const QList<int> before = mapping(d);

        // Created and trashed after the preview, so the firm's lists in the dialog are stale. The
        // dialog still calls 00002-2026 new, while the server finds it in the trash and refuses
        // the row.
        addColumn(50, QStringLiteral("00002-2026"), QStringLiteral("Łódź"), QStringLiteral("Stara 2"));
        QString error;
        QVERIFY(
            frmRejestr->ServerMethodsClient()->UsunRSR(QString::number(inst), QStringLiteral("50"), error));
        // Taken after the trashing, so any change seen later can only come from the import.
        const QString fingerprint = server->fingerprint();
        const int listed = frmRejestr->listaRejestru()->rowCount();

        QTest::mouseClick(d->btnImportuj, Qt::LeftButton);
        // The dialog stays open after the refused write, so only the task's end is awaited.
        QTRY_VERIFY_WITH_TIMEOUT(!d->zadania()->busy(), kWait);
        QVERIFY(d && d->isVisible());
        QCOMPARE(server->fingerprint(), fingerprint);
        QCOMPARE(around->toasts.last(),
                 QStringLiteral("Nic nie zapisano, wierszy z błędami: 1 (lista w oknie)"));
        // The server's refusal is now on row 2, turning it from new into an error. The summary
        // counts it there rather than in the preview's original numbers.
        QCOMPARE(d->labPodsumowanie->text(), QStringLiteral("1 nowych, 0 do zmiany, 1 z błędami"));
        QCOMPARE(problems(d),
                 QStringList({QStringLiteral(
                     "Wiersz 3, „Numer”: Numer 00002-2026 ma słup w koszu (przywróć go albo usuń trwale)")}));
        // Row index 1, column 0 is the "Numer" cell the server named in its answer.
        QVERIFY(!cell(d, 1, 0, ImportPreview::ProblemRole).isEmpty());
        QCOMPARE(mapping(d), before);
        QCOMPARE(d->edPlik->text(), path);
        QVERIFY(!d->btnImportuj->isEnabled());
        idle();
        QCOMPARE(frmRejestr->listaRejestru()->rowCount(), listed);
        // "1 = 1" matches every non-trashed column of the institution: none, since column 50 is in
        // the trash and nothing was written.
        QCOMPARE(keysOf(QStringLiteral("1 = 1")), QList<int>());
        d->reject();
        QTRY_VERIFY(d.isNull());
    }

    // An equipment file is told by its headers; an unknown card is an error until "Dodaj brakujące
    // karty" is ticked, then the import makes the card and the positions.
    void equipmentWithAMissingCard() {
        signIn();
        addColumn(1, QStringLiteral("00001-2026"), QStringLiteral("Łódź"), QStringLiteral("Piotrkowska 1"));
        // Only OL-40 is in the catalogue, so the file's GB-2 row refers to an unknown card.
        server->exec(
            QStringLiteral("INSERT INTO kwp (id_inst, id_kwp, nazwa, kod, id_jm) VALUES (?, 1, 'Oprawa LED', "
                           "'OL-40', 1)"),
            {inst});
        openRegister();
        // Headers such as Kartoteka, Kod and Numer S/N make the guess pick equipment rather than
        // columns.
        QPointer<ImportDialog> d =
            preview(file(QStringLiteral("wyposażenie.csv"),
                         QStringLiteral("Numer identyfikacyjny;Kartoteka;Kod;Ilość;Numer S/N\n"
                                        "00001-2026;Oprawa LED;OL-40;2;SN-1\n"
                                        "00001-2026;Gablota;GB-2;1;SN-2\n")
                             .toUtf8()));
        QVERIFY(d);
        QCOMPARE(d->cbRodzaj->currentText(), QStringLiteral("wyposażenie"));
        QVERIFY(d->chDodajKarty->isVisible());
        QCOMPARE(d->labPodsumowanie->text(), QStringLiteral("1 nowych, 0 do zmiany, 1 z błędami"));
        QCOMPARE(problems(d), QStringList({QStringLiteral("Wiersz 3, „Kod”: Nieznana karta „GB-2”")}));
        QVERIFY(!d->btnImportuj->isEnabled());
        // Ticking the box re-checks the file: the unknown card becomes one to create, and its row
        // becomes new.
        d->chDodajKarty->setChecked(true);
        waitFor(d);
        QCOMPARE(d->labPodsumowanie->text(), QStringLiteral("2 nowych, 0 do zmiany, 0 z błędami"));
        QTest::mouseClick(d->btnImportuj, Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(d.isNull(), kWait);
        idle();
        QCOMPARE(around->toasts.last(), QStringLiteral("Zaimportowano: 2 nowych, 0 zmienionych"));
        // Exactly one GB-2 card, so the card is made once for the import.
        QCOMPARE(server
                     ->scalar(QStringLiteral("SELECT count(*) FROM kwp WHERE id_inst = ? AND kod = 'GB-2'"),
                              {inst})
                     .toInt(),
                 1);
        // Both positions land on column 1; ordering by ns makes the concatenation stable.
        QCOMPARE(server
                     ->scalar(QStringLiteral(
                                  "SELECT group_concat(ns) FROM (SELECT ns FROM lwp WHERE id_inst = ? AND "
                                  "id_rsr = 1 ORDER BY ns)"),
                              {inst})
                     .toString(),
                 QStringLiteral("SN-1,SN-2"));
    }

    // A large file's check shows its progress and stops at "Anuluj": nothing is offered for import.
    void aLargeFilesCheckCanBeStopped() {
        signIn();
        openRegister();
        // 40000 rows make the check long enough that the progress bar is already visible right
        // after otworzPlik. arg(i, 5, 10, '0') pads the number, so i = 7 gives
        // "00007-2026;Łódź;Piotrkowska 7".
        QByteArray bytes = "Nr;Miasto;Ulica\n";
        for (int i = 1; i <= 40000; ++i)
            bytes += QStringLiteral("%1-2026;Łódź;Piotrkowska %2\n")
                         .arg(i, 5, 10, QLatin1Char('0'))
                         .arg(i)
                         .toUtf8();
        const QString path = file(QStringLiteral("duzy.csv"), bytes);
        // Opened by hand rather than through preview(), which would wait for the check to finish.
        frmRejestr->acImport->trigger();
        QPointer<ImportDialog> d = frmRejestr->findChild<ImportDialog*>();
        QVERIFY(d);
        d->otworzPlik(path);
        QVERIFY(d->pbPostep->isVisible());
        QVERIFY(d->btnAnuluj->isEnabled());
        QTest::mouseClick(d->btnAnuluj, Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(!d->zadania()->busy(), kWait);
        // A cancelled check yields no result, so the dialog is not ready and the model stays
        // empty.
        QVERIFY(!d->gotowy());
        QVERIFY(!d->pbPostep->isVisible());
        QVERIFY(!d->btnImportuj->isEnabled());
        QCOMPARE(d->podglad()->rowCount(), 0);
        // Nothing reached the server's ImportRejestru.
        QCOMPARE(server->requests(QStringLiteral("ImportRejestru")), 0);
    }

    // "Eksport" of the register (with its columns' equipment), the events and the catalogue: the
    // lists as shown, written as workbooks a real reader opens, and the events as CSV.
    void exportsReadBackInARealReader() {
        signIn();
        addColumn(1, QStringLiteral("00001-2026"), QStringLiteral("Łódź"), QStringLiteral("Piotrkowska 1"));
        addColumn(2, QStringLiteral("00002-2026"), QStringLiteral("Kraków"), QStringLiteral("Długa 1"));
        server->exec(
            QStringLiteral("INSERT INTO kwp (id_inst, id_kwp, nazwa, kod, id_jm) VALUES (?, 1, 'Oprawa LED', "
                           "'OL-40', 1)"),
            {inst});
        for (int rsr : {1, 2})
            server->exec(QStringLiteral(
                             "INSERT INTO lwp (id_inst, id_lwp, id_kwp, id_rsr, ilosc, ns) VALUES (?, ?, 1, "
                             "?, 2, 'SN-%1')")
                             .arg(rsr),
                         {inst, rsr, rsr});
        server->exec(
            QStringLiteral("INSERT INTO rzd (id_inst, id_rzd, id_rsr, id_lzd, nazwa, dataoper) VALUES (?, 7, "
                           "1, 2, 'Mycie; szyby', '2026-01-02')"),
            {inst});
        QString proposed, path;
        // Replaces the save-file dialog: it records the proposed name and returns whatever `path`
        // holds at the moment. `path` is therefore reassigned before each export.
        ui::setSaveFileSink([&](const QString& proposal) {
            proposed = proposal;
            return path;
        });
        // A read error is only logged. The comparison that follows then fails and shows the lines
        // actually read.
        auto read = [](const QString& file) {
            QString error;
            const QStringList lines = exchange::testfiles::readXlsx(file, &error);
            if (!error.isEmpty()) qWarning("%s", qPrintable(error));
            return lines;
        };

        openRegister();
        // "lodz" without Polish letters still finds Łódź, leaving one listed column. The export
        // writes only the listed rows.
        test::typeText(frmRejestr->form().edSearch, QStringLiteral("lodz"));
        QTRY_COMPARE_WITH_TIMEOUT(frmRejestr->listaRejestru()->table()->recordCount(), 1, kWait);
        // Given without an extension; the toast and the file read back show ".xlsx" added.
        path = QDir(around->work.path()).filePath(QStringLiteral("rejestr"));
        QVERIFY(frmRejestr->acEksportXlsx->isEnabled());
        frmRejestr->acEksportXlsx->trigger();
        idle();
        QVERIFY2(proposed.endsWith(QStringLiteral(".xlsx")), qPrintable(proposed));
        QCOMPARE(around->toasts.last(),
                 QStringLiteral("Zapisano 1 słup z wyposażeniem do pliku %1.xlsx").arg(path));
        // Only the listed column, and only its equipment.
        QCOMPARE(read(path + QStringLiteral(".xlsx")),
                 QStringList(
                     {"# Rejestr A2 True",
                      "Numer identyfikacyjny|Miejscowość|Ulica|Typ|Zasilanie|GPS North|GPS East|Data montażu|"
                      "Kartoteka nieaktywna|Uwagi|Klucz",
                      "00001-2026|Łódź|Piotrkowska 1|Walec|||||||N1", "# Wyposażenie A2 True",
                      "Numer identyfikacyjny|Kartoteka|Kod|Ilość|JM|Numer S/N|Uwagi",
                      "00001-2026|Oprawa LED|OL-40|N2|szt|SN-1|"}));

        // The returned widget is what drive->idle waits on for this screen.
        QWidget* events = drive->open(QStringLiteral("acZdarzenia"));
        QVERIFY(frmZdarzenia);
        path = QDir(around->work.path()).filePath(QStringLiteral("zdarzenia.csv"));
        frmZdarzenia->acEksport->trigger();
        drive->idle(events);
        QFile csv(path);
        QVERIFY(csv.open(QIODevice::ReadOnly));
        const QByteArray bytes = csv.readAll();
        // The CSV starts with a UTF-8 BOM. A name containing the semicolon separator is quoted.
        QVERIFY(bytes.startsWith("\xEF\xBB\xBF"));
        QCOMPARE(QString::fromUtf8(bytes),
                 QStringLiteral("Data;Zdarzenie;Nazwa;Numer identyfikacyjny;Miejscowość;Ulica;Uwagi;Klucz\r\n"
                                "2026-01-02;Przegląd;\"Mycie; szyby\";00001-2026;Łódź;Piotrkowska 1;;7\r\n"));
        path = QDir(around->work.path()).filePath(QStringLiteral("zdarzenia.xlsx"));
        frmZdarzenia->acEksportXlsx->trigger();
        drive->idle(events);
        QCOMPARE(read(path),
                 QStringList({"# Zdarzenia A2 True",
                              "Data|Zdarzenie|Nazwa|Numer identyfikacyjny|Miejscowość|Ulica|Uwagi|Klucz",
                              "D2026-01-02|Przegląd|Mycie; szyby|00001-2026|Łódź|Piotrkowska 1||N7"}));
        frmZdarzenia->close();

        QWidget* catalogue = drive->open(QStringLiteral("acPodzespoly"));
        QVERIFY(frmPodzespoly);
        path = QDir(around->work.path()).filePath(QStringLiteral("katalog.xlsx"));
        frmPodzespoly->acEksportXlsx->trigger();
        drive->idle(catalogue);
        QCOMPARE(read(path),
                 QStringList({"# Katalog A2 True", "Nazwa|Kod|JM|Kartoteka nieaktywna|Uwagi|Klucz",
                              "Oprawa LED|OL-40|szt|||N1"}));
        // The catalogue's toast names only the file, unlike the register's, which counts columns.
        QCOMPARE(around->toasts.last(), QStringLiteral("Zapisano do pliku %1").arg(path));
        frmPodzespoly->close();
    }

    // Only the owner and administrators bring data in.
    void onlyOwnerAndAdministratorsImport_data() {
        // grupa 0 to 3 as the driver signs in: owner, administrator, user, guest.
        QTest::addColumn<int>("grupa");
        QTest::addColumn<bool>("may");
        QTest::newRow("owner") << 0 << true;
        QTest::newRow("administrator") << 1 << true;
        QTest::newRow("user") << 2 << false;
        QTest::newRow("guest") << 3 << false;
    }
    void onlyOwnerAndAdministratorsImport() {
        QFETCH(int, grupa);
        QFETCH(bool, may);
        signIn(grupa);
        openRegister();
        // Only the rights decide whether the action is enabled; no file is involved.
        QCOMPARE(frmRejestr->acImport->isEnabled(), may);
    }
};

QTEST_MAIN(DialogTest)
#include "dialog_test.moc"
