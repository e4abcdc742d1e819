// The events screen against a real vexil-server, signed in through the main window: adding from
// the log of all columns through the column picker, the preselected type and the name that follows
// it while adding only, the checks of a save (name, date, type), a refused save keeping the input,
// the edit page opening only with its event, a type gone from the list kept, the screen turning to
// another column, a failed load, a refresh ending during a save, row actions without a row, deleting,
// searching, the report print-out read back, attachments, and access levels. The model's helpers, the search
// rows and the print-out bytes first, on their own.
#include "dataset/convert.h"
#include "dataset/errors.h"
#include "mobile/attachments/FMListaPic.h"
#include "mobile/binding/TableModel.h"
#include "mobile/core/FNTabela.h"
#include "mobile/core/RestConnection.h"
#include "mobile/events/FMZdarzenia.h"
#include "mobile/platform/FormTasks.h"
#include "mobile/platform/InputMarker.h"
#include "mobile/platform/OpenPDF.h"
#include "mobile/platform/Toast.h"
#include "mobile/server/ClientClassesUnit1.h"
#include "mobile/server/ClientModuleUnit1.h"
#include "mobile/start/FMStart.h"
#include "mobile/start/tests/ScreenDriver.h"
#include "ui_FMZdarzenia.h"

#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QPainter>
#include <QPdfDocument>
#include <QPdfSelection>
#include <QPdfView>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

using namespace vx;
using test::ScreenDriver;

namespace {

QString documents() {
    return QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
}

QStringList reports() {
    return QDir(documents()).entryList({QStringLiteral("FR*.pdf")}, QDir::Files);
}

// A row of the events list as the server would send it (a column and a type of its own).
void eventRow(MemTable& t, int id, const QString& nazwa, const QString& uwagi, const QDate& dzien,
              const QString& typ, const QString& numer, const QString& miasto, const QString& ulica) {
    auto v = [](const QString& s) { return s.isEmpty() ? QVariant() : QVariant(s); };
    t.appendRecord({1, id, id, id, v(nazwa), v(uwagi), QVariant(),
                    dzien.isValid() ? QVariant(dzien) : QVariant(), v(typ), v(numer), v(miasto), v(ulica)});
}

} // namespace

class EventsTest : public QObject {
    Q_OBJECT

    std::unique_ptr<ScreenDriver> d;

    void column(int id, const QString& numer, const QString& miasto, const QString& ulica) {
        d->server().exec(QStringLiteral("INSERT INTO rsr (id_inst, id_rsr, numerid, miejscowosc, ulica) "
                                        "VALUES (?, ?, ?, ?, ?)"),
                         {d->tenant(), id, numer, miasto, ulica});
    }
    // Keys from 101 up: the server's own counter hands out the small ones.
    void addEvent(int id, int idRsr, const QString& nazwa, const QString& dzien, int idLzd = 2) {
        d->server().exec(QStringLiteral("INSERT INTO rzd (id_inst, id_rzd, id_rsr, id_lzd, nazwa, dataoper) "
                                        "VALUES (?, ?, ?, ?, ?, ?)"),
                         {d->tenant(), id, idRsr, idLzd, nazwa, dzien});
    }
    QVariant rzd(const char* column, int idRzd) { return d->stored(QStringLiteral("rzd"), column, idRzd); }
    // Events the server shows: a deleted one stays in its table, in the trash.
    int count(const QString& where = QStringLiteral("1 = 1")) {
        return d->live(QStringLiteral("rzd"), where);
    }
    // The last event the program added (the tests' own keys start at 101).
    int newest() {
        return d->server().scalar(QStringLiteral("SELECT MAX(id_rzd) FROM rzd WHERE id_rzd < 100")).toInt();
    }

    // Through the main window's "Zdarzenia": the events of all columns.
    TfrmZdarzenia* openAll() {
        d->open(QStringLiteral("acZdarzenia"));
        return frmZdarzenia;
    }
    TfrmZdarzenia* open(int idRsr) {
        d->open([idRsr] { PokazZdarzenia(test::kontekst(idRsr)); });
        return frmZdarzenia;
    }
    // The owner signs in and starts a new event on the one column there is (no column picker).
    TfrmZdarzenia* addingOnOneColumn(const QString& owner) {
        d->signIn(owner);
        column(5, QStringLiteral("S-5"), QStringLiteral("Gdańsk"), QStringLiteral("Długa"));
        TfrmZdarzenia* f = open(5);
        d->trigger(f->acDodaj);
        d->idle(f);
        return f;
    }
    static QWidget* page(TfrmZdarzenia* f) { return f->form().tcZdarzenia->currentWidget(); }

private slots:
    void initTestCase() {
        TOpenPDF::setSystemOpener([](const QUrl&) { return true; });
    }

    void init() {
        d = std::make_unique<ScreenDriver>();
        QDir(documents()).removeRecursively();
    }

    void cleanup() {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (qobject_cast<TfrmDokument*>(w)) w->close();
        QVERIFY(test::closeScreen(frmListaPic));
        QVERIFY(test::closeScreen(frmZdarzenia));
        d.reset();
    }

    // --- on their own -----------------------------------------------------------------------

    void indexOnTheList_data() {
        QTest::addColumn<QString>("lista");
        QTest::addColumn<QString>("tekst");
        QTest::addColumn<int>("indeks");
        QTest::newRow("blanks around the line") << "Montaż\n  Przegląd \nNaprawa"
                                                << "Przegląd" << 1;
        QTest::newRow("blanks around the text") << "Montaż\nPrzegląd"
                                                << " Montaż\t" << 0;
        QTest::newRow("other letter case") << "Montaż\n  Przegląd "
                                           << "przegląd" << -1;
        QTest::newRow("first of two equal") << "Awaria\nAwaria"
                                            << "Awaria" << 0;
        QTest::newRow("empty list") << ""
                                    << "Montaż" << -1;
        QTest::newRow("absent") << "Montaż\nNaprawa"
                                << "Demontaż" << -1;
        QTest::newRow("lines ended by CR LF") << "Montaż\r\nPrzegląd\r\n"
                                              << "Przegląd" << 1;
    }
    void indexOnTheList() {
        QFETCH(QString, lista);
        QFETCH(QString, tekst);
        QFETCH(int, indeks);
        QCOMPARE(TMZdarzenia(nullptr).IndeksNaLiscie(lista, tekst), indeks);
    }

