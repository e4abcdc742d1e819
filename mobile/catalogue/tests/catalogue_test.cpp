// The equipment catalogue against a real vexil-server, opened through the main window's
// "Wyposażenie": cards added, edited and deleted, the unit picker and the unit texts, the search,
// what a read-only role may do, and the server's refusals shown to the user.
#include "mobile/attachments/FMListaPic.h"
#include "mobile/binding/TableModel.h"
#include "mobile/catalogue/FMPodzespoly.h"
#include "mobile/core/FNTabela.h"
#include "mobile/platform/InputMarker.h"
#include "mobile/platform/Toast.h"
#include "mobile/start/FMStart.h"
#include "mobile/start/tests/ScreenDriver.h"
#include "ui_FMPodzespoly.h"
#include "ui_FMStart.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QLineEdit>
#include <QListView>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <memory>

using namespace vx;
using test::ScreenDriver;

namespace {

// Values as text, NULL as "<NULL>": the database's NULLs carry a type, the expectations none.
QStringList texts(const QVariantList& values) {
    QStringList out;
    for (const QVariant& v : values)
        out << (v.isNull() ? QStringLiteral("<NULL>") : v.toString());
    return out;
}

const QString kBrakNazwy = QStringLiteral("Wymagane pole \"Nazwa\"");
} // namespace

class CatalogueTest : public QObject {
    Q_OBJECT

    std::unique_ptr<ScreenDriver> d; // the server, the program, messages and questions

    TfrmPodzespoly* frm() { return frmPodzespoly; }
    Ui::TfrmPodzespoly& u() { return frmPodzespoly->form(); }
    QWidget* page() { return u().tcPodzespoly->currentWidget(); }

    // Opens the screen through the main window's action and waits for its first load.
    void open() { d->open(QStringLiteral("acPodzespoly")); }
    void idle() { d->idle(frm()); }

    void addCardSql(int id, const QString& nazwa, const QVariant& kod = {}, const QVariant& idJm = {}) {
        d->server().exec(QStringLiteral("INSERT INTO kwp (id_inst, id_kwp, nazwa, kod, id_tuh, akt, id_jm) "
                                        "VALUES (?, ?, ?, ?, 0, '0', ?)"),
                         {d->tenant(), id, nazwa, kod, idJm});
    }

    QVariantList card(int id) {
        return d->server().row(
            QStringLiteral("SELECT nazwa, kod, id_jm, akt, uwagi FROM kwp WHERE id_inst = ? AND id_kwp = ?"),
            {d->tenant(), id});
    }
    QVariantList cardNamed(const QString& nazwa) {
        return d->server().row(QStringLiteral("SELECT nazwa, kod, id_jm, akt, uwagi, id_kwp FROM kwp "
                                              "WHERE id_inst = ? AND nazwa = ?"),
                               {d->tenant(), nazwa});
    }
    int cards() { return d->live(QStringLiteral("kwp")); }

    // Names the list shows, in order.
    QStringList shown() { return ScreenDriver::rows(frm()->listModel()); }

    void select(const QString& nazwa) {
        d->select(u().lvPodzespoly, nazwa);
        test::require(frm()->listModel()->currentRow() == shown().indexOf(nazwa),
                      QStringLiteral("%1 is not the current row").arg(nazwa));
    }

    void refresh() {
        test::require(frm()->acOdswiez->isEnabled(), QStringLiteral("no refresh now"));
        QTest::keyClick(frm(), Qt::Key_F5);
        idle();
    }

    void startAdd() {
        d->click(u().btnDodaj);
        idle();
        test::require(page() == u().tiEdycja, QStringLiteral("adding opened no edit page"));
    }

    void startEdit(const QString& nazwa) {
        select(nazwa);
        QTest::keyClick(u().lvPodzespoly, Qt::Key_Return); // the view page
        test::require(page() == u().tiView, QStringLiteral("Enter showed no view page"));
        test::require(u().edVNazwa->text() == nazwa,
                      QStringLiteral("the view shows ") + u().edVNazwa->text());
        d->click(u().btnEdycja);
        idle();
        test::require(page() == u().tiEdycja, QStringLiteral("editing opened no edit page"));
        test::require(u().lbiNaglowek->text() == QStringLiteral("Edycja kartoteki wyposażenia"),
                      QStringLiteral("the edit page's heading is ") + u().lbiNaglowek->text());
    }

