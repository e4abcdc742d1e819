// The map screen through the real program and server, on the offscreen platform with tiles from a
// server on loopback: the columns' markers and their colours from the due list, the search
// reducing them, the popup's "Otwórz" and "Nawiguj", the columns without GPS listed and opened,
// the register's "Pokaż na mapie" centring the map, and a route handed over by another screen
// drawn in the planner's order, written as GPX and printed as a route sheet.
#include "appserver/pdf/tests/pdf_tools.h"
#include "mobile/core/FNTabela.h"
#include "mobile/map/FMMapa.h"
#include "mobile/map/tests/PageState.h"
#include "mobile/map/tests/TileServer.h"
#include "mobile/map/tests/WebEngineTestMain.h"
#include "mobile/platform/FormTasks.h"
#include "mobile/platform/OpenPDF.h"
#include "mobile/platform/PrintOut.h"
#include "mobile/platform/Toast.h"
#include "mobile/register/FMRejestr.h"
#ifdef VX_WITH_EVENTS
#include "mobile/events/FMZdarzenia.h"
#endif
#include "mobile/screenkit/RecordList.h"
#include "mobile/start/tests/ScreenDriver.h"

#include <QDesktopServices>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QWebEnginePage>
#include <QWebEngineView>
#include <QXmlStreamReader>

using namespace vx;
using map::test::centreOf;
using map::test::stateBecomes;
using test::ScreenDriver;

namespace {

constexpr int kWait = 60000;

// One seeded column.
struct Slup {
    int id;
    const char* numer;
    const char* miejscowosc;
    const char* ulica;
    double n, e;   // 0, 0: no GPS
    int montazDni; // mounted this many days ago (the inspections count from it)
};

// Type 2 is inspected every 30 days, type 3 every 365: a column takes its most urgent.
const Slup kSlupy[] = {
    {1, "00001-2026", "Łódź", "Piotrkowska 10", 51.7700, 19.4560, 40}, // type 2 overdue
    {2, "00002-2026", "Łódź", "Piotrkowska 80", 51.7600, 19.4580, 25}, // due within 7 days
    {3, "00003-2026", "Łódź", "Narutowicza 5", 51.7720, 19.4700, 1},   // fine
    {4, "00004-2026", "Kraków", "Floriańska 3", 50.0640, 19.9410, 1},  // fine
    {5, "00005-2026", "Kraków", "Grodzka 20", 50.0580, 19.9380, 1},    // fine
    {6, "00006-2026", "Łódź", "Zgierska 1", 0, 0, 1},                  // no GPS
    {7, "00007-2026", "Kraków", "Długa 7", 0, 0, 1},                   // no GPS
};

void clickPopupButton(map::MapView& view, const char* action) {
    const QString selector = QStringLiteral(".vx-popup button[data-action=%1]").arg(QLatin1String(action));
    QPoint at;
    QTest::qWaitFor([&] { return (at = centreOf(view, selector)).x() >= 0; }, kWait);
    test::require(at.x() >= 0, QStringLiteral("no popup button %1").arg(QLatin1String(action)));
    QTest::mouseClick(view.webView()->focusProxy(), Qt::LeftButton, {}, at);
}

// Answers the modal dialog `name` of `parent` once it shows, with `answer`; the trigger opens it.
void answerDialog(QWidget* parent, const QString& name, const std::function<void(QDialog*)>& answer,
                  const std::function<void()>& trigger) {
    QTimer::singleShot(0, parent, [=] {
        QDialog* dlg = nullptr;
        QTest::qWaitFor([&] { return (dlg = parent->findChild<QDialog*>(name)) && dlg->isVisible(); }, kWait);
        if (dlg) answer(dlg);
    });
    trigger();
}

// Where the system's browser would go.
class LinkSink : public QObject {
    Q_OBJECT
public:
    QList<QUrl> urls;
public slots:
    void open(const QUrl& u) { urls << u; }
};

} // namespace

class MapScreenTest : public QObject {
    Q_OBJECT
    map::test::TileServer tiles;
    std::unique_ptr<ScreenDriver> d;