    // The row test of the events search over three events (the column picker searches with the
    // register's own test, tried on the screen below).
    void searchRows_data() {
        QTest::addColumn<QString>("szukany");
        QTest::addColumn<QList<int>>("znalezione");
        QTest::newRow("empty shows all") << "" << QList<int>{1, 2, 3};
        QTest::newRow("name, Polish case") << "W ŁODZI" << QList<int>{1};
        // Case and diacritics are folded: "Łodzi" in a name is found as well.
        QTest::newRow("town, Polish case") << "ŁÓDŹ" << QList<int>{1, 3};
        QTest::newRow("town without diacritics") << "lodz" << QList<int>{1, 3};
        QTest::newRow("remarks without diacritics") << "SLUP" << QList<int>{2};
        QTest::newRow("remarks") << "pochylony" << QList<int>{2};
        QTest::newRow("type through the detail") << "awaria" << QList<int>{2};
        QTest::newRow("date and type together") << "7.03.2025-przegl" << QList<int>{1};
        QTest::newRow("column number") << "s-42" << QList<int>{3};
        QTest::newRow("street") << "piotrkowska" << QList<int>{1, 2};
        QTest::newRow("nothing") << "xyz" << QList<int>{};
    }
    void searchRows() {
        QFETCH(QString, szukany);
        QFETCH(QList<int>, znalezione);
        MemTable t;
        t.setFieldDefs(layoutZdarzenia());
        t.open();
        eventRow(t, 1, QStringLiteral("Przegląd w Łodzi"), {}, QDate(2025, 3, 7), QStringLiteral("Przegląd"),
                 QStringLiteral("S-1"), QStringLiteral("Warszawa"), QStringLiteral("Piotrkowska 1"));
        eventRow(t, 2, QStringLiteral("Zgłoszenie"), QStringLiteral("Słup pochylony"), QDate(2025, 3, 8),
                 QStringLiteral("Awaria"), QStringLiteral("S-2"), QStringLiteral("Gdańsk"),
                 QStringLiteral("Piotrkowska 2"));
        eventRow(t, 3, QStringLiteral("Mycie"), {}, {}, {}, QStringLiteral("S-42"), QStringLiteral("Łódź"),
                 {});
        t.setFilter(szukanie::zdarzenia(t, QLocale::system().toLower(szukany)));
        t.setFiltered(true);
        QList<int> found;
        for (int r = 0; r < t.recordCount(); ++r)
            found << t.record(r).asInteger(u"ID_RZD");
        QCOMPARE(found, znalezione);
    }

    // --- the model against the server --------------------------------------------------------

    void modelReadsAndWrites() {
        d->signIn(QStringLiteral("model@firma.pl"));
        column(7, QStringLiteral("S-7"), QStringLiteral("Łódź"), QStringLiteral("Długa"));
        IMZdarzeniaPtr m = TMZdarzenia::Create(ClientModule1->ServerMethodsClient());
        TPolaRZD pola;
        pola.NAZWA = QStringLiteral("stare");
        m->WczytajRZD(0, pola);
        QCOMPARE(pola.NAZWA, QString());
        QCOMPARE(pola.ID_INST, 0);
        m->CzyscPolaRZD(pola);
        QCOMPARE(pola.ID_INST, d->tenant());
        QCOMPARE(pola.ID_RZD + pola.ID_RSR + pola.ID_LZD + pola.ID_TUH, 0);
        QCOMPARE(pola.DATAOPER, 0.0);

        QCOMPARE(m->NazwaLZD(2), QStringLiteral("Przegląd"));
        QCOMPARE(m->NazwaLZD(999), QString());
        QCOMPARE(m->IdLZD(QStringLiteral("Naprawa")), 3);
        QCOMPARE(m->IdLZD(QStringLiteral("Nie ma takiego")), 0);
        QString lista;
        m->PobierzListeLZD(lista);
        QCOMPARE(m->IndeksNaLiscie(lista, QStringLiteral("Przegląd")), 1);

        // A new event: a fresh key written back; empty texts stored as NULL.
        pola.ID_RSR = 7;
        pola.ID_LZD = 3;
        pola.DATAOPER = toDateTime(QDate(2025, 3, 7));
        const int id = m->ZapiszRZD(TOper::opAppend, pola);
        QVERIFY(id > 0);
        QCOMPARE(pola.ID_RZD, id);
        QVERIFY(rzd("nazwa", id).isNull() && rzd("uwagi", id).isNull());
        QCOMPARE(rzd("id_rsr", id).toInt(), 7);
        QCOMPARE(rzd("dataoper", id).toDate(), QDate(2025, 3, 7));

        // Edited: read back, changed, written as one row.
        TPolaRZD edytowane;
        m->WczytajRZD(id, edytowane);
        QCOMPARE(edytowane.ID_LZD, 3);
        edytowane.NAZWA = QStringLiteral("Wymiana żarówki");
        QCOMPARE(m->ZapiszRZD(TOper::opEdit, edytowane), id);
        QCOMPARE(rzd("nazwa", id).toString(), QStringLiteral("Wymiana żarówki"));
        QCOMPARE(count(), 1);

        // A type key 0 is never sent.
        TPolaRZD bezTypu = edytowane;
        bezTypu.ID_LZD = 0;
        QVERIFY_THROWS_EXCEPTION(Error, m->ZapiszRZD(TOper::opEdit, bezTypu));
        QCOMPARE(rzd("id_lzd", id).toInt(), 3);

        // No report for an event that is not there: the message, no bytes, no file.
        QByteArray dane = "stale";
        try {
            m->PobierzRaportRZD(d->tenant(), 9999, dane);
            QFAIL("no error");
        } catch (const Error& e) {
            QCOMPARE(e.message(), kBrakRaportu);
        }
        QVERIFY(dane.isEmpty());
        QCOMPARE(reports(), QStringList());
    }