    void pickUnit(const QString& text) {
        const int i = u().cbEdJm->findText(text);
        test::require(i >= 0, QStringLiteral("no unit ") + text);
        u().cbEdJm->setCurrentIndex(i);
    }

    // Saves and waits for the list page, or (refused) for the buttons to come back.
    void save(bool expectSaved = true) {
        d->click(u().btnEdOK);
        idle();
        if (expectSaved) {
            test::require(page() == u().tiLIsta,
                          QStringLiteral("the save left no list page: ") + d->env().toasts.join(u'|'));
            test::require(frm()->Oper() == TOper::opNone, QStringLiteral("the save left an operation open"));
        } else {
            test::require(page() == u().tiEdycja, QStringLiteral("a refused save left the edit page"));
            test::require(u().btnEdOK->isEnabled() && u().btnEdAnuluj->isEnabled() &&
                              frm()->MasterButton->isEnabled(),
                          QStringLiteral("a refused save left the buttons off"));
        }
        test::require(!frm()->zadania()->indicator(), QStringLiteral("the busy indicator stayed"));
    }

    static void type(QWidget* w, const QString& text) {
        w->setFocus();
        test::typeText(w, text);
    }

private slots:
    void init() { d = std::make_unique<ScreenDriver>(); }

    void cleanup() {
        QVERIFY(test::closeScreen(frmListaPic));
        QVERIFY(test::closeScreen(frmPodzespoly));
        ui::waitForTasks();
        d.reset();
    }

    // The texts of a unit in each display mode, by code and by key, and the pick list lookups.
    void unitTexts_data() {
        QTest::addColumn<QString>("kod");
        QTest::addColumn<int>("klucz");
        QTest::addColumn<int>("tryb");
        QTest::addColumn<QString>("oczekiwany");
        // The seeded units: 1 "szt" without an alternative text, 5 "m2" with "m²"; 40 below.
        QTest::newRow("code, mode 0") << "szt" << 1 << 0 << "szt";
        QTest::newRow("no JMO, mode 1") << "szt" << 1 << 1 << "szt";
        QTest::newRow("JMO, mode 0 gives the code") << "m2" << 5 << 0 << "m2";
        QTest::newRow("JMO, mode 1") << "m2" << 5 << 1 << "m²";
        QTest::newRow("JMO, mode 2") << "m2" << 5 << 2 << "m²";
        QTest::newRow("blank JMO, mode 2 gives the trimmed code") << "cm" << 40 << 2 << "cm";
        QTest::newRow("mode 3 leaves the text") << "m2" << 5 << 3 << "(bez zmian)";
        QTest::newRow("unknown unit") << "xyz" << 999 << 1 << "";
        QTest::newRow("code with blanks and a line break left") << " kg\r" << 6 << 0 << "kg";
    }
    void unitTexts() {
        QFETCH(QString, kod);
        QFETCH(int, klucz);
        QFETCH(int, tryb);
        QFETCH(QString, oczekiwany);
        d->signIn(QStringLiteral("jednostki@firma.pl"));
        d->server().exec(QStringLiteral(
            "INSERT INTO tjm (id_jm, jm, nazwajm, jmo) VALUES (40, ' cm ', 'centymetr', '  ')"));
        open();
        IMPodzespolyPtr model = frm()->model();
        QString byCode = QStringLiteral("(bez zmian)"), byKey = byCode;
        model->OpisJMKod(kod, qint16(tryb), byCode);
        model->OpisJM(klucz, qint16(tryb), byKey);
        QCOMPARE(byCode, oczekiwany);
        QCOMPARE(byKey, oczekiwany);
        QCOMPARE(model->IdJM(kod), oczekiwany.isEmpty() ? 0 : klucz);
    }

