/*
 * Hosts the Leaflet page in a web view and drives it through a MapBridge registered on a web
 * channel. The setters store markers, a key→index table and the filter. Once the page has called
 * pageReady they emit bridge signals; before that they set pending fields, which pageReady flushes
 * in a fixed order: tiles, filter with markers, route, centre, state request, then ready(). All
 * maps share one profile with a disk cache, and each page has an interceptor that allows only
 * Leaflet's folder and the tile host. The bridge, a friend, reads the view's markers directly and
 * turns page calls into view signals.
 */
#include "mobile/map/MapView.h"

#include "mobile/map/MapBridge.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLocale>
#include <QStandardPaths>
#include <QVBoxLayout>
#include <QWebChannel>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineSettings>
#include <QWebEngineUrlRequestInterceptor>
#include <QWebEngineView>
#include <cmath>

// The page is a resource of this static library: nothing else would pull it into the program.
static void initMapResources() {
    // Q_INIT_RESOURCE has to be used outside any namespace, which is why this wrapper sits above
    // vx::map.
    Q_INIT_RESOURCE(map);
}

namespace vx::map {

namespace {

QString leafletFolder() {
    return QStringLiteral(VX_LEAFLET_DIR);
}

} // namespace

// The page may ask only for Leaflet's files and the tiles: anything else (a tile server's redirect
// elsewhere, a script gone astray) is refused, so nothing about the firm's columns leaves the
// program but the map area the tile server sees anyway.
class TileOnlyInterceptor : public QWebEngineUrlRequestInterceptor {
public:
    explicit TileOnlyInterceptor(QObject* parent) : QWebEngineUrlRequestInterceptor(parent) {}
    void setTiles(const QString& urlTemplate) {
        QString t = urlTemplate;
        t.replace(QStringLiteral("{s}."), QString()); // a.tile…, b.tile… all end with the host
        const QUrl url(t);
        m_scheme = url.scheme();
        m_host = url.host();
        m_port = url.port();
    }
    void interceptRequest(QWebEngineUrlRequestInfo& info) override {
        const QUrl url = info.requestUrl();
        const QString scheme = url.scheme();
        if (scheme == QLatin1String("data") || scheme == QLatin1String("qrc")) return;
        if (scheme == QLatin1String("file")) {
            // The page itself comes with the folder as its address.
            const QString path = QDir::cleanPath(url.toLocalFile());
            // cleanPath removes ".." segments, and the added slash stops a sibling folder that
            // merely shares the prefix from matching.
            if (path == leafletFolder() || path.startsWith(leafletFolder() + QLatin1Char('/'))) return;
        }
        const QString host = url.host();
        // With an empty template m_host is empty, so every remote request is blocked. Otherwise
        // scheme and port must equal the template's, with -1 on both sides when neither names one.
        // The host must be the template's host or a subdomain: a.tile.openstreetmap.org passes,
        // xtile.openstreetmap.org does not, because the dot is part of the suffix.
        if (!m_host.isEmpty() && scheme == m_scheme && url.port() == m_port &&
            (host == m_host || host.endsWith(QLatin1Char('.') + m_host)))
            return;
        info.block(true);
    }

private:
    QString m_scheme, m_host;
    int m_port = -1;
};

// Messages of the page's scripts go to the program's log (a broken page is found there).
class MapPage : public QWebEnginePage {
public:
    using QWebEnginePage::QWebEnginePage;

protected:
    void javaScriptConsoleMessage(JavaScriptConsoleMessageLevel level, const QString& message, int line,
                                  const QString&) override {
        // Info-level console messages are dropped; warnings and errors are logged with their
        // script line.
        if (level != InfoMessageLevel) qWarning("map page, line %d: %s", line, qPrintable(message));
    }
};

TileSource TileSource::openStreetMap() {
    return {QStringLiteral("https://tile.openstreetmap.org/{z}/{x}/{y}.png"),
            QStringLiteral("© OpenStreetMap"), 19};
}

bool hasPosition(GeoPoint p) {
    // Examples: (NaN, 20) and (91, 20) fail the range checks, and (0, 0) fails the last test
    // although it lies on the globe.
    return std::isfinite(p.lat) && std::isfinite(p.lon) && std::abs(p.lat) <= 90 && std::abs(p.lon) <= 180 &&
           !(p.lat == 0 && p.lon == 0);
}

QString MapView::userAgent() {
    return QStringLiteral("Vexil/%1 (register of advertising columns; Qt WebEngine)")
        .arg(QStringLiteral(VX_VERSION));
}

QWebEngineProfile* MapView::profile() {
    // The function-local static builds the profile once, on the first call, and parents it to the
    // application object. A QCoreApplication must therefore exist before the first MapView, and
    // every later call gets the same profile.
    static QWebEngineProfile* shared = [] {
        // A named profile keeps its HTTP cache on disk, under the user's cache folder.
        auto* p = new QWebEngineProfile(QStringLiteral("vexil-map"), QCoreApplication::instance());
        p->setCachePath(QStandardPaths::writableLocation(QStandardPaths::CacheLocation) +
                        QStringLiteral("/mapa"));
        p->setPersistentStoragePath(QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation) +
                                    QStringLiteral("/mapa"));
        p->setHttpCacheType(QWebEngineProfile::DiskHttpCache);
        p->setHttpCacheMaximumSize(256 * 1024 * 1024);
        p->setPersistentCookiesPolicy(QWebEngineProfile::NoPersistentCookies);
        p->setHttpUserAgent(userAgent());
        // The page's own script talks to C++ through this channel.
        QFile channelJs(QStringLiteral(":/qtwebchannel/qwebchannel.js"));
        // The script is inserted at document creation in the main world, so the page's own script
        // finds QWebChannel before it runs. If the resource cannot be opened, no script is added.
        if (channelJs.open(QIODevice::ReadOnly)) {
            QWebEngineScript script;
            script.setName(QStringLiteral("qwebchannel"));
            script.setSourceCode(QString::fromUtf8(channelJs.readAll()));
            script.setInjectionPoint(QWebEngineScript::DocumentCreation);
            script.setWorldId(QWebEngineScript::MainWorld);
            p->scripts()->insert(script);
        }
        return p;
    }();
    return shared;
}