    TfrmMapa* openMap() {
        auto* screen = qobject_cast<TfrmMapa*>(d->open(QStringLiteral("acMapa")));
        test::require(screen, QStringLiteral("the entry opened no map"));
        return screen;
    }
    void closeMap() {
        QPointer<TfrmMapa> m = frmMapa;
        if (m) m->close();
        test::waitUntil([&m] { return m.isNull(); }, QStringLiteral("the map stayed open"), kWait);
    }

private slots:
    void initTestCase() {
        d = std::make_unique<ScreenDriver>();
        d->signIn(QStringLiteral("mapa@firma.pl"));
        for (const Slup& s : kSlupy)
            d->server().exec(
                QStringLiteral(
                    "INSERT INTO rsr (id_inst, id_rsr, numerid, miejscowosc, ulica, ngps, egps, typ, "
                    "datamtz, akt) VALUES (?, ?, ?, ?, ?, ?, ?, 'okrągły', ?, '0')"),
                {d->tenant(), s.id, QString::fromUtf8(s.numer), QString::fromUtf8(s.miejscowosc),
                 QString::fromUtf8(s.ulica), s.n, s.e, QDate::currentDate().addDays(-s.montazDni)});
        for (auto [type, days] : {std::pair{2, 30}, std::pair{3, 365}})
            d->server().exec(QStringLiteral("INSERT INTO inspection_schedule (id_inst, id_lzd, dni, od) "
                                            "VALUES (?, ?, ?, ?)"),
                             {d->tenant(), type, days, QDate::currentDate().addDays(-400)});
        // The map's tiles come from loopback only.
        dmTabela->ZapiszUstawieniaMapy({tiles.urlTemplate(), 0, 0});
    }
    void cleanupTestCase() { d.reset(); }
    void cleanup() {
        closeMap();
        if (frmRejestr) frmRejestr->close();
        ui::setSaveFileSink(nullptr);
    }

    void markersColoursAndSearch() {
        TfrmMapa* m = openMap();
        map::MapView& view = *m->mapa();
        map::MapState s;
        QVERIFY(stateBecomes(
            view, [](const map::MapState& s) { return s.markers == 5 && s.background; }, &s));
        QVERIFY(tiles.requests() > 0);
        QCOMPARE(m->bezPozycji(), (QList<qint64>{6, 7}));
        QCOMPARE(m->findChild<QToolButton*>(QStringLiteral("btnBezGps"))->text(),
                 QStringLiteral("2 słupy bez GPS"));
        m->resize(800, 600);
        QTRY_COMPARE(ScreenDriver::clipped(m), QStringList());

        // Each column coloured by its most urgent inspection.
        QHash<qint64, map::DueState> due;
        for (const map::MapMarker& mk : view.markers())
            due.insert(mk.key, mk.due);
        const QHash<qint64, map::DueState> expected{{1, map::DueState::Overdue},
                                                    {2, map::DueState::DueWithinWeek},
                                                    {3, map::DueState::Fine},
                                                    {4, map::DueState::Fine},
                                                    {5, map::DueState::Fine}};
        QCOMPARE(due, expected);

        // The register's search, diacritics folded; Enter applies it at once, clearing shows all.
        const struct {
            const char* text;
            int markers;
        } searches[] = {{"krakow", 2}, {"PIOTRKOWSKA", 2}, {"00003", 1}, {"#4", 1}, {"nikt", 0}, {"", 5}};
        for (const auto& c : searches) {
            m->szukaj()->clear();
            test::typeText(m->szukaj(), QString::fromUtf8(c.text));
            QTest::keyClick(m->szukaj(), Qt::Key_Return);
            QVERIFY2(
                stateBecomes(
                    view, [&](const map::MapState& s) { return s.markers == c.markers; }, &s),
                qPrintable(QStringLiteral("%1: %2 markers").arg(QString::fromUtf8(c.text)).arg(s.markers)));
        }
    }

    void popupOpensRegisterAndNavigates() {
        TfrmMapa* m = openMap();
        map::MapView& view = *m->mapa();
        QVERIFY(stateBecomes(view, [](const map::MapState& s) { return s.markers == 5; }));

        // "Nawiguj": the system's map on the column.
        LinkSink links;
        QDesktopServices::setUrlHandler(QStringLiteral("https"), &links, "open");
        QVERIFY(view.centreOn(4));
        QVERIFY(
            stateBecomes(view, [](const map::MapState& s) { return s.popupText.startsWith(u"00004-2026"); }));
        clickPopupButton(view, "navigate");
        QTRY_COMPARE_WITH_TIMEOUT(links.urls.size(), 1, kWait);
        QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
        QVERIFY2(links.urls[0].toString().contains(QStringLiteral("mlat=50.064000&mlon=19.941000")),
                 qPrintable(links.urls[0].toString()));

        // "Otwórz": the register's view page on that column.
        QVERIFY(view.centreOn(4));
        QVERIFY(stateBecomes(view, [](const map::MapState& s) { return !s.popupText.isEmpty(); }));
        clickPopupButton(view, "open");
        QTRY_VERIFY_WITH_TIMEOUT(frmRejestr && frmRejestr->isVisible(), kWait);
        QTRY_COMPARE_WITH_TIMEOUT(frmRejestr->widokIdRsr(), 4, kWait);
    }