    // --- the screen -----------------------------------------------------------------------------

    // From the log of all columns: the picker first, then the event saved for the picked column
    // with the preselected type, the name following the type while adding only.
    void addThroughTheColumnPicker() {
        d->signIn(QStringLiteral("dodawanie@firma.pl"));
        column(12, QStringLiteral("A-1"), QStringLiteral("Łódź"), QStringLiteral("Długa 5"));
        column(3, QStringLiteral("S-12"), QStringLiteral("Łódź"), QStringLiteral("Polna"));
        column(120, QStringLiteral("B-7"), QStringLiteral("Kraków"), QStringLiteral("Szkolna"));
        addEvent(101, 3, QStringLiteral("Mycie słupa"), QStringLiteral("2025-03-07"), 6);
        TfrmZdarzenia* f = openAll();
        QVERIFY(f && f->isVisible());
        Ui::TfrmZdarzenia& u = f->form();
        QCOMPARE(f->DetailLabel->text(), QStringLiteral("Zdarzenia"));
        QCOMPARE(f->IdRsr(), 0);
        QCOMPARE(d->shown(f->listModel()),
                 (QStringList{QStringLiteral("#7.03.2025"), QStringLiteral("Mycie słupa")}));
        QCOMPARE(f->listModel()->index(1).data(ui::DetailRole).toString(),
                 QStringLiteral("S-12; Łódź;Polna"));

        d->trigger(f->acDodaj);
        d->idle(f);
        QCOMPARE(page(f), u.tiLRejestr);
        QCOMPARE(d->shown(f->pickerModel()),
                 (QStringList{"#S-12", "Łódź; Polna", "#A-1", "Łódź; Długa 5", "#B-7", "Kraków; Szkolna"}));
        // "#key" finds exactly that column, the same digits every column holding them.
        d->search(u.edSearchLR, QStringLiteral("#12"));
        QCOMPARE(d->rows(f->pickerModel()).size(), 3); // the whole list while typing
        QTRY_COMPARE_WITH_TIMEOUT(d->rows(f->pickerModel()), QStringList{QStringLiteral("Łódź; Długa 5")},
                                  5000);
        d->search(u.edSearchLR, QStringLiteral("12"));
        QTRY_COMPARE_WITH_TIMEOUT(d->rows(f->pickerModel()), QStringList{QStringLiteral("Łódź; Polna")},
                                  5000);
        d->search(u.edSearchLR, QStringLiteral("#120"));
        QTRY_COMPARE_WITH_TIMEOUT(d->rows(f->pickerModel()), QStringList{QStringLiteral("Kraków; Szkolna")},
                                  5000);
        QTest::keyClick(u.lvLRejestr, Qt::Key_Return);
        d->idle(f);

        QCOMPARE(page(f), u.tiEdycja);
        QCOMPARE(u.lbiNaglowek->text(), QStringLiteral("Nowe zdarzenie"));
        QCOMPARE(u.lbiSlup->text(), QStringLiteral("Słup: B-7, Kraków; Szkolna")); // the one picked
        QCOMPARE(f->Oper(), TOper::opAppend);
        QCOMPARE(u.cbETypZdarzenia->currentText(), QStringLiteral("Przegląd")); // key 2
        QCOMPARE(u.edENazwa->text(), QStringLiteral("Zdarzenie: Przegląd"));
        QCOMPARE(u.deEDataOper->date(), QDate::currentDate());
        u.cbETypZdarzenia->setCurrentIndex(u.cbETypZdarzenia->findText(QStringLiteral("Naprawa")));
        QCOMPARE(u.edENazwa->text(), QStringLiteral("Zdarzenie: Naprawa"));

        // A name of blanks only is refused and marked; nothing is sent.
        u.edENazwa->setText(QStringLiteral("   "));
        d->trigger(f->acEdOK);
        QCOMPARE(d->env().toasts, QStringList{QStringLiteral("Wymagane pole \"Nazwa\"")});
        QVERIFY(ui::markerOf(f, u.edENazwa));
        QCOMPARE(count(), 1);
        d->env().toasts.clear();

        u.edENazwa->clear();
        test::typeText(u.edENazwa, QStringLiteral("Naprawa oprawy – żółta"));
        u.meEUwagi->setPlainText(QStringLiteral("Wymieniono zasilacz."));
        QTest::keyClick(u.edENazwa, Qt::Key_Return); // Enter saves
        d->idle(f);
        QVERIFY2(d->env().toasts.isEmpty(), qPrintable(d->env().toasts.join(u"|")));
        QCOMPARE(page(f), u.tiLIsta);
        const int id = newest();
        QCOMPARE(rzd("id_rsr", id).toInt(), 120);
        QCOMPARE(rzd("id_lzd", id).toInt(), 3);
        QCOMPARE(rzd("nazwa", id).toString(), QStringLiteral("Naprawa oprawy – żółta"));
        QCOMPARE(rzd("uwagi", id).toString(), QStringLiteral("Wymieniono zasilacz.\r\n")); // line by line
        QCOMPARE(rzd("dataoper", id).toDate(), QDate::currentDate());
        QVERIFY(rzd("id_tuh", id).isNull() || rzd("id_tuh", id).toInt() == 0);
        // The list still shows every column, the new event current.
        QCOMPARE(f->IdRsr(), 0);
        QCOMPARE(d->rows(f->listModel()),
                 (QStringList{QStringLiteral("Naprawa oprawy – żółta"), QStringLiteral("Mycie słupa")}));
        QCOMPARE(f->mtZdarzenia().current().asInteger(u"ID_RZD"), id);

        // Editing: changing the type leaves the name alone.
        d->trigger(f->acEdycja);
        d->idle(f);
        QCOMPARE(u.lbiNaglowek->text(), QStringLiteral("Edycja zdarzenia"));
        QCOMPARE(u.cbETypZdarzenia->currentText(), QStringLiteral("Naprawa"));
        QCOMPARE(u.lbiSlup->text(), QStringLiteral("Słup: B-7, Kraków; Szkolna"));
        u.cbETypZdarzenia->setCurrentIndex(u.cbETypZdarzenia->findText(QStringLiteral("Awaria")));
        QCOMPARE(u.edENazwa->text(), QStringLiteral("Naprawa oprawy – żółta"));
        u.cbETypZdarzenia->setFocus();
        QTest::keyClick(u.cbETypZdarzenia, Qt::Key_Return); // Enter in the closed box saves too
        d->idle(f);
        QCOMPARE(rzd("id_lzd", id).toInt(), 4);
        QCOMPARE(count(), 2);
    }

