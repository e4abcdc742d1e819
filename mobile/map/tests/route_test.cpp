// The crew's route: great-circle distances, the order of small cases whose best route is known,
// and on random town-sized samples the guarantees the user relies on (every stop once, the start
// kept, never longer than nearest neighbour or 2-opt, the best order of small sets found).
#include "mobile/map/Route.h"

#include <QTest>
#include <algorithm>
#include <numeric>
#include <random>

using namespace vx::map;
using Stops = std::vector<GeoPoint>;
using Order = std::vector<int>;
using Start = std::optional<GeoPoint>;
Q_DECLARE_METATYPE(Stops)
Q_DECLARE_METATYPE(Order)
Q_DECLARE_METATYPE(Start)

namespace {

// Points on the meridian 21° E, `units` of 0.001° (about 111 m) north of 52° N.
GeoPoint onMeridian(double units) {
    return {52.0 + units * 0.001, 21.0};
}
Stops meridian(std::initializer_list<double> units) {
    Stops s;
    for (double u : units)
        s.push_back(onMeridian(u));
    return s;
}
const double unit = greatCircleMetres(onMeridian(0), onMeridian(1));

// The corners of a square about 100 m across, anticlockwise from the south-west.
const GeoPoint sw{52.0, 21.0}, se{52.0, 21.00146}, ne{52.0009, 21.00146}, nw{52.0009, 21.0};

Stops townSample(unsigned seed, int count) {
    std::mt19937 random(seed);
    std::uniform_real_distribution<double> lat(52.20, 52.30), lon(20.90, 21.10); // ~11 × 14 km
    Stops s;
    for (int i = 0; i < count; ++i)
        s.push_back({lat(random), lon(random)});
    return s;
}

// The search ends by its patience, not by the clock: the same route however busy the machine is.
constexpr std::chrono::milliseconds unhurried{60000};

bool visitsEachOnce(const Order& order, int count) {
    Order sorted = order;
    std::sort(sorted.begin(), sorted.end());
    Order expected(count);
    std::iota(expected.begin(), expected.end(), 0);
    return sorted == expected;
}

} // namespace

class RouteTest : public QObject {
    Q_OBJECT

private slots:
    void greatCircle_data() {
        QTest::addColumn<GeoPoint>("a");
        QTest::addColumn<GeoPoint>("b");
        QTest::addColumn<double>("metres");
        QTest::addColumn<double>("tolerance");
        QTest::newRow("Warsaw to Cracow")
            << GeoPoint{52.2297, 21.0122} << GeoPoint{50.0647, 19.9450} << 251977.0 << 1.0;
        QTest::newRow("half the equator") << GeoPoint{0, 0} << GeoPoint{0, 180} << 20015114.4 << 1.0;
        QTest::newRow("a metre north") << GeoPoint{52, 21} << GeoPoint{52.00001, 21} << 1.112 << 0.001;
        QTest::newRow("along a parallel") << GeoPoint{52, 21} << GeoPoint{52, 21.001} << 68.459 << 0.001;
        QTest::newRow("the same point") << GeoPoint{52, 21} << GeoPoint{52, 21} << 0.0 << 0.0;
    }
    void greatCircle() {
        QFETCH(GeoPoint, a);
        QFETCH(GeoPoint, b);
        QFETCH(double, metres);
        QFETCH(double, tolerance);
        QVERIFY2(std::abs(greatCircleMetres(a, b) - metres) <= tolerance,
                 qPrintable(QString::number(greatCircleMetres(a, b), 'f', 4)));
        QCOMPARE(greatCircleMetres(b, a), greatCircleMetres(a, b));
    }