    void pickListLookup_data() {
        QTest::addColumn<QString>("lista");
        QTest::addColumn<QString>("tekst");
        QTest::addColumn<int>("indeks");
        QTest::newRow("blanks around the line") << "szt\r\n  m2 \r\n"
                                                << "m2" << 1;
        QTest::newRow("blanks around the text") << "szt\nm2"
                                                << " szt " << 0;
        QTest::newRow("other letter case") << "szt\r\n  m2 "
                                           << "M2" << -1;
        QTest::newRow("empty list") << ""
                                    << "szt" << -1;
        QTest::newRow("first of two equal lines") << "kg\nkg"
                                                  << "kg" << 0;
    }
    void pickListLookup() {
        QFETCH(QString, lista);
        QFETCH(QString, tekst);
        QFETCH(int, indeks);
        TMPodzespoly model(nullptr); // a pure conversion: no server involved
        QCOMPARE(model.IndeksNaLiscie(lista, tekst), indeks);
    }

    // Adding cards: what the edit page sends for each input, and what a blank name does.
    void addCard_data() {
        QTest::addColumn<QString>("nazwa");
        QTest::addColumn<QString>("kod");
        QTest::addColumn<QString>("jednostka"); // empty: leave the preselected first unit
        QTest::addColumn<bool>("nieaktywna");
        QTest::addColumn<QString>("uwagi");
        QTest::addColumn<QString>("komunikat");
        QTest::addColumn<QVariantList>("zapisana"); // nazwa, kod, id_jm, akt, uwagi
        QTest::newRow("every field") << "Oprawa LED Łódź"
                                     << "LED-01"
                                     << "kg" << true << "linia 1\nlinia 2"
                                     << ""
                                     << QVariantList{"Oprawa LED Łódź", "LED-01", 6, "1",
                                                     "linia 1\r\nlinia 2\r\n"};
        QTest::newRow("name only, first unit preselected")
            << "Tablica"
            << ""
            << "" << false << ""
            << "" << QVariantList{"Tablica", QVariant(), 1, "0", QVariant()};
        QTest::newRow("no unit picked") << "Kabel"
                                        << "K"
                                        << "(brak)" << false << ""
                                        << "" << QVariantList{"Kabel", "K", QVariant(), "0", QVariant()};
        QTest::newRow("blank name") << "   "
                                    << "X"
                                    << "" << false << "" << kBrakNazwy << QVariantList{};
        QTest::newRow("empty name") << ""
                                    << ""
                                    << "" << false << "" << kBrakNazwy << QVariantList{};
    }
    void addCard() {
        QFETCH(QString, nazwa);
        QFETCH(QString, kod);
        QFETCH(QString, jednostka);
        QFETCH(bool, nieaktywna);
        QFETCH(QString, uwagi);
        QFETCH(QString, komunikat);
        QFETCH(QVariantList, zapisana);
        d->signIn(QStringLiteral("dodawanie@firma.pl"));
        open();
        QCOMPARE(frm()->windowTitle(), QStringLiteral("Lista wyposażenia "));
        QCOMPARE(frm()->DetailLabel->text(), QStringLiteral("Wyposażenie"));
        startAdd();
        QCOMPARE(u().lbiNaglowek->text(), QStringLiteral("Nowa kartoteka wyposażenia"));
        QCOMPARE(u().cbEdJm->itemText(0), QStringLiteral("(brak)"));
        QCOMPARE(u().cbEdJm->currentText(), QStringLiteral("szt")); // the first unit of the list
        QVERIFY(u().loWiecej->isHidden());
        type(u().edNazwa, nazwa);
        type(u().edKod, kod);
        if (!jednostka.isEmpty()) pickUnit(jednostka);
        QTest::mouseClick(u().btnWiecej, Qt::LeftButton);
        QVERIFY(!u().loWiecej->isHidden());
        u().swEdAkt->setChecked(nieaktywna);
        u().meEdUwagi->setPlainText(uwagi);

        save(komunikat.isEmpty());
        QCOMPARE(d->env().toasts, komunikat.isEmpty() ? QStringList() : QStringList{komunikat});
        if (!komunikat.isEmpty()) {
            QVERIFY(ui::markerOf(frm(), u().edNazwa));
            QCOMPARE(d->server().requests(QStringLiteral("ApplyChangesPolaKWP")), 0);
            QCOMPARE(d->server().requests(QStringLiteral("GetNewId")), 0);
            QCOMPARE(u().edKod->text(), kod); // what was typed stays
            return;
        }
        const QVariantList row = cardNamed(nazwa);
        QCOMPARE(texts(row.mid(0, 5)), texts(zapisana));
        QCOMPARE(cards(), 1);
        QTRY_COMPARE(shown(), QStringList{nazwa});
    }