    // A save the server refuses keeps the edit page and the input; the retry stores one event under
    // the key the first attempt was given (had that attempt reached the server with its answer
    // lost, the retry could not add a second event), and a new event starts without a key. A save
    // without a date is refused before anything is sent.
    void refusedSaveAndMissingDate() {
        TfrmZdarzenia* f = addingOnOneColumn(QStringLiteral("odmowa@firma.pl"));
        Ui::TfrmZdarzenia& u = f->form();
        QCOMPARE(page(f), u.tiEdycja); // one column: no picker
        QCOMPARE(f->PolaRZD().ID_RZD, 0);
        u.edENazwa->setText(QStringLiteral("Przegląd roczny"));
        u.deEDataOper->setDate(u.deEDataOper->minimumDate()); // no date
        d->trigger(f->acEdOK);
        QCOMPARE(d->env().toasts, QStringList{QStringLiteral("Wymagane pole \"Data zdarzenia\"")});
        QVERIFY(ui::markerOf(f, u.deEDataOper));
        d->env().toasts.clear();
        u.deEDataOper->setDate(QDate(2025, 6, 30));

        const int keys = d->server().requests(QStringLiteral("GetNewId"));
        // The server refuses another tenant's record.
        d->asAnotherTenant([&] {
            d->trigger(f->acEdOK);
            d->idle(f);
        });
        QCOMPARE(d->env().toasts.size(), 1);
        QCOMPARE(page(f), u.tiEdycja);
        QCOMPARE(u.edENazwa->text(), QStringLiteral("Przegląd roczny"));
        QCOMPARE(u.deEDataOper->date(), QDate(2025, 6, 30));
        QVERIFY(f->acEdOK->isEnabled());
        QVERIFY(!ui::markerOf(f, u.deEDataOper));
        QCOMPARE(count(), 0);
        const int klucz = f->PolaRZD().ID_RZD;
        QVERIFY(klucz > 0);
        d->env().toasts.clear();
        d->trigger(f->acEdOK);
        d->idle(f);
        QVERIFY2(d->env().toasts.isEmpty(), qPrintable(d->env().toasts.join(u"|")));
        QCOMPARE(count(), 1);
        QCOMPARE(newest(), klucz);
        QCOMPARE(d->server().requests(QStringLiteral("GetNewId")), keys + 1);
        QCOMPARE(rzd("dataoper", newest()).toDate(), QDate(2025, 6, 30));

        // Refused again, then given up: the next new event gets a key of its own.
        d->trigger(f->acDodaj);
        d->idle(f);
        d->asAnotherTenant([&] {
            d->trigger(f->acEdOK);
            d->idle(f);
        });
        QVERIFY(f->PolaRZD().ID_RZD > klucz);
        d->trigger(f->acEdAnuluj);
        d->trigger(f->acDodaj);
        d->idle(f);
        QCOMPARE(page(f), u.tiEdycja);
        QCOMPARE(f->PolaRZD().ID_RZD, 0);
        d->trigger(f->acEdOK);
        d->idle(f);
        QCOMPARE(count(), 2);
        QVERIFY(newest() > klucz);
    }

    // On a new event the name follows the type until the user types one; then it stays through
    // type changes (an emptied name follows again). The date typed whole over the selection is
    // taken whole, and both reach the server.
    void typedNameAndDateAreKept() {
        TfrmZdarzenia* f = addingOnOneColumn(QStringLiteral("nazwa@firma.pl"));
        Ui::TfrmZdarzenia& u = f->form();
        QVERIFY(u.cbETypZdarzenia->count() >= 3);
        u.cbETypZdarzenia->setCurrentIndex(1);
        QCOMPARE(u.edENazwa->text(), QStringLiteral("Zdarzenie: ") + u.cbETypZdarzenia->itemText(1));
        u.edENazwa->selectAll();
        test::typeText(u.edENazwa, QStringLiteral("Wymiana oprawy"));
        u.cbETypZdarzenia->setCurrentIndex(2);
        QCOMPARE(u.edENazwa->text(), QStringLiteral("Wymiana oprawy"));
        u.deEDataOper->setDate(QDate(2025, 6, 15));
        u.deEDataOper->setFocus();
        u.deEDataOper->selectAll();
        QTest::keyClicks(u.deEDataOper, QStringLiteral("20.05.2023"));
        QCOMPARE(u.deEDataOper->date(), QDate(2023, 5, 20));
        d->trigger(f->acEdOK);
        d->idle(f);
        QVERIFY2(d->env().toasts.isEmpty(), qPrintable(d->env().toasts.join(u"|")));
        QCOMPARE(rzd("nazwa", newest()).toString(), QStringLiteral("Wymiana oprawy"));
        QCOMPARE(rzd("dataoper", newest()).toDate(), QDate(2023, 5, 20));

        d->trigger(f->acDodaj);
        d->idle(f);
        test::typeText(u.edENazwa, QStringLiteral("x"));
        u.edENazwa->clear(); // emptied by the user: the type's name again
        u.cbETypZdarzenia->setCurrentIndex(u.cbETypZdarzenia->currentIndex() == 1 ? 2 : 1);
        QCOMPARE(u.edENazwa->text(), QStringLiteral("Zdarzenie: ") + u.cbETypZdarzenia->currentText());
    }

