/*
 * Builds a GPX 1.1 document in memory from stops in visiting order. Every position is checked
 * before any XML is written, so a bad stop throws and no partial document is returned. Each stop
 * is then written twice: once as a wpt and once as an rtept of a single rte. Both carry the name
 * from gpxStopName, and every free text passes through xmlText first.
 */
#include "mobile/map/Gpx.h"

#include "dataset/errors.h"

#include <QXmlStreamWriter>
#include <cmath>

namespace vx::map {

namespace {

// XML 1.0 has no way to carry most control characters; a name is one line anyway.
QString xmlText(const QString& text) {
    // Each UTF-16 unit below 0x20, and each of the two noncharacters, becomes a space.
    // simplified() then trims and collapses runs of spaces, so "Długa\t5\n" gives "Długa 5".
    QString clean;
    clean.reserve(text.size());
    for (QChar c : text) {
        if (c.unicode() < 0x20 || c.unicode() == 0xFFFE || c.unicode() == 0xFFFF)
            clean += QLatin1Char(' ');
        else
            clean += c;
    }
    return clean.simplified();
}

// QString::number never uses the locale: always a dot, never a group separator.
QString coordinate(double degrees) {
    // Seven decimals are kept, so 52.2297 becomes "52.2297000".
    return QString::number(degrees, 'f', 7);
}

void writePosition(QXmlStreamWriter& xml, const GpxStop& stop) {
    xml.writeAttribute(QStringLiteral("lat"), coordinate(stop.position.lat));
    xml.writeAttribute(QStringLiteral("lon"), coordinate(stop.position.lon));
}

} // namespace

QString gpxStopName(const GpxStop& stop) {
    const QString number = xmlText(stop.number), address = xmlText(stop.address);
    // Empty parts are skipped so no stray space is left; when both are empty the name is empty.
    if (number.isEmpty()) return address;
    if (address.isEmpty()) return number;
    return number + QLatin1Char(' ') + address;
}

QByteArray routeGpx(const std::vector<GpxStop>& stops, const QString& routeName, const QString& creator,
                    const QDateTime& when) {
    // Validation runs over all stops first; the error names the offending stop by its cleaned
    // name.
    for (const GpxStop& s : stops) {
        const GeoPoint p = s.position;
        if (!std::isfinite(p.lat) || !std::isfinite(p.lon) || std::abs(p.lat) > 90 || std::abs(p.lon) > 180)
            throw Error(QStringLiteral("Słup %1 ma nieprawidłową pozycję GPS.").arg(gpxStopName(s)));
    }
    QByteArray out;
    QXmlStreamWriter xml(&out);
    xml.setAutoFormatting(true);
    xml.writeStartDocument();
    xml.writeDefaultNamespace(QStringLiteral("http://www.topografix.com/GPX/1/1"));
    xml.writeStartElement(QStringLiteral("gpx"));
    xml.writeAttribute(QStringLiteral("version"), QStringLiteral("1.1"));
    xml.writeAttribute(QStringLiteral("creator"), xmlText(creator));
    xml.writeStartElement(QStringLiteral("metadata"));
    xml.writeTextElement(QStringLiteral("name"), xmlText(routeName));
    // The timestamp is converted to UTC, so the ISO text ends in Z whatever the caller's time
    // zone.
    xml.writeTextElement(QStringLiteral("time"), when.toUTC().toString(Qt::ISODate));
    xml.writeEndElement();
    for (const GpxStop& s : stops) {
        xml.writeStartElement(QStringLiteral("wpt"));
        writePosition(xml, s);
        xml.writeTextElement(QStringLiteral("name"), gpxStopName(s));
        // desc is written only when the cleaned address still has text.
        if (!xmlText(s.address).isEmpty()) xml.writeTextElement(QStringLiteral("desc"), xmlText(s.address));
        xml.writeEndElement();
    }
    xml.writeStartElement(QStringLiteral("rte"));
    xml.writeTextElement(QStringLiteral("name"), xmlText(routeName));
    for (const GpxStop& s : stops) {
        xml.writeStartElement(QStringLiteral("rtept"));
        writePosition(xml, s);
        xml.writeTextElement(QStringLiteral("name"), gpxStopName(s));
        xml.writeEndElement();
    }
    xml.writeEndElement();
    xml.writeEndElement();
    xml.writeEndDocument();
    return out;
}

} // namespace vx::map