    // Editing keeps what was not touched (remarks round-trip unchanged), the back button and
    // Escape walk the pages back, and deleting asks first.
    void editAndDelete() {
        d->signIn(QStringLiteral("edycja@firma.pl"));
        open();
        startAdd();
        type(u().edNazwa, QStringLiteral("Słup reklamowy"));
        type(u().edKod, QStringLiteral("SR"));
        pickUnit(QStringLiteral("m2"));
        u().meEdUwagi->setPlainText(QStringLiteral("pierwsza\n\ntrzecia"));
        u().meEdUwagi->setFocus();
        QTest::keyClick(u().meEdUwagi, Qt::Key_Return); // a new line in the remarks, no save
        QCOMPARE(page(), u().tiEdycja);
        u().meEdUwagi->undo();
        u().cbEdJm->setFocus();
        QTest::keyClick(u().cbEdJm, Qt::Key_Return); // Enter in the unit's box saves
        idle();
        QCOMPARE(page(), u().tiLIsta);
        const QVariantList before = cardNamed(QStringLiteral("Słup reklamowy"));
        QCOMPARE(before.value(4).toString(), QStringLiteral("pierwsza\r\n\r\ntrzecia\r\n"));

        startEdit(QStringLiteral("Słup reklamowy"));
        QCOMPARE(u().edKod->text(), QStringLiteral("SR"));
        QCOMPARE(u().cbEdJm->currentText(), QStringLiteral("m2"));
        QCOMPARE(u().meEdUwagi->toPlainText(), QStringLiteral("pierwsza\n\ntrzecia"));
        // Back from the edit page of a card goes to its view page, then to the list.
        QTest::keyClick(frm(), Qt::Key_Escape);
        QCOMPARE(page(), u().tiView);
        QCOMPARE(u().meVUwagi->toPlainText(), QStringLiteral("pierwsza\n\ntrzecia")); // no empty last line
        QCOMPARE(u().edVJm->text(), QStringLiteral("m2"));
        QTest::mouseClick(frm()->MasterButton, Qt::LeftButton);
        QCOMPARE(page(), u().tiLIsta);

        startEdit(QStringLiteral("Słup reklamowy"));
        u().edNazwa->selectAll();
        type(u().edNazwa, QStringLiteral("Słup LED"));
        QTest::keyClick(u().edNazwa, Qt::Key_Return); // Enter saves
        idle();
        QCOMPARE(page(), u().tiLIsta);
        QCOMPARE(d->server().requests(QStringLiteral("GetNewId")), 1); // an edit takes no new key
        const QVariantList after = cardNamed(QStringLiteral("Słup LED"));
        QCOMPARE(texts(after.mid(1)), texts(before.mid(1))); // code, unit, flag, remarks and key unchanged
        QCOMPARE(shown(), QStringList{QStringLiteral("Słup LED")});
        QCOMPARE(u().lvPodzespoly->currentIndex().row(), 0); // the list keeps its position

        // Delete asks; "Nie" keeps the card, "Tak" removes it from the server and the list.
        select(QStringLiteral("Słup LED"));
        d->env().answer = false;
        QTest::keyClick(u().lvPodzespoly, Qt::Key_Delete);
        QCOMPARE(d->env().questions.size(), 1);
        QVERIFY(d->env().questions.last().contains(QStringLiteral("Słup LED")));
        QCOMPARE(d->env().destructive, d->env().questions); // "Tak" painted as destructive
        QCOMPARE(d->server().requests(QStringLiteral("UsunKWP")), 0);
        d->env().answer = true;
        QTest::keyClick(u().lvPodzespoly, Qt::Key_Delete);
        idle();
        QCOMPARE(cards(), 0);
        QCOMPARE(shown(), QStringList());
        QVERIFY(!frm()->acUsun->isEnabled()); // no row left
        QCOMPARE(d->env().toasts, QStringList());

        // On the list page Escape closes the screen.
        QPointer<TfrmPodzespoly> f = frm();
        QTest::keyClick(f, Qt::Key_Escape);
        QTRY_VERIFY(f.isNull());
    }