    // The edit page opens with its event or not at all; a type the picker does not list stays; no
    // type list, no save.
    void editPageAndTypes() {
        d->signIn(QStringLiteral("edycja@firma.pl"));
        column(1, QStringLiteral("S-1"), QStringLiteral("Opole"), QStringLiteral("Rynek"));
        addEvent(101, 1, QStringLiteral("Pierwsze"), QStringLiteral("2025-01-02"), 1);
        addEvent(102, 1, QStringLiteral("Drugie"), QStringLiteral("2025-01-03"), 3);
        TfrmZdarzenia* f = open(1);
        Ui::TfrmZdarzenia& u = f->form();
        d->select(f->form().lvZdarzenia, QStringLiteral("Pierwsze"));
        d->trigger(f->acView);
        QCOMPARE(page(f), u.tiView);
        QCOMPARE(u.lbVNazwa->text(), QStringLiteral("Pierwsze"));
        QCOMPARE(u.lbVTyp->text(), QStringLiteral("Montaż"));
        QCOMPARE(u.lbVData->text(), QStringLiteral("2.01.2025"));
        d->trigger(f->acEdycja);
        d->idle(f);
        QCOMPARE(u.edENazwa->text(), QStringLiteral("Pierwsze"));
        QTest::keyClick(f, Qt::Key_Escape); // back to the view page
        QCOMPARE(page(f), u.tiView);
        QTest::keyClick(f, Qt::Key_Escape);
        QCOMPARE(page(f), u.tiLIsta);

        // "Drugie" is gone behind the list's back: its load fails and the page stays.
        d->select(f->form().lvZdarzenia, QStringLiteral("Drugie"));
        d->trigger(f->acView);
        d->server().exec(QStringLiteral("DELETE FROM rzd WHERE id_rzd = 102"));
        d->trigger(f->acEdycja);
        d->idle(f);
        QCOMPARE(d->env().toasts, QStringList{QStringLiteral("Zdarzenie 102 już nie istnieje.")});
        QCOMPARE(page(f), u.tiView);
        QCOMPARE(f->Oper(), TOper::opNone);
        d->env().toasts.clear();

        // A type added after the picker was filled: editing keeps it unless another is picked.
        d->server().exec(QStringLiteral("INSERT INTO lzd (id_lzd, nazwa) VALUES (50, 'Oklejanie')"));
        addEvent(103, 1, QStringLiteral("Nowy plakat"), QStringLiteral("2025-01-04"), 50);
        d->trigger(f->acOdswiez);
        d->idle(f);
        d->select(f->form().lvZdarzenia, QStringLiteral("Nowy plakat"));
        d->trigger(f->acEdycja);
        d->idle(f);
        QCOMPARE(u.cbETypZdarzenia->currentIndex(), -1);
        u.meEUwagi->setPlainText(QStringLiteral("Plakat wymieniony"));
        d->trigger(f->acEdOK);
        d->idle(f);
        QVERIFY2(d->env().toasts.isEmpty(), qPrintable(d->env().toasts.join(u"|")));
        QCOMPARE(rzd("id_lzd", 103).toInt(), 50);
        QCOMPARE(rzd("uwagi", 103).toString(), QStringLiteral("Plakat wymieniony\r\n"));

        // Without a type list nothing can be saved (and no key 0 reaches the server).
        f->close();
        QTRY_VERIFY(!frmZdarzenia);
        d->server().exec(QStringLiteral("DELETE FROM rzd"));
        d->server().exec(QStringLiteral("DELETE FROM lzd"));
        f = open(1);
        d->trigger(f->acDodaj);
        d->idle(f);
        QCOMPARE(f->form().cbETypZdarzenia->count(), 0);
        f->form().edENazwa->setText(QStringLiteral("Bez typu"));
        d->trigger(f->acEdOK);
        d->idle(f);
        QCOMPARE(d->env().toasts,
                 QStringList{QStringLiteral("Brak listy typów zdarzeń: nie można zapisać zdarzenia.")});
        QCOMPARE(page(f), f->form().tiEdycja);
        QCOMPARE(count(), 0);
    }

