#pragma once
// The map of columns: every column with a GPS position as a marker coloured by what is due,
// clustered; a filter chosen by the screen; a popup per column whose buttons come back as
// signals; the crew's route as numbered markers joined by a line; a rectangle drawn to choose
// columns. A web view shows a page of our own with Leaflet and its marker clustering from the
// system (VX_LEAFLET_DIR, Debian's libjs-leaflet); page and C++ talk only through a web channel,
// so no user data is ever pasted into JavaScript.
//
// Tiles come from an online server by URL template and are cached on disk by the map's web
// profile; without them the markers show on a plain background and the view says
// "Brak podkładu mapy".
//
// The program must set Qt::AA_ShareOpenGLContexts before it makes its QApplication.
#include "mobile/map/DueState.h"
#include "mobile/map/Route.h"

#include <QDate>
#include <QHash>
#include <QJsonArray>
#include <QList>
#include <QSet>
#include <QString>
#include <QWidget>
#include <optional>
#include <vector>

class QLabel;
class QWebEngineProfile;
class QWebEngineView;

namespace vx::map {

class MapBridge;
class TileOnlyInterceptor;

struct MapMarker {
    qint64 key = 0; // the column's key, what every signal carries
    GeoPoint position;
    QString number;
    QString address;
    QString type;
    QDate lastInspection; // null: never inspected
    DueState due = DueState::NotScheduled;
};

struct TileSource {
    QString urlTemplate; // Leaflet's {z}/{x}/{y} (and {s}) placeholders; empty: no background
    QString attribution; // plain text shown in the corner
    int maxZoom = 19;
    // The standard tiles of OpenStreetMap with the attribution their usage policy asks for.
    static TileSource openStreetMap();
};

// What the page shows, read back through the channel (for tests and benchmarks).
struct MapState {
    int markers = 0;    // markers passing the filter
    int clusters = 0;   // cluster icons in view
    int singles = 0;    // single markers in view
    int routeStops = 0; // numbered route markers
    int zoom = 0;
    bool background = false; // the last tiles asked for arrived
    QString popupText;       // the open popup's text, empty when none is open
};

// True when a position can be shown: finite, on the globe, and not the (0, 0) an empty GPS field
// reads as.
bool hasPosition(GeoPoint p);

class MapView : public QWidget {
    Q_OBJECT
public:
    explicit MapView(QWidget* parent = nullptr, const TileSource& tiles = TileSource::openStreetMap());
    ~MapView() override;

    void setTileSource(const TileSource& tiles);
    const TileSource& tileSource() const { return m_tiles; }

    // Replaces every marker; columns without a position are left out (keysWithoutPosition), a
    // key given twice is shown once.
    // fit: the view moves to show them all. markersShown follows once they are drawn.
    void setMarkers(const std::vector<MapMarker>& markers, bool fit = true);
    const std::vector<MapMarker>& markers() const { return m_markers; }
    const QList<qint64>& keysWithoutPosition() const { return m_withoutPosition; }

    // Only these columns are shown (the register's search and filters); filterApplied follows.
    void setVisibleKeys(const QSet<qint64>& keys);
    void clearFilter();

    // Zooms to the column and opens its popup; false when it has no marker. Like every call
    // here it may come before the page is ready: it is carried out once the page is.
    bool centreOn(qint64 key);

    // Numbered markers 1…n and a line from start (when given) through the columns in this order;
    // keys without a marker are passed over.
    void showRoute(const std::optional<GeoPoint>& start, const QList<qint64>& keys);
    void clearRoute();

    // The next drag on the map draws a rectangle instead of moving the map (areaSelectionChanged
    // tells when the page is ready for it); areaSelected follows the drag and ends the mode.
    void startAreaSelection();
    void cancelAreaSelection();

    // Asks the page what it shows; stateReported follows.
    void requestState();

    bool isReady() const { return m_ready; }
    bool backgroundMissing() const;

    QWebEngineView* webView() const { return m_view; }
    // The one web profile of every map in the program: tiles cached on disk, our User-Agent.
    static QWebEngineProfile* profile();
    // "Vexil/<version> (…)", sent with every tile request.
    static QString userAgent();

signals:
    void ready(); // the page is loaded and listens
    void markersShown(int count);
    void filterApplied(int count);
    void openRequested(qint64 key);     // "Otwórz"
    void addEventRequested(qint64 key); // "Dodaj zdarzenie"
    void navigateRequested(qint64 key); // "Nawiguj"
    void areaSelected(const QList<qint64>& keys);
    void areaSelectionChanged(bool active); // the page draws rectangles from now on, or no longer
    void stateReported(const vx::map::MapState& state);
    void backgroundChanged(bool missing);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    friend class MapBridge;
    void pageReady();
    void sendMarkers(bool fit);
    void sendFilter();
    void sendRoute(const QJsonArray& start, const QJsonArray& stops);
    void placeNotice();

    TileSource m_tiles;
    std::vector<MapMarker> m_markers;
    QHash<qint64, int> m_index; // key → its place in m_markers
    QList<qint64> m_withoutPosition;
    std::optional<QSet<qint64>> m_visible;
    QWebEngineView* m_view = nullptr;
    QLabel* m_notice = nullptr;
    MapBridge* m_bridge = nullptr;
    TileOnlyInterceptor* m_interceptor = nullptr;
    bool m_ready = false;
    bool m_markersPending = false;
    bool m_fitPending = false;
    // Asked for before the page listened: sent once it does.
    std::optional<qint64> m_centrePending;
    std::optional<std::pair<QJsonArray, QJsonArray>> m_routePending;
    bool m_statePending = false;
};

} // namespace vx::map

Q_DECLARE_METATYPE(vx::map::MapState)