    // A card that a column uses, even a column in the trash, stays; the server's reason is shown once.
    void deleteRefused_data() {
        QTest::addColumn<QString>("uzycie");
        QTest::addColumn<QString>("komunikat");
        QTest::newRow("mounted on a column")
            << "INSERT INTO lwp (id_inst, id_lwp, id_kwp, id_rsr) VALUES (?, 1, 901, 1)"
            << "Nie można usunąć karty katalogowej: jest używana na słupie";
        QTest::newRow("mounted on a column in the trash")
            << "INSERT INTO lwp (id_inst, id_lwp, id_kwp, id_rsr, trash_id) VALUES (?, 1, 901, 1, 7)"
            << "Nie można usunąć karty katalogowej: jest używana na słupie w koszu";
    }
    void deleteRefused() {
        QFETCH(QString, uzycie);
        QFETCH(QString, komunikat);
        d->signIn(QStringLiteral("usuwanie@firma.pl"));
        d->server().exec(QStringLiteral("INSERT INTO rsr (id_inst, id_rsr, numerid) VALUES (?, 1, 'S1')"),
                         {d->tenant()});
        addCardSql(901, QStringLiteral("Gablota"));
        d->server().exec(uzycie, {d->tenant()});
        open();
        select(QStringLiteral("Gablota"));
        QWidget* lv = u().lvPodzespoly;
        QTest::keyClick(lv, Qt::Key_Delete);
        idle();
        QCOMPARE(d->env().toasts, QStringList{komunikat});
        QCOMPARE(cards(), 1);
        QCOMPARE(shown(), QStringList{QStringLiteral("Gablota")});
        QVERIFY(frm()->acUsun->isEnabled());
    }

    // The search finds a fragment of a name or a code in any letter case, a second after typing.
    void search() {
        d->signIn(QStringLiteral("szukanie@firma.pl"));
        addCardSql(901, QStringLiteral("Oprawa ŁÓDŹ"), QStringLiteral("OP-1"));
        addCardSql(902, QStringLiteral("Kabel"), QStringLiteral("kab-led"));
        addCardSql(903, QStringLiteral("Tablica"), QStringLiteral("T"));
        open();
        const QStringList all{QStringLiteral("Oprawa ŁÓDŹ"), QStringLiteral("Kabel"),
                              QStringLiteral("Tablica")};
        QCOMPARE(shown(), all);
        type(u().edSearch, QStringLiteral("LED"));
        QCOMPARE(shown(), all); // not before the typing stops
        QVERIFY(frm()->timSearch->isActive());
        QTRY_COMPARE_WITH_TIMEOUT(shown(), QStringList{QStringLiteral("Kabel")}, 3000);
        u().edSearch->clear();
        QCOMPARE(shown(), all);
        QVERIFY(!frm()->timSearch->isActive());
        type(u().edSearch, QStringLiteral("łódź"));
        QTest::mouseClick(u().btnSzukaj, Qt::LeftButton); // at once
        QCOMPARE(shown(), QStringList{QStringLiteral("Oprawa ŁÓDŹ")});
        refresh(); // a reload keeps the filter
        QCOMPARE(shown(), QStringList{QStringLiteral("Oprawa ŁÓDŹ")});
    }