    // Opened again for another column the screen lists that column's events, asking before it
    // leaves an edit page; what is added then belongs to the new column.
    void reopenedForAnotherColumn() {
        d->signIn(QStringLiteral("kolumny@firma.pl"));
        column(1, QStringLiteral("S-1"), QStringLiteral("Opole"), QStringLiteral("Rynek"));
        column(2, QStringLiteral("S-2"), QStringLiteral("Nysa"), QStringLiteral("Polna"));
        addEvent(101, 1, QStringLiteral("Na pierwszym"), QStringLiteral("2025-01-02"));
        addEvent(102, 2, QStringLiteral("Na drugim"), QStringLiteral("2025-01-03"));
        TfrmZdarzenia* f = open(1);
        Ui::TfrmZdarzenia& u = f->form();
        QCOMPARE(d->rows(f->listModel()), QStringList{QStringLiteral("Na pierwszym")});
        QCOMPARE(open(2), f);
        QCOMPARE(f->IdRsr(), 2);
        QCOMPARE(d->rows(f->listModel()), QStringList{QStringLiteral("Na drugim")});

        d->trigger(f->acDodaj);
        d->idle(f);
        QCOMPARE(page(f), u.tiEdycja);
        d->env().answer = false;
        QCOMPARE(open(1), f);
        QCOMPARE(d->env().questions.size(), 1);
        QCOMPARE(d->env().destructive, d->env().questions); // discarding the edit is destructive
        QCOMPARE(f->IdRsr(), 2);
        QCOMPARE(page(f), u.tiEdycja);
        d->env().answer = true;
        QCOMPARE(open(1), f);
        QCOMPARE(f->IdRsr(), 1);
        QCOMPARE(page(f), u.tiLIsta);
        QCOMPARE(d->rows(f->listModel()), QStringList{QStringLiteral("Na pierwszym")});
        d->trigger(f->acDodaj);
        d->idle(f);
        d->trigger(f->acEdOK);
        d->idle(f);
        QCOMPARE(rzd("id_rsr", newest()).toInt(), 1);
        QCOMPARE(d->rows(f->listModel()).size(), 2);

        // Back to all columns: every event.
        QCOMPARE(open(0), f);
        QCOMPARE(d->rows(f->listModel()).size(), 3);

        // Closed while a load runs: nothing arrives, nothing breaks.
        f->acOdswiez->trigger();
        QPointer<TfrmZdarzenia> gone = f;
        f->close();
        QTRY_VERIFY(gone.isNull());
    }

    // A load the server cannot answer keeps the events the list showed, unless they are another
    // column's than the one the screen turned to.
    void aFailedLoadKeepsOnlyTheColumnsEvents_data() {
        QTest::addColumn<int>("nastepny"); // the column shown after the server went
        QTest::addColumn<QStringList>("zostaje");
        QTest::newRow("the same column refreshed") << 1 << QStringList{QStringLiteral("Na pierwszym")};
        QTest::newRow("another column") << 2 << QStringList();
    }
    void aFailedLoadKeepsOnlyTheColumnsEvents() {
        QFETCH(int, nastepny);
        QFETCH(QStringList, zostaje);
        d->signIn(QStringLiteral("awaria@firma.pl"));
        column(1, QStringLiteral("S-1"), QStringLiteral("Opole"), QStringLiteral("Rynek"));
        column(2, QStringLiteral("S-2"), QStringLiteral("Nysa"), QStringLiteral("Polna"));
        addEvent(101, 1, QStringLiteral("Na pierwszym"), QStringLiteral("2025-01-02"));
        addEvent(102, 2, QStringLiteral("Na drugim"), QStringLiteral("2025-01-03"));
        TfrmZdarzenia* f = open(1);
        QCOMPARE(d->rows(f->listModel()), QStringList{QStringLiteral("Na pierwszym")});

        int exitCode = -1;
        d->server().terminate(&exitCode);
        if (nastepny == f->IdRsr()) {
            d->trigger(f->acOdswiez);
            d->idle(f);
        } else {
            QCOMPARE(open(nastepny), f);
        }
        QCOMPARE(f->IdRsr(), nastepny);
        QCOMPARE(d->rows(f->listModel()), zostaje);
        QCOMPARE(f->acEdycja->isEnabled(), !zostaje.isEmpty());
        QVERIFY(!d->env().toasts.isEmpty());
        for (const QString& t : d->env().toasts)
            QVERIFY2(t.startsWith(kBrakPolaczenia), qPrintable(t));
    }

    // Opened on a new event (a scanned column's "Dodaj zdarzenie"): the new event belongs to that
    // column once its list is in; an edit the user keeps is not replaced.
    void openedOnANewEvent() {
        d->signIn(QStringLiteral("nowe@firma.pl"));
        column(1, QStringLiteral("S-1"), QStringLiteral("Opole"), QStringLiteral("Rynek"));
        column(2, QStringLiteral("S-2"), QStringLiteral("Nysa"), QStringLiteral("Polna"));
        addEvent(101, 1, QStringLiteral("Mycie"), QStringLiteral("2025-01-02"));
        PokazZdarzenia(test::kontekst(1, true));
        TfrmZdarzenia* f = frmZdarzenia;
        QVERIFY(f);
        QTRY_VERIFY_WITH_TIMEOUT(f->Oper() == TOper::opAppend, test::kScreenWait);
        QCOMPARE(page(f), f->form().tiEdycja);
        QCOMPARE(f->PolaRZD().ID_RSR, 1);
        QCOMPARE(d->rows(f->listModel()), QStringList{QStringLiteral("Mycie")});
        f->form().edENazwa->setText(QStringLiteral("Wymiana oprawy"));

        d->env().answer = false; // keep the edit
        PokazZdarzenia(test::kontekst(2, true));
        QCOMPARE(d->env().questions.size(), 1);
        ui::waitForTasks();                // every task ended and handed over: nothing more is coming
        QCoreApplication::processEvents(); // a new event would start on the next turn
        QCOMPARE(f->IdRsr(), 1);
        QCOMPARE(f->PolaRZD().ID_RSR, 1);
        QCOMPARE(f->form().edENazwa->text(), QStringLiteral("Wymiana oprawy"));
        d->env().answer = true;
    }