MapView::MapView(QWidget* parent, const TileSource& tiles) : QWidget(parent), m_tiles(tiles) {
    qRegisterMetaType<vx::map::MapState>();
    initMapResources();
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_view = new QWebEngineView(this);
    layout->addWidget(m_view);
    auto* page = new MapPage(profile(), m_view);
    // The interceptor is a child of the page, which is a child of the web view, so all three go
    // together. It learns the tile host here, before the page is loaded below.
    m_interceptor = new TileOnlyInterceptor(page);
    m_interceptor->setTiles(m_tiles.urlTemplate);
    page->setUrlRequestInterceptor(m_interceptor);
    // The page is local (Leaflet's folder is its address): without this no tile would load.
    page->settings()->setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls, true);
    m_view->setPage(page);
    m_view->setContextMenuPolicy(Qt::NoContextMenu);

    m_bridge = new MapBridge(this);
    auto* channel = new QWebChannel(page);
    // The page's script reaches m_bridge under the name "vexil"; the channel is owned by the page.
    channel->registerObject(QStringLiteral("vexil"), m_bridge);
    page->setWebChannel(channel);

    m_notice = new QLabel(this);
    m_notice->setObjectName(QStringLiteral("mapNotice"));
    m_notice->setAlignment(Qt::AlignCenter);
    m_notice->setStyleSheet(QStringLiteral("background: rgba(255,255,255,220); border: 1px solid #999; "
                                           "border-radius: 4px; padding: 4px 10px;"));
    m_notice->hide();

    QFile html(QStringLiteral(":/vexil/map/map.html"));
    const bool haveLeaflet = QFile::exists(leafletFolder() + QStringLiteral("/leaflet.js")) &&
                             QFile::exists(leafletFolder() + QStringLiteral("/leaflet.markercluster.js"));
    // Without both Leaflet files or the page resource, no page is loaded, so pageReady never comes
    // and every call stays pending while the notice names the folder searched.
    if (!haveLeaflet || !html.open(QIODevice::ReadOnly)) {
        m_notice->setText(QStringLiteral("Brak biblioteki mapy (%1).").arg(leafletFolder()));
        m_notice->show();
        return;
    }
    // Relative names in the page are Leaflet's own files in the system's folder.
    page->setHtml(QString::fromUtf8(html.readAll()), QUrl::fromLocalFile(leafletFolder() + QLatin1Char('/')));
}

MapView::~MapView() = default;