    // A role with read-only access to the catalogue sees and searches the list but changes nothing;
    // a role outside the table gets no list at all. The documents button follows the role's access
    // to attachments and opens the card's attachments.
    void access_data() {
        QTest::addColumn<int>("grupa");
        QTest::addColumn<bool>("lista");
        QTest::addColumn<bool>("zmiany");
        QTest::addColumn<bool>("dokumenty");
        QTest::newRow("owner") << 0 << true << true << true;
        QTest::newRow("administrator") << 1 << true << true << true;
        QTest::newRow("user") << 2 << true << false << true;
        QTest::newRow("guest") << 3 << true << false << false;
        QTest::newRow("no role") << 7 << false << false << false;
    }
    void access() {
        QFETCH(int, grupa);
        QFETCH(bool, lista);
        QFETCH(bool, zmiany);
        QFETCH(bool, dokumenty);
        d->signIn(QStringLiteral("rola@firma.pl"), grupa);
        d->env().answer = false; // deleting is only asked about here
        addCardSql(901, QStringLiteral("Oprawa"));
        addCardSql(902, QStringLiteral("Kabel"));
        open();
        if (!lista) {
            QCOMPARE(d->env().toasts, QStringList{QStringLiteral("Brak uprawnień do modułu")});
            QCOMPARE(d->server().requests(QStringLiteral("GetPodzespoly")), 0);
            QCOMPARE(shown(), QStringList());
            QVERIFY(!frm()->acOdswiez->isEnabled() && !frm()->acDodaj->isEnabled());
            return;
        }
        QCOMPARE(shown(), (QStringList{QStringLiteral("Oprawa"), QStringLiteral("Kabel")}));
        select(QStringLiteral("Kabel"));
        QCOMPARE(u().btnDodaj->isEnabled(), zmiany);
        QCOMPARE(frm()->acEdycja->isEnabled(), zmiany);
        QCOMPARE(frm()->acUsun->isEnabled(), zmiany);
        QTest::keyClick(u().lvPodzespoly, Qt::Key_Delete);
        idle();
        QCOMPARE(d->env().questions.size(), zmiany ? 1 : 0);
        QTest::keyClick(u().lvPodzespoly, Qt::Key_Return);
        QCOMPARE(page(), u().tiView);
        QCOMPARE(u().btnEdycja->isEnabled(), zmiany);
        QCOMPARE(u().btnDok->isEnabled(), dokumenty);
        if (dokumenty) {
            QTest::mouseClick(u().btnDok, Qt::LeftButton);
            QVERIFY(frmListaPic && frmListaPic->isVisible());
            QCOMPARE(frmListaPic->ID(), 902);
            QCOMPARE(frmListaPic->TypViewPic(), TTypViewPic::tvpPodzespoly);
        }
        QTest::keyClick(frm(), Qt::Key_Escape);
        type(u().edSearch, QStringLiteral("kab"));
        QTest::mouseClick(u().btnSzukaj, Qt::LeftButton);
        QCOMPARE(shown(), QStringList{QStringLiteral("Kabel")});
        if (!zmiany) QCOMPARE(cards(), 2);
    }

    // a. A card whose unit is missing from the pick list keeps its unit when saved untouched, and a
    //    card without a unit stays without one.
    void mendStoredUnitKept() {
        d->signIn(QStringLiteral("jednostka@firma.pl"));
        addCardSql(902, QStringLiteral("Bez jednostki"));
        open();
        // A unit that came after the pick list was read, and a card with it.
        d->server().exec(QStringLiteral("INSERT INTO tjm (id_jm, jm, nazwajm) VALUES (70, 'xx', 'nowa')"));
        addCardSql(901, QStringLiteral("Z nową jednostką"), {}, 70);
        refresh();
        startEdit(QStringLiteral("Z nową jednostką"));
        QCOMPARE(u().cbEdJm->findText(QStringLiteral("xx")), u().cbEdJm->count() - 1); // not on the list
        QCOMPARE(u().cbEdJm->currentText(), QStringLiteral("xx"));
        type(u().edKod, QStringLiteral("N1"));
        save();
        QCOMPARE(card(901).value(2).toInt(), 70);
        QCOMPARE(card(901).value(1).toString(), QStringLiteral("N1"));

        startEdit(QStringLiteral("Bez jednostki"));
        QCOMPARE(u().cbEdJm->currentText(), QStringLiteral("(brak)"));
        type(u().edKod, QStringLiteral("B1"));
        save();
        QVERIFY(card(902).value(2).isNull());
        QCOMPARE(d->env().toasts, QStringList());
    }

    // b. A unit is found by its code without the blanks around it; a picked unit that cannot be
    //    found is refused with a message, never saved as no unit.
    void mendUnitLookup() {
        d->signIn(QStringLiteral("kody@firma.pl"));
        d->server().exec(
            QStringLiteral("INSERT INTO tjm (id_jm, jm, nazwajm) VALUES (50, 'cm  ', 'centymetr'), "
                           "(60, 'zz', 'znikająca')"));
        open();
        startAdd();
        type(u().edNazwa, QStringLiteral("Listwa"));
        pickUnit(QStringLiteral("cm"));
        save();
        QCOMPARE(cardNamed(QStringLiteral("Listwa")).value(2).toInt(), 50);

        d->server().exec(QStringLiteral("DELETE FROM tjm WHERE id_jm = 60"));
        startAdd();
        type(u().edNazwa, QStringLiteral("Znikająca"));
        pickUnit(QStringLiteral("zz"));
        save(false);
        QCOMPARE(d->env().toasts, QStringList{QStringLiteral("Nie znaleziono jednostki miary \"zz\"")});
        QCOMPARE(cards(), 1);
        QCOMPARE(u().edNazwa->text(), QStringLiteral("Znikająca"));
        // The user picks another unit and the same page saves.
        pickUnit(QStringLiteral("kg"));
        save();
        QCOMPARE(cardNamed(QStringLiteral("Znikająca")).value(2).toInt(), 6);
    }