    void columnsWithoutGpsListedAndOpened() {
        TfrmMapa* m = openMap();
        QAction* bez = ScreenDriver::action(m, QStringLiteral("acBezGps"));
        QVERIFY(bez->isEnabled());
        QStringList listed;
        // The list is a modal dialog: it is answered once it shows, choosing the second column.
        QTimer::singleShot(0, m, [&] {
            QDialog* dlg = nullptr;
            QTest::qWaitFor(
                [&] {
                    return (dlg = m->findChild<QDialog*>(QStringLiteral("dlgBezGps"))) && dlg->isVisible();
                },
                kWait);
            if (!dlg) return;
            auto* list = dlg->findChild<QListWidget*>(QStringLiteral("lvBezGps"));
            for (int i = 0; i < list->count(); ++i)
                listed << list->item(i)->text();
            list->setCurrentRow(1);
            QTest::keyClick(list, Qt::Key_Return);
        });
        bez->trigger();
        QCOMPARE(listed, (QStringList{QStringLiteral("00006-2026 – Zgierska 1, Łódź"),
                                      QStringLiteral("00007-2026 – Długa 7, Kraków")}));
        QTRY_VERIFY_WITH_TIMEOUT(frmRejestr && frmRejestr->isVisible(), kWait);
        QTRY_COMPARE_WITH_TIMEOUT(frmRejestr->widokIdRsr(), 7, kWait);
    }

#ifdef VX_WITH_EVENTS
    // "Dodaj zdarzenie": the events screen of that column on a new event.
    void popupAddsEvent() {
        TfrmMapa* m = openMap();
        map::MapView& view = *m->mapa();
        QVERIFY(view.centreOn(3));
        QVERIFY(
            stateBecomes(view, [](const map::MapState& s) { return s.popupText.startsWith(u"00003-2026"); }));
        clickPopupButton(view, "event");
        QTRY_VERIFY_WITH_TIMEOUT(frmZdarzenia && frmZdarzenia->isVisible(), kWait);
        QCOMPARE(frmZdarzenia->IdRsr(), 3);
        QTRY_COMPARE_WITH_TIMEOUT(frmZdarzenia->Oper(), TOper::opAppend, kWait);
        d->env().answer = true; // leaving the new event unsaved
        frmZdarzenia->close();
    }
#endif

    // A rectangle drawn on the map chooses the route; Esc before the drag leaves the map as it was.
    void routeFromRectangle() {
        TfrmMapa* m = openMap();
        map::MapView& view = *m->mapa();
        QVERIFY(stateBecomes(view, [](const map::MapState& s) { return s.markers == 5; }));
        QSignalSpy selecting(&view, &map::MapView::areaSelectionChanged);
        QAction* area = ScreenDriver::action(m, QStringLiteral("acObszar"));
        area->trigger();
        QTRY_COMPARE_WITH_TIMEOUT(selecting.size(), 1, kWait);
        QVERIFY(selecting.last().first().toBool());
        QTest::keyClick(view.webView()->focusProxy(), Qt::Key_Escape); // where the keys go on the map
        QTRY_COMPARE_WITH_TIMEOUT(selecting.size(), 2, kWait);
        QVERIFY(!selecting.last().first().toBool());
        QVERIFY(m->isVisible()); // Esc ended the drawing, not the screen
        QVERIFY(m->trasa().pusta());

        // Only the Łódź columns in view: the drag over the whole map chooses the three.
        test::typeText(m->szukaj(), QStringLiteral("lodz"));
        QTest::keyClick(m->szukaj(), Qt::Key_Return);
        QVERIFY(stateBecomes(view, [](const map::MapState& s) { return s.markers == 3; }));
        area->trigger();
        QTRY_COMPARE_WITH_TIMEOUT(selecting.size(), 3, kWait);
        QWidget* input = view.webView()->focusProxy();
        const QPoint from(5, 5), to(view.width() - 5, view.height() - 5);
        QTest::mousePress(input, Qt::LeftButton, {}, from);
        QTest::mouseMove(input, (from + to) / 2);
        QTest::mouseMove(input, to);
        QTest::mouseRelease(input, Qt::LeftButton, {}, to);
        QTRY_VERIFY_WITH_TIMEOUT(!m->trasa().pusta(), kWait);
        QList<qint64> keys = m->trasa().klucze();
        std::sort(keys.begin(), keys.end());
        QCOMPARE(keys, (QList<qint64>{1, 2, 3}));
        QVERIFY(!m->trasa().Start); // no base set: from the first column
        QVERIFY(m->opisTrasy()->text().startsWith(QStringLiteral("Trasa: 3 słupy, ")));

        // Esc on the map now leaves the screen.
        QPointer<TfrmMapa> gone = m;
        QTest::keyClick(view.webView()->focusProxy(), Qt::Key_Escape);
        QTRY_VERIFY_WITH_TIMEOUT(!gone, kWait);
    }

