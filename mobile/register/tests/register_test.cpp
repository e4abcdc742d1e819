// The register screen against a real vexil-server, opened the way a person opens it from the main
// window: the list with its search, adding and editing a column with its number, the equipment on
// a column (one position, then several from the pick page), deleting, the read-only roles, the QR
// label print-outs read back with zxing, the CSV export, the map link and the renumbering.
#include "appserver/pdf/tests/pdf_tools.h"
#include "mobile/attachments/FMListaPic.h"
#include "mobile/binding/TableModel.h"
#include "mobile/core/FNTabela.h"
#include "mobile/events/FMZdarzenia.h"
#include "mobile/platform/FormTasks.h"
#include "mobile/platform/InputMarker.h"
#include "mobile/platform/MemoText.h"
#include "mobile/platform/OpenPDF.h"
#include "mobile/platform/Toast.h"
#include "mobile/register/EquipmentPages.h"
#include "mobile/register/FMRejestr.h"
#include "mobile/screenkit/RecordList.h"
#include "mobile/start/FMStart.h"
#include "mobile/start/tests/ScreenDriver.h"
#include "ui_FMRejestr.h"
#include "ui_FMStart.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPdfDocument>
#include <QProgressDialog>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QUrl>
#include <memory>

using namespace vx;
using test::ScreenDriver;

namespace {
const QString kSzef = QStringLiteral("rejestr@firma.pl");

QString tag(int inst, int id) {
    return QStringLiteral("R%1-%2").arg(inst, 4, 10, QLatin1Char('0')).arg(id, 4, 10, QLatin1Char('0'));
}

// The QR codes of every page of a document, read from its rendering as the opener shows it.
QStringList qrCodesOf(QPdfDocument* doc) {
    QStringList codes;
    for (int page = 0; page < doc->pageCount(); ++page) {
        const QSizeF points = doc->pagePointSize(page);
        codes << pdftest::decodeQr(doc->render(page, (points * 200 / 72).toSize()));
    }
    codes.sort();
    return codes;
}

QList<TfrmDokument*> documentWindows() {
    QList<TfrmDokument*> out;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* d = qobject_cast<TfrmDokument*>(w); d && d->isVisible()) out << d;
    return out;
}

// Receives the addresses the screen hands to the system's browser.
class Browser : public QObject {
    Q_OBJECT
public:
    QList<QUrl> opened;
public slots:
    void open(const QUrl& url) { opened << url; }
};

} // namespace

class RegisterTest : public QObject {
    Q_OBJECT

    std::unique_ptr<ScreenDriver> d; // the server, the program, messages and d->env().questions

    Ui::TfrmRejestr& u() { return frmRejestr->form(); }
    QWidget* page() { return u().tcRejestr->currentWidget(); }
    static void type(QWidget* w, const QString& text) { test::typeText(w, text); }

    // Opens the register from the start page and waits for its first list.
    void openRegister() {
        test::require(czyEkranDostepny(TEkran::Rejestr), QStringLiteral("the register registered no opener"));
        d->open(QStringLiteral("acRejestr"));
        test::require(frmRejestr && frmRejestr->isVisible(), QStringLiteral("the register is not shown"));
        test::require(frmRejestr->windowTitle() == QStringLiteral("Rejestr słupów reklamowych"),
                      QStringLiteral("the register's title is ") + frmRejestr->windowTitle());
        test::require(frmRejestr->DetailLabel->text() == QStringLiteral("Rejestr"),
                      QStringLiteral("the register's label is ") + frmRejestr->DetailLabel->text());
    }

    void idle() { d->idle(frmRejestr); }

    void addColumn(int id, const QString& numer, const QString& miasto, const QString& ulica,
                   const QVariant& data = QDate(2024, 5, 1), int num = 0, double ngps = 0, double egps = 0) {
        d->server().exec(
            QStringLiteral("INSERT INTO rsr (id_inst, id_rsr, numerid, miejscowosc, ulica, datamtz, ngps, "
                           "egps, num, akt, typ) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, '0', 'Walec')"),
            {d->tenant(), id, numer, miasto, ulica, data, ngps, egps, num});
    }
    // Columns 1 to 3 in Opole; card 1 "Oprawa LED" (OL) fitted `ilosc` times on column 2.
    void threeColumnsOneLampOnTheSecond(int ilosc) {
        addColumn(1, QStringLiteral("00001-2024"), QStringLiteral("Opole"), QStringLiteral("Krakowska 1"));
        addColumn(2, QStringLiteral("00002-2024"), QStringLiteral("Opole"), QStringLiteral("Ozimska 2"));
        addColumn(3, QStringLiteral("00003-2024"), QStringLiteral("Opole"), QStringLiteral("Reymonta 3"));
        addCard(1, QStringLiteral("Oprawa LED"), QStringLiteral("OL"));
        d->server().exec(
            QStringLiteral("INSERT INTO lwp (id_inst, id_lwp, id_kwp, id_rsr, ilosc) VALUES (?, 1, 1, 2, ?)"),
            {d->tenant(), ilosc});
    }
    void addCard(int id, const QString& nazwa, const QString& kod, int jm = 1) {
        d->server().exec(
            QStringLiteral("INSERT INTO kwp (id_inst, id_kwp, nazwa, kod, id_jm) VALUES (?, ?, ?, ?, ?)"),
            {d->tenant(), id, nazwa, kod.isEmpty() ? QVariant() : QVariant(kod), jm});
    }

    // What the register list shows: "# NUMERID" for a header, the column's text otherwise.
    QStringList shown(ui::TableModel* m) {
        QStringList out;
        for (int r = 0; r < m->rowCount(); ++r) {
            const QModelIndex i = m->index(r, 0);
            out << (i.data(ui::HeaderRole).toBool()
                        ? QStringLiteral("# ") + i.data().toString()
                        : i.data(ui::TextRole).toString() +
                              (i.data(ui::AccessoryRole).toString().isEmpty()
                                   ? QString()
                                   : QStringLiteral(" | ") + i.data(ui::AccessoryRole).toString()));
        }
        return out;
    }
    QStringList shownColumns() {
        QStringList out;
        for (const QString& s : shown(frmRejestr->listaRejestru()))
            if (!s.startsWith(u'#')) out << s;
        return out;
    }

    // Makes the column current in the list and opens its view page; waits for its equipment.
    void view(int idRsr) {
        ui::TableModel* m = frmRejestr->listaRejestru();
        QModelIndex found;
        for (int r = 0; r < m->rowCount() && !found.isValid(); ++r)
            if (m->index(r, 0).data(ui::KeyRole).toInt() == idRsr) found = m->index(r, 0);
        test::require(found.isValid(), QStringLiteral("column %1 is not listed").arg(idRsr));
        u().lvRejestr->setCurrentIndex(found);
        test::require(frmRejestr->acView->isEnabled(), QStringLiteral("no view of column %1").arg(idRsr));
        emit u().lvRejestr->activated(found);
        test::require(page() == u().tiView && frmRejestr->widokIdRsr() == idRsr,
                      QStringLiteral("the view page does not show column %1").arg(idRsr));
        equipmentLoaded();
    }

    // The view page's equipment list has been loaded (it comes 300 ms after the page).
    void equipmentLoaded() {
        test::waitUntil(
            [] {
                return !frmRejestr->wyposazenie()->tiPozPodz->isActive() &&
                       frmRejestr->listaPozycji()->isAttached() &&
                       frmRejestr->listaPozycji()->table()->isOpen();
            },
            QStringLiteral("the view page's equipment never came"));
        idle();
    }

    QVariantList row(int idRsr) {
        return d->server().row(
            QStringLiteral("SELECT numerid, miejscowosc, ulica, typ, zasilanie, ngps, egps, datamtz, "
                           "akt, uwagi, num FROM rsr WHERE id_inst = ? AND id_rsr = ? AND trash_id IS NULL"),
            {d->tenant(), idRsr});
    }

