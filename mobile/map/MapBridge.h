#pragma once
// The one object the map page sees through the web channel (as "vexil"). Signals carry data to
// the page as JSON values; the page calls the slots back. Private to the map widget.
#include <QJsonArray>
#include <QJsonObject>
#include <QObject>

namespace vx::map {

class MapView;

class MapBridge : public QObject {
    Q_OBJECT
public:
    explicit MapBridge(MapView* view);

signals:
    // To the page.
    void tilesSet(const QString& urlTemplate, const QString& attribution, int maxZoom);
    // One array per field, one value per marker: the texts come with details().
    void markersSet(const QJsonArray& keys, const QJsonArray& lats, const QJsonArray& lons,
                    const QJsonArray& states, bool fit);
    void filterSet(const QJsonArray& keys, bool all);
    void centreRequested(double key);
    // start: [] or [lat, lon]; stops: [key, lat, lon] in visiting order.
    void routeSet(const QJsonArray& start, const QJsonArray& stops);
    void areaSelectionSet(bool on);
    void stateRequested();

public slots:
    // From the page.
    // A column's number, address, type and last inspection for its popup: [key, …], [] when gone.
    QJsonArray details(double key) const;
    void pageReady();
    void markersShown(int count);
    void filterApplied(int count);
    void popupAction(const QString& action, double key);
    void areaSelected(const QJsonArray& keys);
    void areaSelectionActive(bool on);
    void backgroundStatus(bool shown);
    void stateReport(const QJsonObject& state);

private:
    MapView* m_view;
};

} // namespace vx::map