    // c. The first load disables refresh like every later one; a failed load gives it back.
    void mendRefreshAfterFailedLoad() {
        d->signIn(QStringLiteral("odswiez@firma.pl"));
        addCardSql(901, QStringLiteral("Oprawa"));
        d->run().form->akcja(QStringLiteral("acPodzespoly"))->trigger();
        QVERIFY(frm()->zadania()->busy(ui::Praca::Wczytywanie));
        QVERIFY(!frm()->acOdswiez->isEnabled());
        QVERIFY(!u().btnOdswiez->isEnabled());
        idle();
        QVERIFY(frm()->acOdswiez->isEnabled());

        // Another tenant's list: the server refuses it.
        d->asAnotherTenant([&] {
            QTest::keyClick(frm(), Qt::Key_F5);
            test::require(!frm()->acOdswiez->isEnabled(), QStringLiteral("a refresh runs twice"));
            idle();
        });
        QCOMPARE(d->env().toasts.size(), 1);
        QVERIFY(frm()->acOdswiez->isEnabled());
        refresh();
        QCOMPARE(shown(), QStringList{QStringLiteral("Oprawa")});
    }

    // d. With no units at all a card is saved without a unit and the screen comes back.
    void mendEmptyUnitList() {
        d->signIn(QStringLiteral("pusta@firma.pl"));
        d->server().exec(QStringLiteral("DELETE FROM tjm"));
        open();
        startAdd();
        QCOMPARE(u().cbEdJm->count(), 1);
        QCOMPARE(u().cbEdJm->currentText(), QStringLiteral("(brak)"));
        type(u().edNazwa, QStringLiteral("Bez jednostek"));
        save();
        QCOMPARE(d->env().toasts, QStringList());
        QVERIFY(cardNamed(QStringLiteral("Bez jednostek")).value(2).isNull());
        QVERIFY(u().btnDodaj->isEnabled() && u().btnOdswiez->isEnabled());
    }

    // e. Name and code take no more than their fields hold.
    void mendFieldLengths() {
        d->signIn(QStringLiteral("dlugosc@firma.pl"));
        open();
        startAdd();
        type(u().edNazwa, QString(60, u'ż'));
        type(u().edKod, QString(30, u'K'));
        QCOMPARE(u().edNazwa->text(), QString(50, u'ż'));
        QCOMPARE(u().edKod->text(), QString(20, u'K'));
        save();
        QCOMPARE(d->env().toasts, QStringList());
        QCOMPARE(cardNamed(QString(50, u'ż')).value(1).toString(), QString(20, u'K'));
    }

    // f. The pick list is read once per opening and each unit looked up once.
    void mendUnitsReadOnce() {
        d->signIn(QStringLiteral("raz@firma.pl"));
        addCardSql(901, QStringLiteral("Pierwsza"), {}, 6);
        addCardSql(902, QStringLiteral("Druga"), {}, 6);
        open();
        refresh();
        refresh();
        for (const char* nazwa : {"Pierwsza", "Druga"}) {
            startEdit(QString::fromLatin1(nazwa));
            QCOMPARE(u().cbEdJm->currentText(), QStringLiteral("kg"));
            save();
        }
        startAdd();
        type(u().edNazwa, QStringLiteral("Trzecia"));
        pickUnit(QStringLiteral("kg"));
        save();
        QCOMPARE(d->server().requests(QStringLiteral("ListaJM")), 1);
        QCOMPARE(d->server().requests(QStringLiteral("GetPolaTJM")), 1); // kg, by key once; by code kept
        QCOMPARE(cardNamed(QStringLiteral("Trzecia")).value(2).toInt(), 6);

        // A new opening, here from the bottom tab bar, reads the list again.
        QPointer<TfrmPodzespoly> f = frm();
        f->close();
        QTRY_VERIFY(f.isNull());
        QTest::mouseClick(d->run().form->zakladka(QStringLiteral("acPodzespoly")), Qt::LeftButton);
        QVERIFY(frmPodzespoly);
        idle();
        QCOMPARE(d->server().requests(QStringLiteral("ListaJM")), 2);
    }