    // The map's settings: a tile address without its placeholders is refused with the dialog kept
    // as typed; a proper one is stored and the map asks it for tiles.
    void settingsCheckedStoredAndUsed() {
        TfrmMapa* m = openMap();
        QVERIFY(stateBecomes(*m->mapa(), [](const map::MapState& s) { return s.background; }));
        map::test::TileServer other;
        QStringList typed;
        answerDialog(
            m, QStringLiteral("dlgUstawieniaMapy"),
            [&](QDialog* dlg) {
                auto* url = dlg->findChild<QLineEdit*>(QStringLiteral("edKafle"));
                auto* save = dlg->findChild<QDialogButtonBox*>()->buttons().first();
                url->setText(QStringLiteral("kafle.firma.pl/mapa.png"));
                save->click();
                typed << url->text() << QString::number(dlg->isVisible());
                url->setText(other.urlTemplate());
                dlg->findChild<QDoubleSpinBox*>(QStringLiteral("nbBazaN"))->setValue(51.75);
                dlg->findChild<QDoubleSpinBox*>(QStringLiteral("nbBazaE"))->setValue(19.45);
                save->click();
            },
            [&] { ScreenDriver::action(m, QStringLiteral("acUstawienia"))->trigger(); });
        QCOMPARE(typed, (QStringList{QStringLiteral("kafle.firma.pl/mapa.png"), QStringLiteral("1")}));
        QVERIFY(d->env().toasts.contains(QStringLiteral(
            "Adres kafelków musi zaczynać się od http:// lub https:// i zawierać {z}, {x} i {y}.")));
        const TUstawieniaMapy stored = dmTabela->CzytajUstawieniaMapy();
        QCOMPARE(stored.Kafle, other.urlTemplate());
        QCOMPARE(stored.NGPS, 51.75);
        QCOMPARE(m->mapa()->tileSource().urlTemplate, other.urlTemplate());
        QTRY_VERIFY_WITH_TIMEOUT(other.requests() > 0, kWait);
        dmTabela->ZapiszUstawieniaMapy({tiles.urlTemplate(), 0, 0});
    }

    // The register's "Pokaż na mapie" on a column's view page opens the map centred on it.
    void showOnMapCentres() {
        QWidget* reg = d->open(QStringLiteral("acRejestr"));
        QVERIFY(frmRejestr && reg == frmRejestr);
        frmRejestr->PokazSlup(2);
        QTRY_COMPARE_WITH_TIMEOUT(frmRejestr->widokIdRsr(), 2, kWait);
        d->idle(frmRejestr);
        QVERIFY(frmRejestr->acMapa->isEnabled());
        frmRejestr->acMapa->trigger();
        QTRY_VERIFY_WITH_TIMEOUT(frmMapa && frmMapa->isVisible(), kWait);
        map::MapState s;
        QVERIFY(stateBecomes(
            *frmMapa->mapa(), [](const map::MapState& s) { return !s.popupText.isEmpty(); }, &s));
        QVERIFY2(s.popupText.startsWith(QStringLiteral("00002-2026")), qPrintable(s.popupText));
        QVERIFY(s.zoom >= 16);
        QCOMPARE(s.markers, 5);
    }