    bool marked(QWidget* w) { return ui::markerOf(frmRejestr, w) != nullptr; }

private slots:
    void init() {
        d = std::make_unique<ScreenDriver>();
        d->env().answer = false; // "Nie" when the script of d->env().answers has run out
    }

    void cleanup() {
        for (TfrmDokument* w : documentWindows())
            w->close();
        QVERIFY(test::closeScreen(frmRejestr));
        d.reset();
        ui::setSaveFileSink(nullptr);
        QDir(QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation)).removeRecursively();
    }

    // The list is grouped by number and searched after a one-second pause; "#15" is the column of
    // key 15 only; the side menu and the bottom tab open the same form again.
    void listAndSearch() {
        d->signIn(kSzef);
        addColumn(15, QStringLiteral("00001-2024"), QStringLiteral("Łódź"), QStringLiteral("Długa 5"));
        addColumn(150, QStringLiteral("00002-2024"), QStringLiteral("Kraków"),
                  QStringLiteral("Rynek Główny 1"));
        addColumn(151, QStringLiteral("00003-2024"), QStringLiteral("Kraków"),
                  QStringLiteral("Floriańska 3"));
        addColumn(7, QStringLiteral("ŁD-7"), QStringLiteral("Gdańsk"), QStringLiteral("DŁUGI Targ 1"));
        openRegister();
        QCOMPARE(page(), u().tiLIsta);
        QCOMPARE(
            shown(frmRejestr->listaRejestru()),
            QStringList({"# ŁD-7", "Gdańsk; DŁUGI Targ 1", "# 00001-2024", "Łódź; Długa 5", "# 00002-2024",
                         "Kraków; Rynek Główny 1", "# 00003-2024", "Kraków; Floriańska 3"}));
        QCOMPARE(u().labLiczba->text(), QStringLiteral("4 słupy"));
        QCOMPARE(d->env().toasts, QStringList());

        struct Case {
            const char* text;
            QStringList columns;
        };
        const QStringList all{"Gdańsk; DŁUGI Targ 1", "Łódź; Długa 5", "Kraków; Rynek Główny 1",
                              "Kraków; Floriańska 3"};
        const Case cases[] = {
            {"dług", {"Gdańsk; DŁUGI Targ 1", "Łódź; Długa 5"}}, // street, any letter case
            {"ŁÓD", {"Łódź; Długa 5"}},                          // town
            {"łd-", {"Gdańsk; DŁUGI Targ 1"}},                   // number
            {"-2024", {"Łódź; Długa 5", "Kraków; Rynek Główny 1", "Kraków; Floriańska 3"}},
            {"#15", {"Łódź; Długa 5"}}, // not 150 or 151
            {"#", {}},
            {"#1 5", {}},
            {"zzz", {}},
        };
        for (const Case& c : cases) {
            u().edSearch->clear();
            QCOMPARE(shownColumns(), all); // clearing shows every column at once
            type(u().edSearch, QString::fromUtf8(c.text));
            QCOMPARE(shownColumns(), all); // nothing before the pause
            QVERIFY(frmRejestr->timSearch->isActive());
            QTRY_COMPARE_WITH_TIMEOUT(shownColumns(), c.columns, 3000);
        }

        // Opening the register again (side menu, bottom tab) shows the same form.
        QPointer<TfrmRejestr> form = frmRejestr;
        d->run().form->zakladka(QStringLiteral("acRejestr"))->click();
        QCOMPARE(frmRejestr, form.data());
        d->run().form->akcja(QStringLiteral("acRejestr"))->trigger();
        QCOMPARE(frmRejestr, form.data());
        QCOMPARE(u().edSearch->text(), QStringLiteral("zzz"));
    }

    // A new column: three empty fields give one message with three lines and three marks; the
    // number comes from the server and stays; after the save the list and the view stand on it.
    // Then its equipment: one position, then three cards from the pick page, in list order.
    void addColumnThenItsEquipment() {
        d->signIn(kSzef);
        addColumn(3, QStringLiteral("00003-2024"), QStringLiteral("Opole"), QStringLiteral("Krakowska 1"));
        addCard(1, QStringLiteral("Oprawa LED"), QStringLiteral("OL"), 1);
        addCard(2, QStringLiteral("Folia świetlna"), QString(), 2);
        addCard(3, QStringLiteral("Zasilacz"), QStringLiteral("ZS"), 1);
        addCard(4, QStringLiteral("Licznik"), QStringLiteral("LE"), 1);
        openRegister();

        d->trigger(frmRejestr->acDodaj);
        idle();
        QCOMPARE(page(), u().tiEdycja);
        QCOMPARE(frmRejestr->oper(), TOper::opAppend);
        QCOMPARE(u().lbiNaglowek->text(), QStringLiteral("Nowy wpis rejestru"));
        QCOMPARE(u().deDataMTZ->date(), QDate::currentDate());
        QCOMPARE(u().cbEdTyp->findText(QStringLiteral("Walec")), 0); // the tenant's known types

        d->trigger(frmRejestr->acEdOK);
        QCOMPARE(d->env().toasts,
                 QStringList({"Brak zdefiniowanej \"NumeruID\"\nBrak zdefiniowanej \"Miejscowości\"\n"
                              "Brak zdefiniowanej \"Ulicy\""}));
        QVERIFY(marked(u().edNumerID) && marked(u().edMiejscowosc) && marked(u().edUlica));
        QCOMPARE(d->server().requests(QStringLiteral("ApplyChangesPolaRSR")), 0);

        // The number button draws a number for the mounting year and then keeps it.
        const int rok = QDate::currentDate().year();
        d->trigger(frmRejestr->acNumer);
        idle();
        QCOMPARE(u().edNumerID->text(), QStringLiteral("00001-%1").arg(rok));
        QCOMPARE(frmRejestr->polaRSR().NUM, 1);
        u().deDataMTZ->setDate(QDate(2023, 4, 2));
        d->trigger(frmRejestr->acNumer);
        idle();
        QCOMPARE(u().edNumerID->text(), QStringLiteral("00001-2023"));
        QCOMPARE(d->server().requests(QStringLiteral("NumNext")), 1);

        d->env().toasts.clear();
        type(u().edMiejscowosc, QStringLiteral("Żółkiewka"));
        d->trigger(frmRejestr->acEdOK);
        QCOMPARE(d->env().toasts, QStringList({"Brak zdefiniowanej \"Ulicy\""}));
        QVERIFY(!marked(u().edNumerID) && !marked(u().edMiejscowosc) && marked(u().edUlica));
        type(u().edUlica, QStringLiteral("Świętej Anny 3"));
        d->env().toasts.clear();
        QTest::keyClick(u().edUlica, Qt::Key_Return); // Enter saves
        idle();
        QCOMPARE(d->env().toasts, QStringList());
        QCOMPARE(page(), u().tiView);
        QCOMPARE(frmRejestr->oper(), TOper::opNone);
        const int id = frmRejestr->widokIdRsr();
        QVERIFY(id > 0 && id != 3);
        QCOMPARE(frmRejestr->listaRejestru()->table()->current().asInteger(u"ID_RSR"), id);
        QCOMPARE(u().lvRejestr->currentIndex().data(ui::KeyRole).toInt(), id);
        QCOMPARE(u().lbvMiejscowosc->text(), QStringLiteral("Żółkiewka"));
        QCOMPARE(u().lbvNumerID->text(), QStringLiteral("00001-2023"));
        const QVariantList stored = row(id);
        QCOMPARE(stored.value(0).toString(), QStringLiteral("00001-2023"));
        QCOMPARE(stored.value(2).toString(), QStringLiteral("Świętej Anny 3"));
        QVERIFY(stored.value(3).isNull() && stored.value(4).isNull()); // empty type and power: NULL
        QCOMPARE(stored.value(5).toDouble(), 0.0);                     // GPS 0 is stored as 0
        QVERIFY(!stored.value(5).isNull());
        QCOMPARE(stored.value(8).toString(), QStringLiteral("0"));
        QVERIFY(stored.value(9).isNull());
        QCOMPARE(stored.value(10).toInt(), 1);

        // One position: quantity 1, no card; both checks; then saved and shown.
        equipmentLoaded();
        QCOMPARE(frmRejestr->listaPozycji()->rowCount(), 0);
        d->trigger(frmRejestr->wyposazenie()->acPozDodaj);
        idle();
        QCOMPARE(page(), u().tiWyposazenie);
        QCOMPARE(u().lbWNaglowek->text(), QStringLiteral("Nowa pozycja wyposażenia"));
        QCOMPARE(u().cbWKartoteka->currentIndex(), -1);
        QCOMPARE(u().cbWKartoteka->count(), 4);
        QCOMPARE(u().nbWIlosc->value(), 1.0);
        u().nbWIlosc->setValue(0);
        d->env().toasts.clear();
        d->trigger(frmRejestr->wyposazenie()->acWOK);
        QCOMPARE(d->env().toasts,
                 QStringList({"Brak zdefiniowanej kartoteki wyposażenia\nIlość musi być większa od zera"}));
        QVERIFY(marked(u().cbWKartoteka) && marked(u().nbWIlosc));
        u().cbWKartoteka->setCurrentIndex(1); // Folia świetlna: no code, unit kpl
        u().nbWIlosc->setValue(1234.5);
        d->env().toasts.clear();
        d->trigger(frmRejestr->wyposazenie()->acWOK);
        idle();
        QCOMPARE(d->env().toasts, QStringList());
        QCOMPARE(page(), u().tiView);
        QCOMPARE(shown(frmRejestr->listaPozycji()),
                 QStringList({QStringLiteral("Folia świetlna | 1\u00a0234,5 kpl")}));
        QCOMPARE(d->server()
                     .scalar(QStringLiteral("SELECT uwagi FROM lwp WHERE id_inst = ?"), {d->tenant()})
                     .toString(),
                 QString()); // remarks of a position: an empty text, not NULL
        QVERIFY(!d->server()
                     .scalar(QStringLiteral("SELECT uwagi FROM lwp WHERE id_inst = ?"), {d->tenant()})
                     .isNull());

        // Three cards from the pick page: Space toggles and moves on; the search hides cards
        // without dropping their checks.
        d->trigger(frmRejestr->wyposazenie()->acPozDodajWiele);
        idle();
        QCOMPARE(page(), u().tiListaPodz);
        // One bar over the cards, the search beside the refresh; nothing cut in a small window.
        QCOMPARE(u().edLPSearch->parentWidget(), u().cbLPOdswiez->parentWidget());
        frmRejestr->resize(800, 600);
        QTRY_COMPARE(ScreenDriver::clipped(frmRejestr), QStringList());
        d->env().toasts.clear();
        d->trigger(frmRejestr->wyposazenie()->acLPOK);
        QCOMPARE(d->env().toasts, QStringList({"Brak wybranych pozycji kartoteki."}));
        d->env().toasts.clear();
        u().lvListaPodz->setFocus();
        u().lvListaPodz->setCurrentIndex(frmRejestr->listaKart()->index(0, 0));
        QTest::keyClick(u().lvListaPodz, Qt::Key_Space); // Oprawa LED, then on to the next
        QCOMPARE(u().lvListaPodz->currentIndex().row(), 1);
        QTest::keyClick(u().lvListaPodz, Qt::Key_Down);  // past Folia świetlna
        QTest::keyClick(u().lvListaPodz, Qt::Key_Space); // Zasilacz
        type(u().edLPSearch, QStringLiteral("licz"));
        QTRY_COMPARE_WITH_TIMEOUT(frmRejestr->listaKart()->rowCount(), 1, 3000); // after the pause
        frmRejestr->listaKart()->setData(frmRejestr->listaKart()->index(0, 0), Qt::Checked,
                                         Qt::CheckStateRole);
        QCOMPARE(u().labLPWybrane->text(), QStringLiteral("Zaznaczono: 3"));
        u().edLPSearch->clear();
        QCOMPARE(frmRejestr->listaKart()->rowCount(), 4);
        QCOMPARE(frmRejestr->listaKart()->checkedKeys(), QSet<int>({1, 3, 4}));
        d->trigger(frmRejestr->wyposazenie()->acLPOK);
        idle();
        QCOMPARE(d->env().toasts, QStringList());
        QCOMPARE(page(), u().tiView);
        QCOMPARE(d->server().requests(QStringLiteral("GenerujPozycjeLWP")), 1);
        QCOMPARE(shown(frmRejestr->listaPozycji()),
                 QStringList({QStringLiteral("Folia świetlna | 1\u00a0234,5 kpl"), "Oprawa LED ;OL | 1 szt",
                              "Zasilacz ;ZS | 1 szt", "Licznik ;LE | 1 szt"}));
        QCOMPARE(d->server()
                     .scalar(QStringLiteral("SELECT COUNT(*) FROM lwp WHERE id_inst = ? AND id_rsr = ?"),
                             {d->tenant(), id})
                     .toInt(),
                 4);

        // Editing a position keeps every decimal the field holds: 0.125 stays 0.125.
        u().lvPozPodz->setCurrentIndex(frmRejestr->listaPozycji()->index(0, 0));
        emit u().lvPozPodz->activated(frmRejestr->listaPozycji()->index(0, 0)); // a double click edits
        idle();
        QCOMPARE(page(), u().tiWyposazenie);
        QCOMPARE(u().lbWNaglowek->text(), QStringLiteral("Edycja pozycji wyposażenia"));
        QCOMPARE(u().cbWKartoteka->currentText(), QStringLiteral("Folia świetlna"));
        QCOMPARE(u().nbWIlosc->value(), 1234.5);
        u().nbWIlosc->setValue(0.125);
        d->trigger(frmRejestr->wyposazenie()->acWOK);
        idle();
        QCOMPARE(shown(frmRejestr->listaPozycji()).first(), QStringLiteral("Folia świetlna | 0,125 kpl"));
        QCOMPARE(d->server()
                     .scalar(QStringLiteral("SELECT ilosc FROM lwp WHERE id_inst = ? AND id_kwp = 2"),
                             {d->tenant()})
                     .toDouble(),
                 0.125);
    }

    // A save the server refuses keeps the page with what was typed; the next attempt sends the
    // one record again under the key already issued, never a second row.
    void refusedSaveThenRetry() {
        d->signIn(kSzef);
        openRegister();
        d->trigger(frmRejestr->acDodaj);
        idle();
        type(u().edNumerID, QStringLiteral("A-1"));
        type(u().edMiejscowosc, QStringLiteral("Opole"));
        type(u().edUlica, QStringLiteral("Ozimska 1"));
        // Written as the record's tenant: the server refuses it.
        d->asAnotherTenant([&] {
            d->trigger(frmRejestr->acEdOK);
            idle();
        });
        QCOMPARE(d->env().toasts.size(), 1);
        QCOMPARE(page(), u().tiEdycja);
        QCOMPARE(u().edUlica->text(), QStringLiteral("Ozimska 1"));
        QVERIFY(frmRejestr->acEdOK->isEnabled() && frmRejestr->acEdAnuluj->isEnabled());
        const int key = frmRejestr->polaRSR().ID_RSR;
        QVERIFY(key > 0);
        d->env().toasts.clear();
        d->trigger(frmRejestr->acEdOK);
        idle();
        QCOMPARE(d->env().toasts, QStringList());
        QCOMPARE(page(), u().tiView);
        QCOMPARE(frmRejestr->widokIdRsr(), key);
        QCOMPARE(d->server()
                     .scalar(QStringLiteral("SELECT COUNT(*) FROM rsr WHERE id_inst = ?"), {d->tenant()})
                     .toInt(),
                 1);
        QCOMPARE(d->server().requests(QStringLiteral("GetNewId")), 1);
    }

    // Edit boxes take no more than their fields hold; GPS stays within the globe.
    void fieldLimits() {
        TfrmRejestr form; // not shown: nothing is loaded
        Ui::TfrmRejestr& f = form.form();
        const std::pair<QLineEdit*, int> edits[] = {{f.edNumerID, 15},
                                                    {f.edMiejscowosc, 50},
                                                    {f.edUlica, 100},
                                                    {f.cbEdTyp->lineEdit(), 10},
                                                    {f.cbEdZasilanie->lineEdit(), 10},
                                                    {f.edWSn, 50}};
        for (const auto& [edit, size] : edits) {
            type(edit, QString(size + 5, u'ż'));
            QCOMPARE(edit->text().size(), size);
        }
        QCOMPARE(f.nbGPSN->minimum(), -90.0);
        QCOMPARE(f.nbGPSN->maximum(), 90.0);
        QCOMPARE(f.nbGpsE->minimum(), -180.0);
        QCOMPARE(f.nbGpsE->maximum(), 180.0);
        QCOMPARE(f.nbWIlosc->decimals(), 3);
        f.nbGPSN->setValue(123.4567891);
        QCOMPARE(f.nbGPSN->value(), 90.0);
    }

    // The texts of the lists and of the screen.
    void texts_data() {
        QTest::addColumn<QString>("made");
        QTest::addColumn<QString>("expected");
        QTest::newRow("column") << nazwaSlupa(QStringLiteral(" Łódź "), QStringLiteral("Długa 5 "))
                                << QStringLiteral("Łódź; Długa 5");
        QTest::newRow("card with code")
            << nazwaKartoteki(QStringLiteral("N"), QStringLiteral("K")) << QStringLiteral("N ;K");
        QTest::newRow("card, blank code")
            << nazwaKartoteki(QStringLiteral("N"), QStringLiteral("  ")) << QStringLiteral("N");
        QTest::newRow("grouped, one decimal")
            << iloscZJednostka(1234.5, QStringLiteral("U")) << QStringLiteral("1\u00a0234,5 U");
        QTest::newRow("whole") << iloscZJednostka(2, QStringLiteral("szt")) << QStringLiteral("2 szt");
        QTest::newRow("three decimals")
            << iloscZJednostka(0.125, QStringLiteral("kg")) << QStringLiteral("0,125 kg");
        QTest::newRow("millions") << iloscZJednostka(1234567.891, QString())
                                  << QStringLiteral("1\u00a0234\u00a0567,891 ");
        QTest::newRow("negative") << iloscZJednostka(-1.5, QStringLiteral("m")) << QStringLiteral("-1,5 m");
        QTest::newRow("zero") << iloscZJednostka(0, QStringLiteral("m")) << QStringLiteral("0 m");
        QTest::newRow("one column") << liczbaSlupow(1) << QStringLiteral("1 słup");
        QTest::newRow("few columns") << liczbaSlupow(22) << QStringLiteral("22 słupy");
        QTest::newRow("many columns") << liczbaSlupow(12) << QStringLiteral("12 słupów");
        QTest::newRow("many columns again") << liczbaSlupow(25) << QStringLiteral("25 słupów");
        QTest::newRow("remarks stored")
            << ui::memoDoPola(QStringLiteral("a\nb")) << QStringLiteral("a\r\nb\r\n");
        QTest::newRow("no remarks") << ui::memoDoPola(QString()) << QString();
        QTest::newRow("remarks shown")
            << ui::poleDoMemo(QStringLiteral("a\r\nb\r\n")) << QStringLiteral("a\nb");
    }
    void texts() {
        QFETCH(QString, made);
        QFETCH(QString, expected);
        QCOMPARE(made, expected);
    }

    // Editing a column: the save leaves the view on that column; cancelling an add goes back to
    // no operation, so the next view loads its own column's equipment; Escape leaves each page.
    void editKeepsTheViewAndCancelResets() {
        d->signIn(kSzef);
        threeColumnsOneLampOnTheSecond(2);
        openRegister();

        view(2);
        QCOMPARE(shown(frmRejestr->listaPozycji()), QStringList({"Oprawa LED ;OL | 2 szt"}));
        d->trigger(frmRejestr->acEdycja);
        idle();
        QCOMPARE(page(), u().tiEdycja);
        QCOMPARE(u().lbiNaglowek->text(), QStringLiteral("Edycja rejestru słupów reklamowych"));
        QCOMPARE(u().edUlica->text(), QStringLiteral("Ozimska 2"));
        u().edUlica->clear();
        type(u().edUlica, QStringLiteral("Ozimska 22"));
        d->trigger(frmRejestr->acEdOK);
        idle();
        QCOMPARE(page(), u().tiView);
        QCOMPARE(frmRejestr->widokIdRsr(), 2);
        equipmentLoaded();
        QCOMPARE(shown(frmRejestr->listaPozycji()), QStringList({"Oprawa LED ;OL | 2 szt"}));
        QCOMPARE(u().lbvUlica->text(), QStringLiteral("Ozimska 22"));
        QCOMPARE(u().lvRejestr->currentIndex().data(ui::KeyRole).toInt(), 2);
        QCOMPARE(row(2).value(2).toString(), QStringLiteral("Ozimska 22"));

        // Escape: view → list; an add cancelled by Escape leaves no operation behind.
        QTest::keyClick(frmRejestr, Qt::Key_Escape);
        QCOMPARE(page(), u().tiLIsta);
        d->trigger(frmRejestr->acDodaj);
        idle();
        QCOMPARE(frmRejestr->oper(), TOper::opAppend);
        QTest::keyClick(u().edMiejscowosc, Qt::Key_Escape);
        QCOMPARE(page(), u().tiLIsta);
        QCOMPARE(frmRejestr->oper(), TOper::opNone);
        view(2);
        QCOMPARE(shown(frmRejestr->listaPozycji()), QStringList({"Oprawa LED ;OL | 2 szt"}));
        QCOMPARE(d->server().requests(QStringLiteral("GetPozPodz")), 3);

        // The view refreshes its equipment with F5; the back button leaves it.
        QTest::keyClick(frmRejestr, Qt::Key_F5);
        idle();
        QTRY_COMPARE(d->server().requests(QStringLiteral("GetPozPodz")), 4);
        frmRejestr->MasterButton->click();
        QCOMPARE(page(), u().tiLIsta);
        const int loads = d->server().requests(QStringLiteral("GetRejestr"));
        QTest::keyClick(frmRejestr, Qt::Key_F5);
        idle();
        QCOMPARE(d->server().requests(QStringLiteral("GetRejestr")), loads + 1);
        QCOMPARE(d->env().toasts, QStringList());
    }

    // Escape on the edit page leaves at once when nothing was changed and asks first when something
    // was: "Nie" keeps the page and what was typed, "Tak" leaves it unsaved. Enter in the type's
    // box (an editable combo box) saves, as it does in a line edit.
    void editPageKeys() {
        d->signIn(kSzef);
        addColumn(1, QStringLiteral("00001-2024"), QStringLiteral("Opole"), QStringLiteral("Krakowska 1"));
        openRegister();
        view(1);
        d->trigger(frmRejestr->acEdycja);
        idle();
        QCOMPARE(page(), u().tiEdycja);
        QTest::keyClick(u().edUlica, Qt::Key_Escape);
        QCOMPARE(page(), u().tiView);
        QCOMPARE(d->env().questions, QStringList());

        d->trigger(frmRejestr->acEdycja);
        idle();
        u().edUlica->setFocus();
        u().edUlica->end(false);
        QTest::keyClicks(u().edUlica, QStringLiteral(" bis"));
        QTest::keyClick(u().edUlica, Qt::Key_Escape); // "Nie"
        QCOMPARE(d->env().questions,
                 QStringList({"Przerwać edycję? Wprowadzone zmiany nie zostaną zapisane."}));
        QCOMPARE(page(), u().tiEdycja);
        QCOMPARE(u().edUlica->text(), QStringLiteral("Krakowska 1 bis"));
        d->env().answers << true;
        QTest::keyClick(u().edUlica, Qt::Key_Escape);
        QCOMPARE(page(), u().tiView);
        QCOMPARE(row(1).value(2).toString(), QStringLiteral("Krakowska 1"));

        d->trigger(frmRejestr->acEdycja);
        idle();
        QLineEdit* typ = u().cbEdTyp->lineEdit();
        QVERIFY(typ);
        typ->setFocus();
        typ->clear();
        QTest::keyClicks(typ, QStringLiteral("Kwadrat"));
        QTest::keyClick(typ, Qt::Key_Return);
        idle();
        QCOMPARE(page(), u().tiView);
        QCOMPARE(row(1).value(3).toString(), QStringLiteral("Kwadrat"));
        QCOMPARE(d->env().toasts, QStringList());
    }

    // "Dodaj" right after leaving a view page, its equipment still to come: the equipment's load
    // may run beside the new column's and end after it; the edit page opens all the same.
    void addWhileTheLeftViewLoadsItsEquipment() {
        d->signIn(kSzef);
        addColumn(1, QStringLiteral("00001-2024"), QStringLiteral("Opole"), QStringLiteral("Krakowska 1"));
        openRegister();
        u().lvRejestr->setCurrentIndex(frmRejestr->listaRejestru()->index(1, 0));
        d->trigger(frmRejestr->acView);
        QVERIFY(frmRejestr->wyposazenie()->tiPozPodz->isActive());
        frmRejestr->MasterButton->click();
        QCOMPARE(page(), u().tiLIsta);
        frmRejestr->wyposazenie()->tiPozPodz->setInterval(
            0); // the equipment's load starts while the add's runs
        d->trigger(frmRejestr->acDodaj);
        QTRY_VERIFY_WITH_TIMEOUT(!frmRejestr->wyposazenie()->tiPozPodz->isActive() &&
                                     !frmRejestr->zadania()->busy(),
                                 test::kScreenWait);
        QCOMPARE(page(), u().tiEdycja);
        QCOMPARE(frmRejestr->oper(), TOper::opAppend);
        QCOMPARE(d->env().toasts, QStringList());
    }

    // The number button: a typed integer is formatted without the server; the clear button drops
    // the number so the next press draws a new one; no mounting date: a message and no change.
    void numberButton() {
        d->signIn(kSzef);
        addColumn(1, QStringLiteral("00041-2024"), QStringLiteral("Opole"), QStringLiteral("Krakowska 1"),
                  QDate(2024, 5, 1), 41);
        openRegister();
        view(1);
        d->trigger(frmRejestr->acEdycja);
        idle();
        QCOMPARE(frmRejestr->polaRSR().NUM, 41);
        u().deDataMTZ->setDate(QDate(2025, 1, 2));
        d->trigger(frmRejestr->acNumer); // the column's own number, in the new year
        QCOMPARE(u().edNumerID->text(), QStringLiteral("00041-2025"));
        u().edNumerID->setText(QStringLiteral("12"));
        d->trigger(frmRejestr->acNumer);
        QCOMPARE(u().edNumerID->text(), QStringLiteral("00012-2025"));
        QCOMPARE(frmRejestr->polaRSR().NUM, 12);
        u().edNumerID->setText(QStringLiteral("123456"));
        d->trigger(frmRejestr->acNumer);
        QCOMPARE(u().edNumerID->text(), QStringLiteral("123456-2025"));
        QCOMPARE(d->server().requests(QStringLiteral("NumNext")), 0);

        d->trigger(frmRejestr->acNumerCzysc);
        QCOMPARE(u().edNumerID->text(), QString());
        QCOMPARE(frmRejestr->polaRSR().NUM, 0);
        d->trigger(frmRejestr->acNumer);
        idle();
        QCOMPARE(u().edNumerID->text(), QStringLiteral("00001-2025"));
        QCOMPARE(d->server().requests(QStringLiteral("NumNext")), 1);

        u().cbBrakDaty->click();
        QCOMPARE(u().deDataMTZ->text().trimmed(), QString()); // "no date" shows nothing
        d->trigger(frmRejestr->acNumer);
        QCOMPARE(d->env().toasts, QStringList({"Brak zdefiniowanej daty montażu."}));
        QCOMPARE(u().edNumerID->text(), QStringLiteral("00001-2025"));
        QCOMPARE(frmRejestr->polaRSR().NUM, 1);

        // Saved without a date: NULL in the database.
        d->trigger(frmRejestr->acEdOK);
        idle();
        QVERIFY(row(1).value(7).isNull());
        QCOMPARE(row(1).value(10).toInt(), 1);
    }

    // Deleting asks first: "Nie" keeps the column and asks the server nothing; "Tak" deletes it; a
    // column the server refuses to delete (another user has put it in the trash meanwhile) shows the
    // server's message once and stays. Positions go the same way from their list's context menu.
    void deleteConfirmedDeclinedRefused() {
        d->signIn(kSzef);
        threeColumnsOneLampOnTheSecond(1);
        openRegister();
        auto select = [&](int id) {
            for (int r = 0; r < frmRejestr->listaRejestru()->rowCount(); ++r)
                if (frmRejestr->listaRejestru()->index(r, 0).data(ui::KeyRole).toInt() == id)
                    u().lvRejestr->setCurrentIndex(frmRejestr->listaRejestru()->index(r, 0));
        };
        QVERIFY(u().lvRejestr->actions().contains(frmRejestr->acUsun)); // the context menu's "Usuń"
        QCOMPARE(frmRejestr->acUsun->text(), QStringLiteral("Usuń"));

        select(1);
        u().lvRejestr->setFocus();
        QTest::keyClick(u().lvRejestr, Qt::Key_Delete); // declined
        QCOMPARE(
            d->env().questions,
            QStringList({"Czy usunąć słup 00001-2024 Opole; Krakowska 1?\nSłup trafi do kosza na 30 dni."}));
        QCOMPARE(d->env().destructive, d->env().questions); // "Tak" painted as d->env().destructive
        QCOMPARE(d->server().requests(QStringLiteral("UsunRSR")), 0);
        QCOMPARE(shownColumns().size(), 3);

        d->env().answers << true;
        QTest::keyClick(u().lvRejestr, Qt::Key_Delete);
        idle();
        QCOMPARE(shownColumns(), QStringList({"Opole; Ozimska 2", "Opole; Reymonta 3"}));
        QVERIFY(row(1).isEmpty());

        d->env().answers << true;
        select(3);
        d->server().exec(QStringLiteral("UPDATE rsr SET trash_id = 7 WHERE id_inst = ? AND id_rsr = 3"),
                         {d->tenant()});
        d->trigger(frmRejestr->acUsun);
        idle();
        QCOMPARE(d->env().toasts, QStringList({"Nie znaleziono rekordu do usunięcia"}));
        QCOMPARE(shownColumns(), QStringList({"Opole; Ozimska 2", "Opole; Reymonta 3"}));

        view(2);
        QVERIFY(u().lvPozPodz->actions().contains(frmRejestr->wyposazenie()->acPozUsun));
        u().lvPozPodz->setCurrentIndex(frmRejestr->listaPozycji()->index(0, 0));
        u().lvPozPodz->setFocus();
        d->env().answers << true;
        QTest::keyClick(u().lvPozPodz, Qt::Key_Delete);
        idle();
        QCOMPARE(d->env().questions.last(), QStringLiteral("Czy usunąć pozycję wyposażenia Oprawa LED ;OL?"));
        QCOMPARE(d->env().destructive, d->env().questions);
        QCOMPARE(frmRejestr->listaPozycji()->rowCount(), 0);
        QVERIFY(!d->server()
                     .scalar(QStringLiteral("SELECT 1 FROM lwp WHERE id_inst = ? AND trash_id IS NULL"),
                             {d->tenant()})
                     .isValid());
    }

    void readOnlyRoles_data() {
        QTest::addColumn<int>("grupa");
        QTest::newRow("user") << 2;
        QTest::newRow("guest") << 3;
    }
    // A user and a guest see the list, the view and the equipment, print labels, and change
    // nothing: every changing action is off, and the Delete key asks nothing.
    void readOnlyRoles() {
        QFETCH(int, grupa);
        d->signIn(kSzef, grupa);
        addColumn(1, QStringLiteral("00001-2024"), QStringLiteral("Opole"), QStringLiteral("Krakowska 1"));
        addCard(1, QStringLiteral("Oprawa LED"), QStringLiteral("OL"));
        d->server().exec(
            QStringLiteral("INSERT INTO lwp (id_inst, id_lwp, id_kwp, id_rsr, ilosc) VALUES (?, 1, 1, 1, 1)"),
            {d->tenant()});
        openRegister();
        QCOMPARE(frmRejestr->dostep(), TAccess::uacReadOnly);
        QCOMPARE(shownColumns(), QStringList({"Opole; Krakowska 1"}));
        u().lvRejestr->setCurrentIndex(frmRejestr->listaRejestru()->index(1, 0));
        QVERIFY(!frmRejestr->acDodaj->isEnabled() && !u().cbDodaj->isEnabled());
        QVERIFY(!frmRejestr->acUsun->isEnabled());
        QVERIFY(!frmRejestr->acPrzelicz->isEnabled());
        QVERIFY(!frmRejestr->acPrzelicz->isVisible()); // not in the list's menu either
        u().lvRejestr->setFocus();
        QTest::keyClick(u().lvRejestr, Qt::Key_Delete);
        QCOMPARE(d->env().questions, QStringList());
        view(1);
        QCOMPARE(shown(frmRejestr->listaPozycji()), QStringList({"Oprawa LED ;OL | 1 szt"}));
        u().lvPozPodz->setCurrentIndex(frmRejestr->listaPozycji()->index(0, 0));
        for (QAction* a : {frmRejestr->acEdycja, frmRejestr->wyposazenie()->acPozDodaj,
                           frmRejestr->wyposazenie()->acPozDodajWiele, frmRejestr->wyposazenie()->acPozEdycja,
                           frmRejestr->wyposazenie()->acPozUsun})
            QVERIFY2(!a->isEnabled(), qPrintable(a->objectName()));
        QVERIFY(!u().btnEdycja->isEnabled());
        emit u().lvPozPodz->activated(
            frmRejestr->listaPozycji()->index(0, 0)); // a double click edits nothing
        QCOMPARE(page(), u().tiView);
        QVERIFY(frmRejestr->acWydrukQR->isEnabled());
        QCOMPARE(d->env().toasts, QStringList());
    }

    // The QR label: written into the documents folder as FR<date><time>.pdf, opened in the
    // document opener, its code scanned back to the column's tag. A print-out the server refuses
    // or has not shows the message and opens nothing.
    void qrLabelPrintOut() {
        d->signIn(kSzef);
        addColumn(12, QStringLiteral("00012-2024"), QStringLiteral("Łódź"), QStringLiteral("Piotrkowska 1"));
        addColumn(10000, QStringLiteral("10000-2024"), QStringLiteral("Łódź"),
                  QStringLiteral("Piotrkowska 2"));
        openRegister();
        view(12);
        d->trigger(frmRejestr->acWydrukQR);
        QTRY_COMPARE_WITH_TIMEOUT(documentWindows().size(), 1, test::kScreenWait);
        idle();
        QCOMPARE(d->env().toasts, QStringList());
        const QDir documents(QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation));
        const QStringList files = documents.entryList({QStringLiteral("FR*.pdf")}, QDir::Files);
        QCOMPARE(files.size(), 1);
        QVERIFY2(QRegularExpression(QStringLiteral("^FR\\d{4}-\\d{2}-\\d{4}-\\d{2}-\\d{2}\\.pdf$"))
                     .match(files.first())
                     .hasMatch(),
                 qPrintable(files.first()));
        QTRY_COMPARE(documentWindows().first()->document()->status(), QPdfDocument::Status::Ready);
        QCOMPARE(qrCodesOf(documentWindows().first()->document()), QStringList({tag(d->tenant(), 12)}));
        documentWindows().first()->close();

        // Wider than the tag's four digits: the server's message, no window, no new file.
        frmRejestr->MasterButton->click();
        view(10000);
        d->trigger(frmRejestr->acWydrukQR);
        QTRY_COMPARE_WITH_TIMEOUT(d->env().toasts.size(), 1, test::kScreenWait);
        QVERIFY2(d->env().toasts.first().contains(QStringLiteral("10000")),
                 qPrintable(d->env().toasts.first()));
        // The column gone behind the screen's back: nothing to print.
        d->server().exec(QStringLiteral("DELETE FROM rsr WHERE id_inst = ? AND id_rsr = 10000"),
                         {d->tenant()});
        d->trigger(frmRejestr->acWydrukQR);
        QTRY_COMPARE_WITH_TIMEOUT(d->env().toasts.size(), 2, test::kScreenWait);
        QCOMPARE(d->env().toasts.last(), QStringLiteral("Brak pliku wydruku QR do pobrania"));
        idle();
        QTRY_COMPARE(documentWindows().size(), 0);
        QCOMPARE(documents.entryList({QStringLiteral("FR*.pdf")}, QDir::Files).size(), 1);
    }

    // "Drukuj etykiety": one decodable label for each column the list shows after a search.
    void bulkLabelSheet() {
        d->signIn(kSzef);
        for (int id = 1; id <= 20; ++id)
            addColumn(id, QStringLiteral("%1-2024").arg(id, 5, 10, QLatin1Char('0')),
                      id % 4 == 0 ? QStringLiteral("Kraków") : QStringLiteral("Opole"),
                      QStringLiteral("Długa %1").arg(id));
        openRegister();
        type(u().edSearch, QStringLiteral("krak"));
        QTRY_COMPARE_WITH_TIMEOUT(shownColumns().size(), 5, 3000);
        d->trigger(frmRejestr->acEtykiety);
        QTRY_COMPARE_WITH_TIMEOUT(documentWindows().size(), 1, test::kScreenWait);
        idle();
        QCOMPARE(d->env().toasts, QStringList());
        TfrmDokument* window = documentWindows().first();
        QTRY_COMPARE(window->document()->status(), QPdfDocument::Status::Ready);
        QStringList expected;
        for (int id : {4, 8, 12, 16, 20})
            expected << tag(d->tenant(), id);
        expected.sort();
        QCOMPARE(qrCodesOf(window->document()), expected);
    }

    // "Eksport CSV": the list as shown, UTF-8 with BOM, semicolons, opened back with the same rows
    // and Polish letters; a text with a semicolon is quoted.
    void csvExport() {
        d->signIn(kSzef);
        addColumn(1, QStringLiteral("00001-2024"), QStringLiteral("Łódź"), QStringLiteral("Żwirki; Wigury 3"),
                  QDate(2024, 5, 1), 1, 51.759445, 19.457216);
        addColumn(2, QStringLiteral("00002-2024"), QStringLiteral("Gdańsk"), QStringLiteral("Długa 1"));
        addColumn(3, QStringLiteral("00003-2024"), QStringLiteral("Łódź"), QStringLiteral("=SUMA(A1)"),
                  QVariant());
        openRegister();
        type(u().edSearch, QStringLiteral("łódź"));
        QTRY_COMPARE_WITH_TIMEOUT(shownColumns().size(), 2, 3000);
        const QString path = QDir(d->env().work.path()).filePath(QStringLiteral("rejestr"));
        QString proposed;
        ui::setSaveFileSink([&](const QString& proposal) {
            proposed = proposal;
            return path;
        });
        d->trigger(frmRejestr->acEksport);
        idle(); // written on a worker
        QVERIFY2(proposed.endsWith(QStringLiteral(".csv")), qPrintable(proposed));
        QFile f(path + QStringLiteral(".csv"));
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QByteArray bytes = f.readAll();
        QVERIFY(bytes.startsWith("\xEF\xBB\xBF"));
        const QStringList lines =
            QString::fromUtf8(bytes.mid(3)).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
        QCOMPARE(lines,
                 QStringList(
                     {"Numer identyfikacyjny;Miejscowość;Ulica;Typ;Zasilanie;GPS North;GPS East;Data montażu;"
                      "Kartoteka nieaktywna;Uwagi;Klucz",
                      "00001-2024;Łódź;\"Żwirki; Wigury 3\";Walec;;51,759445;19,457216;2024-05-01;;;1",
                      "00003-2024;Łódź;'=SUMA(A1);Walec;;0,000000;0,000000;;;;3"}));
        QCOMPARE(d->env().toasts,
                 QStringList({QStringLiteral("Zapisano 2 słupy do pliku %1.csv").arg(path)}));

        // Cancelling the file dialog writes nothing.
        d->env().toasts.clear();
        ui::setSaveFileSink([](const QString&) { return QString(); });
        d->trigger(frmRejestr->acEksport);
        QCOMPARE(d->env().toasts, QStringList());
    }

    // "Pokaż na mapie" hands the column's position to the browser, off at 0/0; "Załączniki" opens
    // the column's attachments; "Zdarzenie" the column's events.
    void viewPageLinks() {
        d->signIn(kSzef);
        addColumn(1, QStringLiteral("00001-2024"), QStringLiteral("Łódź"), QStringLiteral("Piotrkowska 1"),
                  QDate(2024, 5, 1), 0, 51.759445, -19.5);
        addColumn(2, QStringLiteral("00002-2024"), QStringLiteral("Łódź"), QStringLiteral("Piotrkowska 2"));
        Browser browser;
        QDesktopServices::setUrlHandler(QStringLiteral("https"), &browser, "open");
        openRegister();
        view(2);
        QVERIFY(!frmRejestr->acMapa->isEnabled());
        QCOMPARE(u().lbvGps->text(), QString()); // none: not "0.000000, 0.000000"
        frmRejestr->MasterButton->click();
        view(1);
        // The position as map sites give it, whatever the locale writes decimals with.
        QCOMPARE(u().lbvGps->text(), QStringLiteral("51.759445, -19.500000"));
        d->trigger(frmRejestr->acMapa);
        QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
        QCOMPARE(
            browser.opened,
            QList<QUrl>({QUrl(QStringLiteral("https://www.openstreetmap.org/?mlat=51.759445&mlon=-19.500000"
                                             "#map=17/51.759445/-19.500000"))}));

        // The events of the column on the view page, the events screen opened through its opener.
        QVERIFY(czyEkranDostepny(TEkran::Zdarzenia));
        d->server().exec(
            QStringLiteral("INSERT INTO rzd (id_inst, id_rzd, id_rsr, id_lzd, nazwa, dataoper) VALUES "
                           "(?, 101, 1, 2, 'Przegląd', '2025-03-07'), (?, 102, 2, 2, 'Inny', '2025-03-07')"),
            {d->tenant(), d->tenant()});
        d->trigger(frmRejestr->acZdarzenie);
        QVERIFY(frmZdarzenia && frmZdarzenia->isVisible());
        QPointer<TfrmZdarzenia> zdarzenia = frmZdarzenia;
        QCOMPARE(zdarzenia->IdRsr(), 1);
        // Windows opened for the column say whose items they list.
        QCOMPARE(zdarzenia->windowTitle(), QStringLiteral("Zdarzenia — 00001-2024, Łódź; Piotrkowska 1"));
        QTRY_VERIFY_WITH_TIMEOUT(!zdarzenia->zadania()->busy(), test::kScreenWait);
        QCOMPARE(zdarzenia->mtZdarzenia().recordCount(), 1);
        QCOMPARE(zdarzenia->mtZdarzenia().current().asInteger(u"ID_RZD"), 101);
        zdarzenia->close();
        QTRY_VERIFY(zdarzenia.isNull());
        d->trigger(frmRejestr->acDok);
        QVERIFY(frmListaPic && frmListaPic->isVisible());
        QCOMPARE(frmListaPic->ID(), 1);
        QCOMPARE(frmListaPic->TypViewPic(), TTypViewPic::tvpRejestr);
        QPointer<TfrmListaPic> zalaczniki = frmListaPic;
        QCOMPARE(zalaczniki->windowTitle(),
                 QStringLiteral("Lista załączników — 00001-2024, Łódź; Piotrkowska 1"));
        QTRY_VERIFY_WITH_TIMEOUT(!zalaczniki->zadania()->busy(), test::kScreenWait);
        zalaczniki->close();
        QTRY_VERIFY(zalaczniki.isNull());
        QCOMPARE(d->env().toasts, QStringList());
    }

    // Ctrl+Shift+F2 asks first, keeps the number a column has, draws numbers only for columns
    // without one, passes over columns without a mounting date, and refreshes the list.
    void renumberingKeepsNumbers() {
        d->signIn(kSzef);
        addColumn(1, QStringLiteral("00007-2024"), QStringLiteral("Opole"), QStringLiteral("A 1"),
                  QDate(2024, 5, 1), 7);
        addColumn(2, QStringLiteral("stary"), QStringLiteral("Opole"), QStringLiteral("B 2"),
                  QDate(2025, 2, 3));
        addColumn(3, QStringLiteral("bez daty"), QStringLiteral("Opole"), QStringLiteral("C 3"), QVariant());
        addColumn(4, QStringLiteral("12"), QStringLiteral("Opole"), QStringLiteral("D 4"), QDate(2023, 1, 1));
        addColumn(5, QStringLiteral("00009-2023"), QStringLiteral("Opole"), QStringLiteral("E 5"),
                  QDate(2024, 6, 1), 9);
        openRegister();
        // Reached from the list's menu too, not only by its keys.
        auto* lista = u().lvRejestr->findChild<ui::RecordList*>();
        QVERIFY(lista && lista->rowMenu()->actions().contains(frmRejestr->acPrzelicz));
        QVERIFY(frmRejestr->acPrzelicz->isVisible() && frmRejestr->acPrzelicz->isEnabled());
        QTest::keyClick(frmRejestr, Qt::Key_F2, Qt::ControlModifier | Qt::ShiftModifier);
        QCOMPARE(d->env().questions, QStringList({"Przenumerować 5 słupów?"}));
        QCOMPARE(d->env().destructive, QStringList()); // a plain question: nothing is deleted
        QCOMPARE(d->server().requests(QStringLiteral("GetPolaRSR")), 0);

        d->env().answers << true;
        QTest::keyClick(frmRejestr, Qt::Key_F2, Qt::ControlModifier | Qt::ShiftModifier);
        QVERIFY(frmRejestr->postepNumeracji());
        QVERIFY(!frmRejestr->acOdswiez->isEnabled()); // no refresh meanwhile
        const int loads = d->server().requests(QStringLiteral("GetRejestr"));
        idle();
        QCOMPARE(d->env().toasts, QStringList());
        QVERIFY(!frmRejestr->postepNumeracji());
        QCOMPARE(d->server().requests(QStringLiteral("GetRejestr")), loads + 1); // refreshed at the end
        QCOMPARE(row(1).value(0).toString(), QStringLiteral("00007-2024"));
        QCOMPARE(row(2).value(0).toString(), QStringLiteral("00001-2025"));
        QCOMPARE(row(2).value(10).toInt(), 1);
        QCOMPARE(row(3).value(0).toString(), QStringLiteral("bez daty"));
        QCOMPARE(row(4).value(0).toString(), QStringLiteral("00012-2023"));
        QCOMPARE(row(4).value(10).toInt(), 12);
        QCOMPARE(row(5).value(0).toString(),
                 QStringLiteral("00009-2024")); // its number, the year of its date
        QCOMPARE(d->server().requests(QStringLiteral("NumNext")), 1);
        QCOMPARE(d->server().requests(QStringLiteral("ApplyChangesPolaRSR")),
                 3); // unchanged columns are not sent
        QVERIFY(shown(frmRejestr->listaRejestru()).contains(QStringLiteral("# 00012-2023")));
    }

    // GPS as map sites give it: a pair pasted into "GPS North" fills both, a dot typed into a
    // Polish box is the fraction's, and both are stored whole.
    void gpsPastedAndTypedAsMapSitesGiveIt() {
        d->signIn(kSzef);
        addColumn(1, QStringLiteral("00001-2026"), QStringLiteral("Łódź"), QStringLiteral("A 1"),
                  QDate(2026, 5, 1));
        openRegister();
        view(1);
        d->trigger(frmRejestr->acEdycja);
        idle();
        QApplication::clipboard()->setText(QStringLiteral("51.76543, 19.45678"));
        u().nbGPSN->setFocus();
        QTest::keyClick(u().nbGPSN, Qt::Key_V, Qt::ControlModifier);
        QCOMPARE(u().nbGPSN->value(), 51.76543);
        QCOMPARE(u().nbGpsE->value(), 19.45678);
        u().nbGpsE->setFocus();
        u().nbGpsE->selectAll();
        QTest::keyClicks(u().nbGpsE, QStringLiteral("19.5"));
        d->trigger(frmRejestr->acEdOK);
        idle();
        QCOMPARE(d->env().toasts, QStringList());
        QCOMPARE(row(1).value(5).toDouble(), 51.76543);
        QCOMPARE(row(1).value(6).toDouble(), 19.5);
    }

    // A number names one column: renumbering gives a column whose own number another column has
    // the next free one, the number button skips numbers in use, and a save with a number in use
    // is refused naming the other column while the edit page keeps what was typed.
    void numbersInUseAreNeverGivenTwice() {
        d->signIn(kSzef);
        addColumn(1, QStringLiteral("00017-2026"), QStringLiteral("Opole"), QStringLiteral("A 1"),
                  QDate(2026, 5, 1), 17);
        addColumn(2, QStringLiteral("17"), QStringLiteral("Opole"), QStringLiteral("B 2"), QDate(2026, 6, 1));
        addColumn(3, QStringLiteral("00001-2026"), QStringLiteral("Opole"), QStringLiteral("C 3"),
                  QDate(2026, 7, 1), 1);
        openRegister();
        d->env().answers << true;
        QTest::keyClick(frmRejestr, Qt::Key_F2, Qt::ControlModifier | Qt::ShiftModifier);
        idle();
        QCOMPARE(d->env().toasts, QStringList());
        QCOMPARE(row(1).value(0).toString(), QStringLiteral("00017-2026"));
        QCOMPARE(row(2).value(0).toString(), QStringLiteral("00002-2026")); // 00017 and 00001 are taken
        QCOMPARE(row(2).value(10).toInt(), 2);

        d->trigger(frmRejestr->acDodaj);
        idle();
        u().deDataMTZ->setDate(QDate(2026, 8, 1));
        d->trigger(frmRejestr->acNumer);
        idle();
        QCOMPARE(u().edNumerID->text(), QStringLiteral("00003-2026"));

        u().edNumerID->setText(QStringLiteral("00017-2026"));
        type(u().edMiejscowosc, QStringLiteral("Opole"));
        type(u().edUlica, QStringLiteral("Nowa 4"));
        d->trigger(frmRejestr->acEdOK);
        idle();
        QCOMPARE(d->env().toasts,
                 QStringList{QStringLiteral("Numer 00017-2026 ma już inny słup: Opole, A 1 (klucz 1). Podaj "
                                            "inny numer albo pobierz kolejny.")});
        QCOMPARE(page(), u().tiEdycja);
        QCOMPARE(u().edNumerID->text(), QStringLiteral("00017-2026"));
        QCOMPARE(u().edUlica->text(), QStringLiteral("Nowa 4"));
        QCOMPARE(d->server()
                     .scalar(QStringLiteral("SELECT COUNT(*) FROM rsr WHERE id_inst = ?"), {d->tenant()})
                     .toInt(),
                 3);
    }

    // A list load that fails shows the message and keeps the search's filter: the next load
    // shows the searched columns again, not all of them.
    void failedLoadKeepsTheFilter() {
        d->signIn(kSzef);
        addColumn(1, QStringLiteral("00001-2024"), QStringLiteral("Opole"), QStringLiteral("Krakowska 1"));
        addColumn(2, QStringLiteral("00002-2024"), QStringLiteral("Gdańsk"), QStringLiteral("Długa 2"));
        openRegister();
        type(u().edSearch, QStringLiteral("opole"));
        QTRY_COMPARE_WITH_TIMEOUT(shownColumns(), QStringList({"Opole; Krakowska 1"}), 3000);
        // The server refuses another tenant's list.
        d->asAnotherTenant([&] {
            d->trigger(frmRejestr->acOdswiez);
            idle();
        });
        QCOMPARE(d->env().toasts.size(), 1);
        QVERIFY(frmRejestr->listaRejestru()->table()->filtered());
        d->trigger(frmRejestr->acOdswiez);
        idle();
        QCOMPARE(shownColumns(), QStringList({"Opole; Krakowska 1"}));
        QCOMPARE(u().edSearch->text(), QStringLiteral("opole"));
    }

    // Closing the form while its list loads crashes nothing and hands nothing to the gone form.
    void closedWhileLoading() {
        d->signIn(kSzef);
        for (int id = 1; id <= 50; ++id)
            addColumn(id, QStringLiteral("%1-2024").arg(id), QStringLiteral("Opole"),
                      QStringLiteral("Długa"));
        d->run().form->akcja(QStringLiteral("acRejestr"))->trigger();
        QPointer<TfrmRejestr> form = frmRejestr;
        QVERIFY(form && form->zadania()->busy());
        form->close();
        QTRY_VERIFY(form.isNull());
        QCOMPARE(frmRejestr, nullptr);
        ui::waitForTasks(); // every task ended and handed over: nothing more is coming
        QCoreApplication::processEvents();
        QCOMPARE(d->env().toasts, QStringList());
    }
};

int main(int argc, char** argv) {
    // Print-outs go into the documents folder, which follows HOME here.
    return test::runScreenTests<RegisterTest>(argc, argv);
}
#include "register_test.moc"
