// The map widget with 20,000 columns of one town on the offscreen platform, tiles from a server
// on loopback. Times run from the call to the page's report that it has painted.
//   MarkersShown        all markers set and shown, clustered (goal: 1.5 s)
//   FilterNarrow        a filter keeping about a third of them (goal: 300 ms)
//   FilterClear         the filter taken off again (goal: 300 ms)
#include "mobile/map/MapView.h"
#include "mobile/map/tests/TileServer.h"
#include "mobile/map/tests/WebEngineTestMain.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <benchmark/benchmark.h>
#include <memory>
#include <random>

namespace {

using namespace vx::map;

constexpr int columnCount = 20000;

std::vector<MapMarker> town() {
    std::mt19937 random(29);
    std::uniform_real_distribution<double> lat(52.20, 52.30), lon(20.90, 21.10);
    std::vector<MapMarker> markers;
    for (int i = 0; i < columnCount; ++i) {
        MapMarker m;
        m.key = i + 1;
        m.position = {lat(random), lon(random)};
        m.number = QStringLiteral("%1-1").arg(i + 1, 5, 10, QLatin1Char('0'));
        m.address = QStringLiteral("ul. Marszałkowska %1, Warszawa").arg(i % 300 + 1);
        m.type = QStringLiteral("słup okrągły");
        m.lastInspection = QDate(2026, 1 + i % 12, 1 + i % 28);
        m.due = static_cast<DueState>(i % 4);
        markers.push_back(m);
    }
    return markers;
}

int g_lastCount = -1; // the markers the page said it shows

// Waits for one emission of the signal, at most a minute.
template <class Signal> bool waitFor(MapView& view, Signal signal) {
    QEventLoop loop;
    bool seen = false;
    QObject::connect(&view, signal, &loop, [&](auto... count) {
        ((g_lastCount = count), ...);
        seen = true;
        loop.quit();
    });
    QTimer::singleShot(60000, &loop, &QEventLoop::quit);
    loop.exec();
    return seen;
}

struct Fixture {
    test::TileServer tiles;
    MapView view{nullptr, TileSource{tiles.urlTemplate(), QStringLiteral("© OpenStreetMap"), 19}};
    std::vector<MapMarker> markers = town();
    QSet<qint64> third;
    Fixture() {
        for (const MapMarker& m : markers)
            if (m.key % 3 == 0) third.insert(m.key);
        view.resize(1280, 800);
        view.show();
        if (!view.isReady()) waitFor(view, &MapView::ready);
    }
};

// Made by the first benchmark, ended before the application: the map's web profile must outlive
// its pages.
std::unique_ptr<Fixture> g_fixture;
Fixture& fixture() {
    if (!g_fixture) g_fixture = std::make_unique<Fixture>();
    return *g_fixture;
}

void MarkersShown(benchmark::State& state) {
    Fixture& f = fixture();
    f.view.clearFilter();
    for (auto _ : state) {
        QElapsedTimer t;
        t.start();
        f.view.setMarkers(f.markers);
        if (!waitFor(f.view, &MapView::markersShown)) state.SkipWithError("no markers shown");
        state.SetIterationTime(t.nsecsElapsed() / 1e9);
    }
    state.counters["shown"] = g_lastCount;
}
BENCHMARK(MarkersShown)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

void Filter(benchmark::State& state, bool narrow) {
    Fixture& f = fixture();
    f.view.setMarkers(f.markers);
    waitFor(f.view, &MapView::markersShown);
    for (auto _ : state) {
        // Back to the starting point, untimed.
        if (narrow)
            f.view.clearFilter();
        else
            f.view.setVisibleKeys(f.third);
        waitFor(f.view, &MapView::filterApplied);
        QElapsedTimer t;
        t.start();
        if (narrow)
            f.view.setVisibleKeys(f.third);
        else
            f.view.clearFilter();
        if (!waitFor(f.view, &MapView::filterApplied)) state.SkipWithError("no filter applied");
        state.SetIterationTime(t.nsecsElapsed() / 1e9);
    }
    state.counters["shown"] = g_lastCount;
}
BENCHMARK_CAPTURE(Filter, Narrow, true)
    ->Name("FilterNarrow")
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);
BENCHMARK_CAPTURE(Filter, Clear, false)
    ->Name("FilterClear")
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);

} // namespace

int main(int argc, char** argv) {
    vx::map::test::prepareWebEngine();
    qputenv("QT_QPA_PLATFORM",
            qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    g_fixture.reset();
    return 0;
}