    // Columns handed over by another screen: the route from the firm's base in the planner's order,
    // its GPX file and its route sheet in that order.
    void routeFromHandedColumns() {
        const map::GeoPoint baza{51.7592, 19.4560};
        dmTabela->ZapiszUstawieniaMapy({tiles.urlTemplate(), baza.lat, baza.lon});
        TEkranKontekst k = test::kontekst();
        k.Slupy = {5, 1, 6, 3, 4, 2, 1}; // 6 has no GPS; 1 twice
        QVERIFY(otworzEkran(TEkran::Mapa, k));
        QTRY_VERIFY_WITH_TIMEOUT(frmMapa && !frmMapa->trasa().pusta(), kWait);
        TfrmMapa* m = frmMapa;

        std::vector<map::GeoPoint> points;
        const QList<qint64> handed{5, 1, 3, 4, 2};
        for (qint64 key : handed)
            for (const Slup& s : kSlupy)
                if (s.id == key) points.push_back({s.n, s.e});
        const map::Route planned = map::planRoute(points, {.start = baza});
        QList<qint64> order;
        for (int i : planned.order)
            order << handed[i];
        QCOMPARE(m->trasa().klucze(), order);
        QVERIFY(m->trasa().Start.has_value());
        QCOMPARE(qRound(m->trasa().Metry), qRound(planned.metres));
        QVERIFY2(m->opisTrasy()->text().endsWith(QStringLiteral("km w linii prostej (od bazy firmy)")),
                 qPrintable(m->opisTrasy()->text()));
        QVERIFY(m->opisTrasy()->text().startsWith(QStringLiteral("Trasa: 5 słupów, ")));
        QVERIFY(stateBecomes(*m->mapa(), [](const map::MapState& s) { return s.routeStops == 5; }));

        // The GPX file, where the save dialog says: every column in route order by number.
        QTemporaryDir dir;
        QString proposed;
        ui::setSaveFileSink([&](const QString& proposal) {
            proposed = proposal;
            return dir.filePath(QStringLiteral("dzien"));
        });
        ScreenDriver::action(m, QStringLiteral("acGpx"))->trigger();
        QVERIFY2(proposed.startsWith(ui::documentsFolder()) && proposed.endsWith(u".gpx"),
                 qPrintable(proposed));
        QFile gpx(dir.filePath(QStringLiteral("dzien.gpx")));
        QVERIFY(gpx.open(QIODevice::ReadOnly));
        QXmlStreamReader xml(&gpx);
        QStringList routeNames;
        bool inRoutePoint = false;
        while (!xml.atEnd()) {
            xml.readNext();
            if (xml.isStartElement() && xml.name() == u"rtept") inRoutePoint = true;
            if (xml.isEndElement() && xml.name() == u"rtept") inRoutePoint = false;
            if (inRoutePoint && xml.isStartElement() && xml.name() == u"name")
                routeNames << xml.readElementText().section(u' ', 0, 0);
        }
        QVERIFY(!xml.hasError());
        QStringList numbers;
        for (qint64 key : order)
            numbers << QStringLiteral("0000%1-2026").arg(key);
        QCOMPARE(routeNames, numbers);

        // The route sheet: saved as a print-out, shown, its rows in route order.
        const QStringList before = QDir(ui::documentsFolder()).entryList({QStringLiteral("FR*.pdf")});
        ScreenDriver::action(m, QStringLiteral("acDrukujTrase"))->trigger();
        d->idle(m);
        QStringList made = QDir(ui::documentsFolder()).entryList({QStringLiteral("FR*.pdf")});
        for (const QString& f : before)
            made.removeAll(f);
        QCOMPARE(made.size(), 1);
        QFile pdf(QDir(ui::documentsFolder()).filePath(made[0]));
        QVERIFY(pdf.open(QIODevice::ReadOnly));
        const QString text = pdftest::textOf(pdf.readAll());
        QVERIFY2(text.contains(QStringLiteral("Start: baza firmy (51.759200, 19.456000)")), qPrintable(text));
        qsizetype at = 0;
        for (const QString& n : numbers) {
            const qsizetype next = text.indexOf(n, at);
            QVERIFY2(next > at, qPrintable(n + QStringLiteral(" out of order in:\n") + text));
            at = next;
        }
        QTRY_VERIFY_WITH_TIMEOUT(qApp->activeWindow() && qApp->activeWindow()->inherits("vx::TfrmDokument"),
                                 kWait);
        qApp->activeWindow()->close();

        ScreenDriver::action(m, QStringLiteral("acWyczyscTrase"))->trigger();
        QVERIFY(m->trasa().pusta());
        QVERIFY(stateBecomes(*m->mapa(), [](const map::MapState& s) { return s.routeStops == 0; }));
        QVERIFY(!ScreenDriver::action(m, QStringLiteral("acGpx"))->isEnabled());
        dmTabela->ZapiszUstawieniaMapy({tiles.urlTemplate(), 0, 0});
    }
};

int main(int argc, char** argv) {
    map::test::prepareWebEngine();
    QApplication app(argc, argv);
    MapScreenTest t;
    return QTest::qExec(&t, argc, argv);
}
#include "map_screen_test.moc"