    // A saved card is at once on the catalogue list the register's equipment pick page loads.
    void newCardOnPickList() {
        d->signIn(QStringLiteral("wybor@firma.pl"));
        open();
        startAdd();
        type(u().edNazwa, QStringLiteral("Oprawa do słupa"));
        type(u().edKod, QStringLiteral("OS"));
        save();
        MemTable mtListaPodz(QStringLiteral("mtListaPodz"));
        mtListaPodz.setFieldDefs(layoutListaKWP());
        frm()->model()->GetDataSet(mtListaPodz, {}, {});
        QVERIFY(mtListaPodz.locate(u"NAZWA", QStringLiteral("Oprawa do słupa")));
        QCOMPARE(mtListaPodz.field(u"Kartoteka").asString(), QStringLiteral("Oprawa do słupa"));
        QCOMPARE(mtListaPodz.field(u"JM").asString(), QStringLiteral("szt"));
        QCOMPARE(mtListaPodz.field(u"ID_INST").asInteger(), d->tenant());
    }

    // A server refusal keeps the page and what was typed, and a retry sends one card, not two,
    // under the key the first attempt was given (had that attempt reached the server with its
    // answer lost, the retry could not add a second card). A new card starts without a key.
    void refusedSaveRetried() {
        d->signIn(QStringLiteral("ponownie@firma.pl"));
        open();
        startAdd();
        QCOMPARE(frm()->PolaKWP().ID_KWP, 0);
        type(u().edNazwa, QStringLiteral("Ponowna"));
        const int keys = d->server().requests(QStringLiteral("GetNewId"));
        d->asAnotherTenant([&] { save(false); });
        QCOMPARE(d->env().toasts.size(), 1);
        QCOMPARE(u().edNazwa->text(), QStringLiteral("Ponowna"));
        QCOMPARE(cards(), 0);
        const int klucz = frm()->PolaKWP().ID_KWP;
        QVERIFY(klucz > 0);
        save();
        QCOMPARE(cards(), 1);
        QCOMPARE(cardNamed(QStringLiteral("Ponowna")).value(5).toInt(), klucz);
        QCOMPARE(d->server().requests(QStringLiteral("GetNewId")), keys + 1);

        // Refused again, then given up: the next new card gets a key of its own.
        d->env().toasts.clear();
        startAdd();
        type(u().edNazwa, QStringLiteral("Porzucona"));
        d->asAnotherTenant([&] { save(false); });
        QVERIFY(frm()->PolaKWP().ID_KWP > klucz);
        QTest::mouseClick(u().btnEdAnuluj, Qt::LeftButton);
        QCOMPARE(page(), u().tiLIsta);
        startAdd();
        QCOMPARE(frm()->PolaKWP().ID_KWP, 0);
        type(u().edNazwa, QStringLiteral("Nowa"));
        save();
        QCOMPARE(cards(), 2);
        QVERIFY(cardNamed(QStringLiteral("Nowa")).value(5).toInt() > klucz);
    }

    // Closing the screen while its save runs neither crashes nor shows anything.
    void closedWhileSaving() {
        d->signIn(QStringLiteral("zamkniecie@firma.pl"));
        open();
        startAdd();
        type(u().edNazwa, QStringLiteral("W locie"));
        QTest::mouseClick(u().btnEdOK, Qt::LeftButton);
        QVERIFY(frm()->zadania()->busy(ui::Praca::Zapis));
        QVERIFY(!frm()->MasterButton->isEnabled());
        QPointer<TfrmPodzespoly> f = frm();
        f->close();
        QTRY_VERIFY(f.isNull());
        ui::waitForTasks();
        QCOMPARE(d->env().toasts, QStringList());
    }
};

QTEST_MAIN(CatalogueTest)
#include "catalogue_test.moc"