    // A guest (a role the server gives) opened on a new event is told why nothing opens.
    void guestOpenedOnANewEvent() {
        d->signIn(QStringLiteral("nowe@firma.pl"), 3);
        column(1, QStringLiteral("S-1"), QStringLiteral("Opole"), QStringLiteral("Rynek"));
        PokazZdarzenia(test::kontekst(1, true));
        TfrmZdarzenia* f = frmZdarzenia;
        QVERIFY(f);
        QTRY_COMPARE_WITH_TIMEOUT(d->env().toasts,
                                  QStringList{QStringLiteral("Brak uprawnień do dodawania zdarzeń.")},
                                  test::kScreenWait);
        QCOMPARE(f->Oper(), TOper::opNone);
        QCOMPARE(page(f), f->form().tiLIsta);
    }

    // A refresh that ends while a save still runs leaves "Zapisz" off until the save ends.
    void refreshEndingDuringASave() {
        d->signIn(QStringLiteral("zapis@firma.pl"));
        column(1, QStringLiteral("S-1"), QStringLiteral("Opole"), QStringLiteral("Rynek"));
        TfrmZdarzenia* f = open(1);
        QList<bool> zapiszPoOdswiezeniu;
        connect(f->zadania(), &ui::FormTasks::taskEnded, this, [&](ui::Praca kind) {
            if (kind == ui::Praca::Wczytywanie && f->zadania()->busy(ui::Praca::Zapis))
                zapiszPoOdswiezeniu << f->acEdOK->isEnabled();
        });
        // The load and the save take turns on the one connection in an order of the threads'
        // choosing: tried until a refresh has ended while its save still ran (bounded).
        int zapisy = 0;
        while (zapiszPoOdswiezeniu.isEmpty() && zapisy < 20) {
            d->trigger(f->acDodaj);
            d->idle(f);
            f->acOdswiez->trigger();
            QVERIFY(f->zadania()->busy(ui::Praca::Wczytywanie));
            d->trigger(f->acEdOK);
            QVERIFY(!f->acEdOK->isEnabled());
            d->idle(f);
            ++zapisy;
        }
        QVERIFY2(!zapiszPoOdswiezeniu.isEmpty(), "no refresh ended during a save");
        QCOMPARE(zapiszPoOdswiezeniu, QList<bool>(zapiszPoOdswiezeniu.size(), false));
        QCOMPARE(count(), zapisy);
    }

    // Row actions need a row; deleting asks first; the search waits a second after the last key.
    void rowsSearchAndDelete() {
        d->signIn(QStringLiteral("wiersze@firma.pl"));
        column(1, QStringLiteral("S-1"), QStringLiteral("Opole"), QStringLiteral("Rynek"));
        TfrmZdarzenia* f = open(1);
        Ui::TfrmZdarzenia& u = f->form();
        for (QAction* a : {f->acView, f->acEdycja, f->acUsun, f->acWdrRzd, f->acDok})
            QVERIFY2(!a->isEnabled(), qPrintable(a->objectName()));

        addEvent(101, 1, QStringLiteral("Mycie"), QStringLiteral("2025-01-02"));
        addEvent(102, 1, QStringLiteral("Awaria oświetlenia"), QStringLiteral("2025-01-02"), 4);
        QTest::keyClick(u.lvZdarzenia, Qt::Key_F5);
        d->idle(f);
        QCOMPARE(d->shown(f->listModel()),
                 (QStringList{QStringLiteral("#2.01.2025"), QStringLiteral("Awaria oświetlenia"),
                              QStringLiteral("Mycie")}));
        for (QAction* a : {f->acView, f->acEdycja, f->acUsun, f->acWdrRzd, f->acDok})
            QVERIFY2(a->isEnabled(), qPrintable(a->objectName()));

        d->search(u.edSearch, QStringLiteral("ŚWIETL"));
        QCOMPARE(d->rows(f->listModel()).size(), 2);
        QTRY_COMPARE_WITH_TIMEOUT(d->rows(f->listModel()), QStringList{QStringLiteral("Awaria oświetlenia")},
                                  5000);
        d->search(u.edSearch, QStringLiteral("brak"));
        QTRY_COMPARE_WITH_TIMEOUT(d->rows(f->listModel()), QStringList(), 5000);
        for (QAction* a : {f->acView, f->acEdycja, f->acUsun, f->acWdrRzd, f->acDok})
            QVERIFY2(!a->isEnabled(), qPrintable(a->objectName()));
        u.edSearch->clear();
        QCOMPARE(d->rows(f->listModel()).size(), 2);

        d->select(f->form().lvZdarzenia, QStringLiteral("Mycie"));
        d->env().answer = false;
        QTest::keyClick(u.lvZdarzenia, Qt::Key_Delete);
        d->idle(f);
        QCOMPARE(d->env().questions,
                 QStringList{
                     QStringLiteral("Czy usunąć zdarzenie \"Mycie\"?\nZdarzenie trafi do kosza na 30 dni.")});
        QCOMPARE(d->env().destructive, d->env().questions);
        QCOMPARE(count(), 2);
        d->env().answer = true;
        f->acUsun->trigger();
        d->idle(f);
        QCOMPARE(count(), 1);
        QCOMPARE(d->rows(f->listModel()), QStringList{QStringLiteral("Awaria oświetlenia")});

        // The attachments of the current event.
        d->trigger(f->acDok);
        QVERIFY(frmListaPic);
        d->idle(frmListaPic);
        QCOMPARE(frmListaPic->ID(), 102);
        QCOMPARE(frmListaPic->TypViewPic(), TTypViewPic::tvpZdarzenia);
    }