void MapView::setTileSource(const TileSource& tiles) {
    m_tiles = tiles;
    m_interceptor->setTiles(tiles.urlTemplate);
    // The interceptor follows the new host at once. The page is told only when ready; otherwise
    // pageReady sends m_tiles later.
    if (m_ready) emit m_bridge->tilesSet(m_tiles.urlTemplate, m_tiles.attribution, m_tiles.maxZoom);
}

void MapView::setMarkers(const std::vector<MapMarker>& markers, bool fit) {
    m_markers.clear();
    m_markers.reserve(markers.size());
    m_index.clear();
    m_withoutPosition.clear();
    // The first marker with a given key wins and later duplicates are dropped. A marker without a
    // position goes to m_withoutPosition instead, even when another marker with its key is shown.
    // Example: keys 5, 5 and 7 at (0, 0) give m_markers [first 5] and m_withoutPosition [7].
    for (const MapMarker& m : markers) {
        if (!hasPosition(m.position)) {
            m_withoutPosition.append(m.key);
        } else if (!m_index.contains(m.key)) {
            m_index.insert(m.key, static_cast<int>(m_markers.size()));
            m_markers.push_back(m);
        }
    }
    sendMarkers(fit);
}

void MapView::sendMarkers(bool fit) {
    if (!m_ready) {
        m_markersPending = true;
        // Fit requests accumulate: one made before the page is ready survives a later call with
        // fit false.
        m_fitPending = m_fitPending || fit;
        return;
    }
    QJsonArray keys, lats, lons, states;
    for (const MapMarker& m : m_markers) {
        keys.append(double(m.key));
        lats.append(m.position.lat);
        lons.append(m.position.lon);
        // Keys and states travel as JSON numbers; the state is sent as the DueState's integer
        // value.
        states.append(int(m.due));
    }
    // The filter goes first, so the markers are clustered once, already filtered.
    sendFilter();
    emit m_bridge->markersSet(keys, lats, lons, states, fit);
}

void MapView::sendFilter() {
    QJsonArray keys;
    if (m_visible)
        for (qint64 k : *m_visible)
            keys.append(double(k));
    // all is true only when no filter is set. A filter holding an empty set sends [] with all
    // false, so nothing is shown.
    emit m_bridge->filterSet(keys, !m_visible);
}

void MapView::setVisibleKeys(const QSet<qint64>& keys) {
    m_visible = keys;
    if (m_ready) sendFilter();
}

void MapView::clearFilter() {
    m_visible.reset();
    if (m_ready) sendFilter();
}

bool MapView::centreOn(qint64 key) {
    const bool known = m_index.contains(key);
    // Only keys with a marker can be centred; while pending, only the last requested key is kept.
    if (!known) return false;
    if (m_ready)
        emit m_bridge->centreRequested(double(key));
    else
        m_centrePending = key; // "Pokaż na mapie" opens the map and centres it at once
    return true;
}

void MapView::showRoute(const std::optional<GeoPoint>& start, const QList<qint64>& keys) {
    QJsonArray stops;
    for (qint64 k : keys) {
        const auto it = m_index.constFind(k);
        // Keys without a marker are skipped, so the page numbers only the stops that remain.
        if (it == m_index.cend()) continue;
        const GeoPoint p = m_markers[*it].position;
        stops.append(QJsonArray{double(k), p.lat, p.lon});
    }
    QJsonArray from;
    // A start that fails hasPosition is not used and goes out as an empty array.
    if (start && hasPosition(*start)) from = QJsonArray{start->lat, start->lon};
    sendRoute(from, stops);
}

void MapView::clearRoute() {
    sendRoute({}, {});
}

void MapView::sendRoute(const QJsonArray& start, const QJsonArray& stops) {
    if (m_ready)
        emit m_bridge->routeSet(start, stops);
    else
        m_routePending = {start, stops};
}

void MapView::startAreaSelection() {
    emit m_bridge->areaSelectionSet(true);
}

void MapView::cancelAreaSelection() {
    emit m_bridge->areaSelectionSet(false);
}

void MapView::requestState() {
    if (m_ready)
        emit m_bridge->stateRequested();
    else
        m_statePending = true;
}

bool MapView::backgroundMissing() const {
    // The same label carries the missing-library notice, so its text tells the two apart.
    // isVisibleTo(this) judges the label relative to the view, so the result holds even while the
    // view itself is hidden.
    return m_notice->isVisibleTo(const_cast<MapView*>(this)) &&
           m_notice->text() == QStringLiteral("Brak podkładu mapy");
}

