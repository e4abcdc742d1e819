// The route's GPX file read back by a real GPX reader: gpsbabel turns its waypoints and its route
// into CSV, which must hold the same points in the same order under the names we gave them. The
// test and gpsbabel run under the Polish locale, whose decimal comma must not reach the file.
#include "dataset/errors.h"
#include "mobile/map/Gpx.h"

#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <clocale>

using namespace vx;
using namespace vx::map;
using Stops = std::vector<GpxStop>;
// Registering the vector type lets QTest data columns carry a whole list of stops per row.
Q_DECLARE_METATYPE(Stops)

namespace {

// One row read back from gpsbabel: both coordinates parsed as doubles and the name as the field's
// text.
struct CsvPoint {
    double lat, lon;
    QString name;
};

// RFC 4180 fields: quoted fields may hold commas and doubled quotes.
QStringList csvFields(const QString& line) {
    // Scans one character at a time. `quoted` is set by an opening quote and cleared by a lone
    // closing one, and the quote characters themselves never reach a field. For example,
    // a,"b,""c""" gives two fields: a and b,"c".
    QStringList fields;
    QString field;
    bool quoted = false;
    for (int i = 0; i < line.size(); ++i) {
        const QChar c = line[i];
        if (quoted) {
            // A doubled quote inside quotes adds one quote and skips the second one. Otherwise the
            // second quote would close the field.
            if (c == QLatin1Char('"') && i + 1 < line.size() && line[i + 1] == QLatin1Char('"'))
                field += c, ++i;
            else if (c == QLatin1Char('"'))
                quoted = false;
            else
                field += c;
        } else if (c == QLatin1Char('"')) {
            quoted = true;
        } else if (c == QLatin1Char(',')) {
            // Only commas outside quotes end a field, so the comma in "ul. Długa 5, ..." stays in
            // the name.
            fields << field, field.clear();
        } else {
            field += c;
        }
    }
    // The last field is always appended, so "a," gives two fields and an empty line gives one
    // empty field.
    fields << field;
    return fields;
}

// gpsbabel's CSV of the file's waypoints (or with routes = true, of its route points).
QList<CsvPoint> readBack(const QString& gpx, bool routes) {
    // An empty result means gpsbabel is not on PATH. The row fails with a message rather than
    // passing without reading anything.
    const QString gpsbabel = QStandardPaths::findExecutable(QStringLiteral("gpsbabel"));
    if (gpsbabel.isEmpty()) throw Error(QStringLiteral("gpsbabel is missing: scripts/setup installs it"));
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("LC_ALL"), QStringLiteral("pl_PL.UTF-8"));
    p.setProcessEnvironment(env);
    QStringList args;
    // -r makes gpsbabel read the route instead of the waypoints. "-F -" sends the CSV to standard
    // output.
    if (routes) args << QStringLiteral("-r");
    args << QStringLiteral("-i") << QStringLiteral("gpx") << QStringLiteral("-f") << gpx
         << QStringLiteral("-o") << QStringLiteral("unicsv") << QStringLiteral("-F") << QStringLiteral("-");
    p.start(gpsbabel, args);
    // waitForFinished returns false on a failed start or after 60 seconds. Either case, or a
    // non-zero exit, ends the row with gpsbabel's stderr.
    if (!p.waitForFinished(60000) || p.exitCode() != 0)
        throw Error(QStringLiteral("gpsbabel failed: ") + QString::fromUtf8(p.readAllStandardError()));
    QList<CsvPoint> points;
    QStringList lines =
        QString::fromUtf8(p.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // Empty output or a header alone yields no points. The "no stops" row expects exactly that.
    if (lines.size() < 2) return points; // a header at most
    // Columns are found by header name, so a change in gpsbabel's column order does not matter.
    const QStringList header = csvFields(lines.takeFirst().trimmed());
    const int lat = header.indexOf(QStringLiteral("Latitude")),
              lon = header.indexOf(QStringLiteral("Longitude")),
              name = header.indexOf(QStringLiteral("Name"));
    if (lat < 0 || lon < 0 || name < 0)
        throw Error(QStringLiteral("unexpected CSV header ") + header.join(u','));
    for (const QString& line : lines) {
        const QStringList f = csvFields(line.trimmed());
        bool okLat = false, okLon = false;
        points.append({f.value(lat).toDouble(&okLat), f.value(lon).toDouble(&okLon), f.value(name)});
        if (!okLat || !okLon) throw Error(QStringLiteral("not a coordinate in ") + line);
    }
    return points;
}

} // namespace

// dir is one temporary folder shared by every data row and removed with the test object.
class GpxTest : public QObject {
    Q_OBJECT
    QTemporaryDir dir;

private slots:
    void initTestCase() {
        // The program's own locale as a Polish user has it, for Qt and for the C library.
        QLocale::setDefault(QLocale(QLocale::Polish, QLocale::Poland));
        // setlocale returns null when the locale is not installed. Without it, the decimal-comma
        // case would go untested.
        QVERIFY2(std::setlocale(LC_ALL, "pl_PL.UTF-8"),
                 "the pl_PL.UTF-8 locale is missing: scripts/setup makes it");
        // Confirms that Qt's default locale really formats 1.5 with a comma.
        QCOMPARE(QLocale().toString(1.5), QStringLiteral("1,5"));
    }

