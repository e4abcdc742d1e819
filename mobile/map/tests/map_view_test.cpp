// The map widget on the offscreen platform against a tile server on loopback: markers and
// clusters read back through the channel, the popup's buttons reaching C++ with the column's key,
// a filter, the route, a rectangle drawn with the mouse, the notice without tiles, and no request
// anywhere but Leaflet's files and the tile server.
#include "mobile/map/MapView.h"
#include "mobile/map/tests/PageState.h"
#include "mobile/map/tests/TileServer.h"
#include "mobile/map/tests/WebEngineTestMain.h"

#include <QDirIterator>
#include <QLabel>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTest>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineUrlRequestInterceptor>
#include <QWebEngineView>
#include <mutex>

using namespace vx::map;
using test::centreOf;
using test::stateBecomes;

namespace {

// Every request any map page makes, whether let through or not.
class RequestLog : public QWebEngineUrlRequestInterceptor {
public:
    void interceptRequest(QWebEngineUrlRequestInfo& info) override {
        std::lock_guard lock(m_mutex);
        m_urls.append(info.requestUrl());
    }
    QList<QUrl> urls() {
        std::lock_guard lock(m_mutex);
        return m_urls;
    }

private:
    std::mutex m_mutex;
    QList<QUrl> m_urls;
};

// Three towns far apart, twenty columns each a few metres apart; keys 1000+.
std::vector<MapMarker> threeTowns() {
    const GeoPoint towns[] = {{52.23, 21.01}, {50.06, 19.94}, {54.35, 18.65}};
    std::vector<MapMarker> markers;
    for (int t = 0; t < 3; ++t)
        for (int i = 0; i < 20; ++i) {
            MapMarker m;
            m.key = 1000 + t * 100 + i;
            m.position = {towns[t].lat + i * 0.0002, towns[t].lon + (i % 5) * 0.0003};
            m.number = QStringLiteral("%1-%2").arg(m.key, 5, 10, QLatin1Char('0')).arg(t + 1);
            m.address = QStringLiteral("ul. Długa %1").arg(i + 1);
            m.type = QStringLiteral("słup okrągły");
            m.lastInspection = i % 2 ? QDate(2026, 11, 3) : QDate();
            m.due = static_cast<DueState>(i % 4);
            markers.push_back(m);
        }
    return markers;
}

} // namespace

class MapViewTest : public QObject {
    Q_OBJECT
    test::TileServer tiles;
    RequestLog log;

    std::unique_ptr<MapView> openMap(const TileSource& source) {
        auto view = std::make_unique<MapView>(nullptr, source);
        view->resize(900, 700);
        view->show();
        return view;
    }
    TileSource loopbackTiles() { return {tiles.urlTemplate(), QStringLiteral("© OpenStreetMap"), 19}; }

private slots:
    void initTestCase() {
        // A cache left by an earlier run must not answer for this one.
        QDir(QStandardPaths::writableLocation(QStandardPaths::CacheLocation) + QStringLiteral("/mapa"))
            .removeRecursively();
        MapView::profile()->setUrlRequestInterceptor(&log);
    }
    void cleanupTestCase() { MapView::profile()->setUrlRequestInterceptor(nullptr); }

