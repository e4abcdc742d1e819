#pragma once
// The crew's route as a GPX 1.1 file, which navigation apps open: every column once as a waypoint
// and once as a point of the one route, in visiting order, each named by its number and address.
// Coordinates are written with a dot and seven decimals (about a centimetre) whatever the locale.
#include "mobile/map/Route.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <vector>

namespace vx::map {

struct GpxStop {
    GeoPoint position;
    QString number;  // the column's number as the register shows it
    QString address; // its street address
};

// "00012-3 ul. Długa 5, Warszawa": what a navigation app lists for the stop.
QString gpxStopName(const GpxStop& stop);

// The GPX document of the stops in the given order. routeName names the route (and the file's
// metadata); creator is the program and version that wrote it. An Error when a position is not a
// number or lies outside the globe (latitude -90…90, longitude -180…180).
QByteArray routeGpx(const std::vector<GpxStop>& stops, const QString& routeName, const QString& creator,
                    const QDateTime& when = QDateTime::currentDateTimeUtc());

} // namespace vx::map