    void readBackByGpsbabel_data() {
        QTest::addColumn<Stops>("stops");
        QTest::newRow("no stops") << Stops{};
        QTest::newRow("one column") << Stops{{{52.2296756, 21.0122287},
                                              QStringLiteral("00001-1"),
                                              QStringLiteral("ul. Marszałkowska 1, Warszawa")}};
        // Commas and quotes exercise the CSV quoting, angle brackets and & exercise XML escaping,
        // and the third stop has an empty address.
        QTest::newRow("names with commas, quotes and markup") << Stops{
            {{52.25, 21.0}, QStringLiteral("00012-3"), QStringLiteral("ul. Długa 5, \"Pod Żółwiem\"")},
            {{52.2512345, 21.0054321}, QStringLiteral("00013-1"), QStringLiteral("Plac <Zbawiciela> & Co")},
            {{52.24, 20.99}, QStringLiteral("00014-2"), QString()}};
        // The numbers are not in ascending order, so the output must follow the list order rather
        // than a sort. (0, 0) must still be written as a point.
        QTest::newRow("every hemisphere, in visiting order")
            << Stops{{{-33.8688197, 151.2092955}, QStringLiteral("3"), QStringLiteral("Sydney")},
                     {{40.7127753, -74.0059728}, QStringLiteral("1"), QStringLiteral("Nowy Jork")},
                     {{-22.9068467, -43.1728965}, QStringLiteral("2"), QStringLiteral("Rio")},
                     {{0.0, 0.0}, QStringLiteral("4"), QStringLiteral("Null Island")}};
        // Identical positions and names must both survive as separate points.
        QTest::newRow("the same place twice")
            << Stops{{{50.0614300, 19.9365800}, QStringLiteral("7"), QStringLiteral("Rynek")},
                     {{50.0614300, 19.9365800}, QStringLiteral("8"), QStringLiteral("Rynek")}};
        QTest::newRow("a line break in the address")
            << Stops{{{54.35, 18.65}, QStringLiteral("00020-1"), QStringLiteral("ul. Długa\r\n  Gdańsk")}};
    }
    void readBackByGpsbabel() {
        QFETCH(Stops, stops);
        // Each row writes its own file named from its tag, e.g. "no stops" becomes no_stops.gpx.
        const QString path =
            dir.filePath(QString::fromLatin1(QTest::currentDataTag()).replace(u' ', u'_') + ".gpx");
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(routeGpx(stops, QStringLiteral("Trasa 13.12.2026"), QStringLiteral("Vexil 1.0")));
        file.close();
        // The same file is checked twice: first its waypoints, then its route points.
        for (bool routes : {false, true}) {
            QList<CsvPoint> points;
            try {
                points = readBack(path, routes);
            } catch (const Error& e) {
                QFAIL(qPrintable(e.message()));
            }
            QCOMPARE(points.size(), qsizetype(stops.size()));
            for (size_t i = 0; i < stops.size(); ++i) {
                const auto& p = points[qsizetype(i)];
                // gpsbabel writes six decimals.
                QVERIFY2(std::abs(p.lat - stops[i].position.lat) < 6e-7 &&
                             std::abs(p.lon - stops[i].position.lon) < 6e-7,
                         qPrintable(QStringLiteral("%1: %2 %3").arg(i).arg(p.lat).arg(p.lon)));
                // The expected name comes from gpxStopName itself; namesAreOneLine pins what that
                // function produces.
                QCOMPARE(p.name, gpxStopName(stops[i]));
            }
        }
    }

    void namesAreOneLine() {
        // CR LF, runs of spaces and the tab all collapse into single spaces, and the number and
        // address are joined by one space.
        QCOMPARE(gpxStopName({{}, QStringLiteral("00020-1"), QStringLiteral("ul. Długa\r\n  Gdańsk\t1")}),
                 QStringLiteral("00020-1 ul. Długa Gdańsk 1"));
        // With an empty number, the name is just the address, with no leading space.
        QCOMPARE(gpxStopName({{}, QString(), QStringLiteral("Rynek")}), QStringLiteral("Rynek"));
        QCOMPARE(gpxStopName({{}, QStringLiteral("7"), QString()}), QStringLiteral("7"));
    }

    void positionsOffTheGlobeAreRefused_data() {
        QTest::addColumn<double>("lat");
        QTest::addColumn<double>("lon");
        QTest::newRow("latitude above 90") << 90.5 << 21.0;
        QTest::newRow("longitude below -180") << 52.0 << -180.1;
        QTest::newRow("not a number") << std::nan("") << 21.0;
        QTest::newRow("infinite") << 52.0 << HUGE_VAL;
    }
    void positionsOffTheGlobeAreRefused() {
        QFETCH(double, lat);
        QFETCH(double, lon);
        // The first stop is valid, so the error must name the second stop by its number and name.
        const Stops stops{{{52, 21}, QStringLiteral("1"), QStringLiteral("A")},
                          {{lat, lon}, QStringLiteral("2"), QStringLiteral("B")}};
        try {
            routeGpx(stops, QStringLiteral("Trasa"), QStringLiteral("Vexil"));
            // Reached only if routeGpx returned without throwing.
            QFAIL("written");
        } catch (const Error& e) {
            QCOMPARE(e.message(), QStringLiteral("Słup 2 B ma nieprawidłową pozycję GPS."));
        }
    }
};

// Runs under a QCoreApplication; no widgets are needed.
QTEST_GUILESS_MAIN(GpxTest)
#include "gpx_test.moc"