void MapView::pageReady() {
    // m_ready is set first, so sendMarkers and the other senders emit instead of queueing again.
    // Markers precede the route and the centre so the keys those name exist on the page;
    // std::exchange reads and clears each pending flag in one step.
    m_ready = true;
    emit m_bridge->tilesSet(m_tiles.urlTemplate, m_tiles.attribution, m_tiles.maxZoom);
    if (m_markersPending) {
        m_markersPending = false;
        sendMarkers(std::exchange(m_fitPending, false));
    }
    if (m_routePending) emit m_bridge->routeSet(m_routePending->first, m_routePending->second);
    m_routePending.reset();
    if (m_centrePending) emit m_bridge->centreRequested(double(*m_centrePending));
    m_centrePending.reset();
    if (std::exchange(m_statePending, false)) emit m_bridge->stateRequested();
    emit ready();
}

void MapView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    placeNotice();
}

void MapView::placeNotice() {
    m_notice->adjustSize();
    // The notice is centred horizontally 12 px below the top and raised above the web view.
    m_notice->move((width() - m_notice->width()) / 2, 12);
    m_notice->raise();
}

// The bridge: what the page says, turned into the view's signals.

MapBridge::MapBridge(MapView* view) : QObject(view), m_view(view) {}

void MapBridge::pageReady() {
    m_view->pageReady();
}

QJsonArray MapBridge::details(double key) const {
    // Keys arrive as JavaScript numbers; the cast back is exact for keys up to 2^53.
    const auto it = m_view->m_index.constFind(static_cast<qint64>(key));
    if (it == m_view->m_index.cend()) return {};
    const MapMarker& m = m_view->m_markers[*it];
    const QString last =
        m.lastInspection.isValid() ? QLocale().toString(m.lastInspection, QLocale::ShortFormat) : QString();
    // An empty array comes back when the key is no longer indexed, for example after setMarkers
    // replaced the markers while a popup was open. The date uses the user's short locale format,
    // or is empty when the column was never inspected.
    return {key, m.number, m.address, m.type, last};
}

void MapBridge::markersShown(int count) {
    emit m_view->markersShown(count);
}

void MapBridge::filterApplied(int count) {
    emit m_view->filterApplied(count);
}

void MapBridge::popupAction(const QString& action, double key) {
    const auto k = static_cast<qint64>(key);
    if (action == QLatin1String("open"))
        emit m_view->openRequested(k);
    else if (action == QLatin1String("event"))
        emit m_view->addEventRequested(k);
    else if (action == QLatin1String("navigate"))
        emit m_view->navigateRequested(k);
}

void MapBridge::areaSelected(const QJsonArray& keys) {
    QList<qint64> chosen;
    for (const QJsonValue& k : keys)
        chosen.append(static_cast<qint64>(k.toDouble()));
    emit m_view->areaSelected(chosen);
}

void MapBridge::areaSelectionActive(bool on) {
    emit m_view->areaSelectionChanged(on);
}

void MapBridge::backgroundStatus(bool shown) {
    // This is read before the notice changes, so backgroundChanged fires only on a change: two
    // reports of missing tiles in a row emit once.
    const bool wasMissing = m_view->backgroundMissing();
    if (shown) {
        m_view->m_notice->hide();
    } else {
        m_view->m_notice->setText(QStringLiteral("Brak podkładu mapy"));
        m_view->placeNotice();
        m_view->m_notice->show();
    }
    if (wasMissing != !shown) emit m_view->backgroundChanged(!shown);
}

void MapBridge::stateReport(const QJsonObject& s) {
    MapState state;
    // A missing field reads as 0, false or an empty string.
    state.markers = s.value(QStringLiteral("markers")).toInt();
    state.clusters = s.value(QStringLiteral("clusters")).toInt();
    state.singles = s.value(QStringLiteral("singles")).toInt();
    state.routeStops = s.value(QStringLiteral("routeStops")).toInt();
    state.zoom = s.value(QStringLiteral("zoom")).toInt();
    state.background = s.value(QStringLiteral("background")).toBool();
    state.popupText = s.value(QStringLiteral("popupText")).toString();
    emit m_view->stateReported(state);
}

} // namespace vx::map