    // Small cases with a known best route: the order when only one is best, else its length.
    void knownRoutes_data() {
        QTest::addColumn<Stops>("stops");
        QTest::addColumn<Start>("start");
        QTest::addColumn<Order>("order"); // empty: more than one order is best
        QTest::addColumn<double>("metres");
        QTest::newRow("none") << Stops{} << Start{} << Order{} << 0.0;
        QTest::newRow("none from a start") << Stops{} << Start{sw} << Order{} << 0.0;
        QTest::newRow("one point") << Stops{ne} << Start{} << Order{0} << 0.0;
        QTest::newRow("one point from a start")
            << Stops{ne} << Start{onMeridian(3)} << Order{0} << greatCircleMetres(onMeridian(3), ne);
        QTest::newRow("collinear, from the first")
            << meridian({0, 3, 1, 2, 4}) << Start{} << Order{0, 2, 3, 1, 4} << 4 * unit;
        // Nearest neighbour runs north first and has to come all the way back for the last stop.
        QTest::newRow("collinear, nearest neighbour misled")
            << meridian({0, 1, 2, 3, -1.1}) << Start{} << Order{0, 4, 1, 2, 3} << 5.2 * unit;
        QTest::newRow("collinear, from a start beyond them")
            << meridian({0, 3, 1, 2}) << Start{onMeridian(10)} << Order{1, 3, 2, 0} << 10 * unit;
        QTest::newRow("collinear, from a start in the middle")
            << meridian({-1, 4, -2, 1, 2}) << Start{onMeridian(0)} << Order{0, 2, 3, 4, 1} << 8 * unit;
        QTest::newRow("square, from a corner") << Stops{sw, ne, se, nw} << Start{} << Order{}
                                               << 2 * greatCircleMetres(sw, se) + greatCircleMetres(se, ne);
        QTest::newRow("square, from its centre")
            << Stops{sw, ne, se, nw} << Start{GeoPoint{52.00045, 21.00073}} << Order{}
            << greatCircleMetres({52.00045, 21.00073}, nw) + greatCircleMetres(nw, ne) +
                   greatCircleMetres(ne, se) + greatCircleMetres(se, sw);
        QTest::newRow("duplicates") << Stops{sw, se, sw, se, sw} << Start{} << Order{}
                                    << greatCircleMetres(sw, se);
        QTest::newRow("all in one place") << Stops{ne, ne, ne} << Start{} << Order{0, 1, 2} << 0.0;
    }
    void knownRoutes() {
        QFETCH(Stops, stops);
        QFETCH(Start, start);
        QFETCH(Order, order);
        QFETCH(double, metres);
        RouteOptions options;
        options.start = start;
        options.budget = unhurried;
        const Route route = planRoute(stops, options);
        QVERIFY(visitsEachOnce(route.order, static_cast<int>(stops.size())));
        if (!start && !stops.empty()) QCOMPARE(route.order.front(), 0);
        if (!order.empty()) QCOMPARE(route.order, order);
        QVERIFY2(std::abs(route.metres - metres) < 0.01, qPrintable(QString::number(route.metres)));
        QVERIFY(std::abs(routeMetres(stops, route.order, start) - route.metres) < 0.01);
    }

    // Town-sized random samples, with and without a start point.
    void randomTowns_data() {
        QTest::addColumn<unsigned>("seed");
        QTest::addColumn<int>("count");
        QTest::addColumn<bool>("withStart");
        for (unsigned seed : {1u, 2u, 3u})
            for (int count : {5, 40, 300})
                for (bool withStart : {false, true})
                    QTest::addRow("seed %u, %d stops%s", seed, count, withStart ? ", from the base" : "")
                        << seed << count << withStart;
    }
    void randomTowns() {
        QFETCH(unsigned, seed);
        QFETCH(int, count);
        QFETCH(bool, withStart);
        const Stops stops = townSample(seed, count);
        const Start start = withStart ? Start{GeoPoint{52.25, 21.0}} : Start{};
        const Route nn = nearestNeighbourRoute(stops, start);
        const Route twoOpt = twoOptRoute(stops, start);
        RouteOptions options;
        options.start = start;
        options.budget = unhurried;
        const Route planned = planRoute(stops, options);
        for (const Route* r : {&nn, &twoOpt, &planned}) {
            QVERIFY(visitsEachOnce(r->order, count));
            if (!withStart) QCOMPARE(r->order.front(), 0);
            QVERIFY(std::abs(routeMetres(stops, r->order, start) - r->metres) < 0.5);
        }
        QVERIFY2(twoOpt.metres <= nn.metres,
                 qPrintable(
                     QStringLiteral("2-opt %1 m, nearest neighbour %2 m").arg(twoOpt.metres).arg(nn.metres)));
        QVERIFY(planned.metres <= twoOpt.metres);
    }

    // Seven stops: every order of the six after the first tried, the best one must be found.
    void smallSetsFindTheBest_data() {
        QTest::addColumn<unsigned>("seed");
        QTest::addColumn<bool>("withStart");
        for (unsigned seed = 10; seed < 20; ++seed) {
            QTest::addRow("seed %u", seed) << seed << false;
            QTest::addRow("seed %u, from the base", seed) << seed << true;
        }
    }
    void smallSetsFindTheBest() {
        QFETCH(unsigned, seed);
        QFETCH(bool, withStart);
        const Stops stops = townSample(seed, 7);
        const Start start = withStart ? Start{GeoPoint{52.2, 20.9}} : Start{};
        Order order(stops.size());
        std::iota(order.begin(), order.end(), 0);
        double best = std::numeric_limits<double>::max();
        do {
            if (!withStart && order.front() != 0) break;
            best = std::min(best, routeMetres(stops, order, start));
        } while (std::next_permutation(order.begin() + (withStart ? 0 : 1), order.end()));
        RouteOptions options;
        options.start = start;
        options.budget = unhurried;
        QCOMPARE(qRound(planRoute(stops, options).metres), qRound(best));
    }
};

QTEST_APPLESS_MAIN(RouteTest)
#include "route_test.moc"