    void markersClustersAndPopup() {
        auto view = openMap(loopbackTiles());
        std::vector<MapMarker> markers = threeTowns();
        markers[5].address = QStringLiteral("<img src=zly.png onerror=alert(1)> & \"Żółta\"");
        markers.push_back({7, {0, 0}, QStringLiteral("bez GPS"), {}, {}, {}, DueState::Fine});
        markers.push_back({8, {std::nan(""), 21}, QStringLiteral("zły GPS"), {}, {}, {}, DueState::Fine});
        QSignalSpy shown(view.get(), &MapView::markersShown);
        view->setMarkers(markers); // before the page is ready: sent once it is
        QCOMPARE(view->keysWithoutPosition(), (QList<qint64>{7, 8}));
        QVERIFY(shown.wait(60000));
        QCOMPARE(shown.first().first().toInt(), 60);

        MapState s;
        QVERIFY2(stateBecomes(
                     *view, [](const MapState& s) { return s.clusters == 3 && s.background; }, &s),
                 qPrintable(QStringLiteral("clusters %1 singles %2 background %3")
                                .arg(s.clusters)
                                .arg(s.singles)
                                .arg(s.background)));
        QCOMPARE(s.markers, 60);
        QCOMPARE(s.singles, 0);
        QVERIFY(!view->backgroundMissing());
        // Tiles asked for with our User-Agent.
        QVERIFY(tiles.requests() > 0);
        for (const std::string& agent : tiles.agents())
            QVERIFY2(QString::fromStdString(agent).startsWith(QStringLiteral("Vexil/") +
                                                              QStringLiteral(VX_VERSION)),
                     agent.c_str());

        // Centred on a column its popup opens; its address is text, not markup.
        QVERIFY(!view->centreOn(123456));
        QVERIFY(view->centreOn(1005));
        QVERIFY(stateBecomes(
            *view, [](const MapState& s) { return !s.popupText.isEmpty(); }, &s));
        QVERIFY2(s.popupText.contains(QStringLiteral("01005-1")), qPrintable(s.popupText));
        QVERIFY2(s.popupText.contains(QStringLiteral("<img src=zly.png onerror=alert(1)> & \"Żółta\"")),
                 qPrintable(s.popupText));
        QVERIFY(s.popupText.contains(QStringLiteral("Typ: słup okrągły")));
        QVERIFY(s.popupText.contains(QStringLiteral("Ostatni przegląd: 3.11.2026")));

        // Each button clicked with the mouse reports its action with the column's key.
        QSignalSpy open(view.get(), &MapView::openRequested), event(view.get(), &MapView::addEventRequested),
            navigate(view.get(), &MapView::navigateRequested);
        struct {
            const char* action;
            QSignalSpy* spy;
        } buttons[] = {{"open", &open}, {"event", &event}, {"navigate", &navigate}};
        for (auto& b : buttons) {
            const QPoint at = centreOf(
                *view, QStringLiteral(".vx-popup button[data-action=%1]").arg(QLatin1String(b.action)));
            QVERIFY(at.x() >= 0);
            QWidget* input = view->webView()->focusProxy();
            QTest::mouseClick(input, Qt::LeftButton, {}, at);
            QTRY_COMPARE_WITH_TIMEOUT(b.spy->size(), 1, 30000);
            QCOMPARE(b.spy->first().first().value<qint64>(), qint64(1005));
            if (QLatin1String(b.action) != QLatin1String("navigate"))
                QVERIFY(view->centreOn(1005)); // the click may close it
            QVERIFY(stateBecomes(*view, [](const MapState& s) { return !s.popupText.isEmpty(); }));
        }
        QCOMPARE(open.size() + event.size() + navigate.size(), 3);
    }

    // What "Pokaż na mapie" does: a new map, its markers and a column to centre on, all at once.
    void centredAsSoonAsTheMapOpens() {
        auto view = openMap(loopbackTiles());
        view->setMarkers(threeTowns());
        view->showRoute(std::nullopt, {1101, 1102});
        QVERIFY(!view->isReady());
        QVERIFY(view->centreOn(1203));
        MapState s;
        QVERIFY(stateBecomes(
            *view, [](const MapState& s) { return !s.popupText.isEmpty(); }, &s));
        QVERIFY2(s.popupText.startsWith(QStringLiteral("01203-3")), qPrintable(s.popupText));
        QCOMPARE(s.routeStops, 2);
        QVERIFY(s.zoom >= 16); // close enough for the column to stand alone
    }

    void filterRouteAndRectangle() {
        auto view = openMap(loopbackTiles());
        QSignalSpy shown(view.get(), &MapView::markersShown);
        view->setMarkers(threeTowns());
        QVERIFY(shown.wait(60000));

        QSet<qint64> firstTown;
        for (int i = 0; i < 20; ++i)
            firstTown.insert(1000 + i);
        QSignalSpy filtered(view.get(), &MapView::filterApplied);
        view->setVisibleKeys(firstTown);
        QVERIFY(filtered.wait(30000));
        QCOMPARE(filtered.first().first().toInt(), 20);
        MapState s;
        QVERIFY(stateBecomes(
            *view, [](const MapState& s) { return s.markers == 20 && s.clusters == 1; }, &s));

        // The rectangle over the whole view chooses only the columns the filter lets through.
        QSignalSpy chosen(view.get(), &MapView::areaSelected);
        QSignalSpy selecting(view.get(), &MapView::areaSelectionChanged);
        view->startAreaSelection();
        QVERIFY(selecting.wait(30000));
        QCOMPARE(selecting.first().first().toBool(), true);
        QWidget* input = view->webView()->focusProxy();
        QTest::mousePress(input, Qt::LeftButton, {}, QPoint(10, 10));
        QTest::mouseMove(input, QPoint(400, 300));
        QTest::mouseMove(input, QPoint(view->width() - 10, view->height() - 10));
        QTest::mouseRelease(input, Qt::LeftButton, {}, QPoint(view->width() - 10, view->height() - 10));
        QVERIFY(chosen.wait(30000));
        QList<qint64> keys = chosen.first().first().value<QList<qint64>>();
        std::sort(keys.begin(), keys.end());
        QCOMPARE(QSet<qint64>(keys.begin(), keys.end()), firstTown);
        QCOMPARE(keys.size(), 20);
        QCOMPARE(selecting.last().first().toBool(), false); // one rectangle, then the map moves again

        view->clearFilter();
        QVERIFY(stateBecomes(*view, [](const MapState& s) { return s.markers == 60; }));

        // The route: numbered markers for the columns that have one, in the order given.
        view->showRoute(GeoPoint{52.2, 21.0}, {1003, 1001, 99999, 1002});
        QVERIFY(stateBecomes(*view, [](const MapState& s) { return s.routeStops == 3; }));
        view->clearRoute();
        QVERIFY(stateBecomes(*view, [](const MapState& s) { return s.routeStops == 0; }));
    }