    // The report of an event with a picture: one request at a time, written as FR….pdf, opened in
    // the document window, its text read back with the Polish letters; a failed one opens nothing.
    void reportPrintOut() {
        d->signIn(QStringLiteral("raport@firma.pl"));
        column(1, QStringLiteral("S-1"), QStringLiteral("Łódź"), QStringLiteral("Źródlana"));
        addEvent(101, 1, QStringLiteral("Wymiana oprawy żółtej"), QStringLiteral("2025-03-07"));
        addEvent(102, 1, QStringLiteral("Zniknie"), QStringLiteral("2025-03-06"));
        QImage red(400, 300, QImage::Format_RGB32);
        red.fill(QColor(230, 0, 0));
        QByteArray jpg;
        QBuffer b(&jpg);
        b.open(QIODevice::WriteOnly);
        red.save(&b, "JPG");
        d->server().exec(
            QStringLiteral("INSERT INTO pic (id_inst, id_pic, id_rsr, id_rzd, nazwa, minpic) VALUES "
                           "(?, 1, NULL, 101, 'oprawa.jpg', ?)"),
            {d->tenant(), jpg});
        TfrmZdarzenia* f = open(1);
        d->select(f->form().lvZdarzenia, QStringLiteral("Wymiana oprawy żółtej"));
        const int before = d->server().requests(QStringLiteral("WdrRzd"));
        d->trigger(f->acWdrRzd);
        QVERIFY(!f->acWdrRzd->isEnabled()); // one request at a time
        f->acWdrRzd->trigger();
        d->idle(f);
        QVERIFY(f->acWdrRzd->isEnabled());
        QVERIFY2(d->env().toasts.isEmpty(), qPrintable(d->env().toasts.join(u"|")));
        QCOMPARE(d->server().requests(QStringLiteral("WdrRzd")), before + 1);
        const QStringList files = reports();
        QCOMPARE(files.size(), 1);
        QVERIFY(QRegularExpression(QStringLiteral("^FR\\d{4}-\\d{2}-\\d{4}-\\d{2}-\\d{2}\\.pdf$"))
                    .match(files[0])
                    .hasMatch());
        TfrmDokument* window = nullptr;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* d = qobject_cast<TfrmDokument*>(w); d && d->isVisible()) window = d;
        QVERIFY(window);
        QPdfDocument* doc = window->document();
        QCOMPARE(doc->status(), QPdfDocument::Status::Ready);
        const QString text = doc->getAllText(0).text();
        for (const QString& s : {QStringLiteral("Wymiana oprawy żółtej"), QStringLiteral("Łódź"),
                                 QStringLiteral("Źródlana"), QStringLiteral("Przegląd")})
            QVERIFY2(text.contains(s), qPrintable(s + QStringLiteral(" not in: ") + text));
        const QSize size = (doc->pagePointSize(0) * 2).toSize();
        QImage page(size, QImage::Format_ARGB32);
        page.fill(Qt::white);
        QPainter(&page).drawImage(0, 0, doc->render(0, size));
        int reds = 0;
        for (int y = 0; y < page.height(); ++y)
            for (int x = 0; x < page.width(); ++x) {
                const QColor c = page.pixelColor(x, y);
                reds += c.red() > 180 && c.green() < 60 && c.blue() < 60;
            }
        QVERIFY2(reds > 2000, qPrintable(QString::number(reds)));
        window->close();

        // An event gone from the server: its message, no file, no window.
        d->select(f->form().lvZdarzenia, QStringLiteral("Zniknie"));
        d->server().exec(QStringLiteral("DELETE FROM rzd WHERE id_rzd = 102"));
        QDir(documents()).removeRecursively();
        d->trigger(f->acWdrRzd);
        d->idle(f);
        QCOMPARE(d->env().toasts, QStringList{kBrakRaportu});
        QCOMPARE(reports(), QStringList());
        for (QWidget* w : QApplication::topLevelWidgets())
            QVERIFY(!qobject_cast<TfrmDokument*>(w) || !w->isVisible());
    }

    // The role the server gives the signed-in user decides: a guest reads only; a code outside the
    // roles opens nothing.
    void accessLevels_data() {
        QTest::addColumn<int>("grupa");
        QTest::addColumn<bool>("lista");
        QTest::addColumn<bool>("edycja");
        QTest::addColumn<bool>("zalaczniki");
        QTest::newRow("owner") << 0 << true << true << true;
        QTest::newRow("user") << 2 << true << true << true;
        QTest::newRow("guest reads") << 3 << true << false << false;
        QTest::newRow("no role") << 7 << false << false << false;
    }
    void accessLevels() {
        QFETCH(int, grupa);
        QFETCH(bool, lista);
        QFETCH(bool, edycja);
        QFETCH(bool, zalaczniki);
        d->signIn(QStringLiteral("dostep@firma.pl"), grupa);
        column(1, QStringLiteral("S-1"), QStringLiteral("Opole"), QStringLiteral("Rynek"));
        addEvent(101, 1, QStringLiteral("Mycie"), QStringLiteral("2025-01-02"));
        TfrmZdarzenia* f = open(1);
        if (!lista) {
            QCOMPARE(d->env().toasts, QStringList{QStringLiteral("Brak uprawnień do modułu")});
            QCOMPARE(d->rows(f->listModel()), QStringList());
            QVERIFY(!f->acOdswiez->isEnabled() && !f->acDodaj->isEnabled());
            return;
        }
        QCOMPARE(d->rows(f->listModel()), QStringList{QStringLiteral("Mycie")});
        QCOMPARE(f->acDodaj->isEnabled(), edycja);
        QCOMPARE(f->acEdycja->isEnabled(), edycja);
        QCOMPARE(f->acUsun->isEnabled(), edycja);
        QCOMPARE(f->acDok->isEnabled(), zalaczniki);
        QVERIFY(f->acView->isEnabled() && f->acWdrRzd->isEnabled() && f->acOdswiez->isEnabled());
        QTest::keyClick(f->form().lvZdarzenia, Qt::Key_Delete);
        QCOMPARE(d->env().questions.isEmpty(), !edycja);
    }
};

int main(int argc, char** argv) {
    return test::runScreenTests<EventsTest>(argc, argv, true);
}

#include "events_test.moc"