    // With no tile server the markers still show, and the view says why the map is blank.
    void noBackgroundWithoutTiles() {
        const int closedPort = [] {
            test::TileServer gone;
            return gone.port();
        }();
        auto view = openMap({QStringLiteral("http://127.0.0.1:%1/{z}/{x}/{y}.png").arg(closedPort),
                             QStringLiteral("© OpenStreetMap"), 19});
        QSignalSpy missing(view.get(), &MapView::backgroundChanged);
        view->setMarkers(threeTowns());
        QTRY_VERIFY_WITH_TIMEOUT(view->backgroundMissing(), 60000);
        QCOMPARE(missing.first().first().toBool(), true);
        auto* notice = view->findChild<QLabel*>(QStringLiteral("mapNotice"));
        QVERIFY(notice && notice->isVisible());
        QCOMPARE(notice->text(), QStringLiteral("Brak podkładu mapy"));
        MapState s;
        QVERIFY(stateBecomes(
            *view, [](const MapState& s) { return s.clusters == 3; }, &s));
        QCOMPARE(s.markers, 60);
        QVERIFY(!s.background);

        // Tiles that come back take the notice away.
        view->setTileSource(loopbackTiles());
        QTRY_VERIFY_WITH_TIMEOUT(!view->backgroundMissing(), 60000);
    }

    // A request to any other server, even on loopback, never leaves the page.
    void requestsElsewhereAreRefused() {
        test::TileServer elsewhere;
        auto view = openMap(loopbackTiles());
        QTRY_VERIFY_WITH_TIMEOUT(view->isReady(), 60000);
        view->webView()->page()->runJavaScript(
            QStringLiteral("(() => { const i = new Image();"
                           " i.onload = () => { document.title = 'loaded'; };"
                           " i.onerror = () => { document.title = 'refused'; };"
                           " i.src = 'http://127.0.0.1:%1/1/1/1.png'; })()")
                .arg(elsewhere.port()));
        auto title = [&view] { return view->webView()->page()->title(); };
        QTRY_VERIFY_WITH_TIMEOUT(title() == QLatin1String("loaded") || title() == QLatin1String("refused"),
                                 30000);
        QCOMPARE(view->webView()->page()->title(), QStringLiteral("refused"));
        QCOMPARE(elsewhere.requests(), size_t(0));
    }

    // The tiles that came are kept in the map profile's cache on disk, for the next start.
    void tilesCachedOnDisk() {
        const QString folder = MapView::profile()->cachePath();
        QVERIFY(folder.startsWith(QStandardPaths::writableLocation(QStandardPaths::CacheLocation)));
        QCOMPARE(MapView::profile()->httpCacheType(), QWebEngineProfile::DiskHttpCache);
        // A cache entry holding the body of a tile: the PNG's signature in a file under the folder.
        auto tileCached = [folder] {
            QDirIterator it(folder, QDir::Files, QDirIterator::Subdirectories);
            while (it.hasNext()) {
                QFile f(it.next());
                if (f.size() < 1 << 20 && f.open(QIODevice::ReadOnly) && f.readAll().contains("\x89PNG\r\n"))
                    return true;
            }
            return false;
        };
        QTRY_VERIFY_WITH_TIMEOUT(tileCached(), 60000);
    }

    // Runs last: nothing any map asked for went anywhere but Leaflet's folder and the tile server.
    void noOtherNetwork() {
        const QList<QUrl> urls = log.urls();
        QVERIFY(!urls.isEmpty());
        bool sawLeaflet = false, sawTile = false;
        for (const QUrl& url : urls) {
            const QString s = url.toString();
            if (url.scheme() == QLatin1String("data") || url.scheme() == QLatin1String("qrc")) continue;
            if (url.isLocalFile() && url.toLocalFile().startsWith(QStringLiteral(VX_LEAFLET_DIR "/"))) {
                QVERIFY2(!url.toLocalFile().contains(QStringLiteral("zly.png")), qPrintable(s));
                sawLeaflet = true;
                continue;
            }
            QVERIFY2(url.scheme() == QLatin1String("http") && url.host() == QLatin1String("127.0.0.1"),
                     qPrintable(s));
            sawTile = sawTile || url.port() == tiles.port();
        }
        QVERIFY(sawLeaflet);
        QVERIFY(sawTile);
    }
};

int main(int argc, char** argv) {
    test::prepareWebEngine();
    QApplication app(argc, argv);
    QLocale::setDefault(QLocale(QLocale::Polish, QLocale::Poland));
    MapViewTest t;
    return QTest::qExec(&t, argc, argv);
}
#include "map_view_test.moc"
