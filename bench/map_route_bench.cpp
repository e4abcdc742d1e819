// The crew's route over town-sized random samples (300 columns in about 11 × 14 km).
//   PlanRoute/300       the order the program proposes (the budget it is given included); /3000
//                       shows what a far larger choice costs
//   RouteQuality        the lengths against the best of random restarts with 2-opt on the same
//                       points, as percentages over that best (counters nn_pct, two_opt_pct,
//                       planned_pct; the goal for planned_pct is 3 at most)
#include "mobile/map/Route.h"

#include <algorithm>
#include <benchmark/benchmark.h>
#include <numeric>
#include <random>

namespace {

using namespace vx::map;

std::vector<GeoPoint> townSample(unsigned seed, int count) {
    std::mt19937 random(seed);
    std::uniform_real_distribution<double> lat(52.20, 52.30), lon(20.90, 21.10);
    std::vector<GeoPoint> s;
    for (int i = 0; i < count; ++i)
        s.push_back({lat(random), lon(random)});
    return s;
}

void PlanRoute(benchmark::State& state) {
    const auto stops = townSample(7, static_cast<int>(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(planRoute(stops).order.data());
    state.counters["km"] = planRoute(stops).metres / 1000;
}
BENCHMARK(PlanRoute)->Arg(300)->Arg(3000)->Unit(benchmark::kMillisecond)->UseRealTime();

void RouteQuality(benchmark::State& state) {
    constexpr int count = 300, samples = 3, restarts = 300;
    double nnPct = 0, twoOptPct = 0, plannedPct = 0, worstPct = 0;
    for (auto _ : state) {
        nnPct = twoOptPct = plannedPct = 0;
        worstPct = -100;
        for (unsigned seed = 1; seed <= samples; ++seed) {
            const auto stops = townSample(seed, count);
            std::mt19937 random(1000 + seed);
            double best = std::numeric_limits<double>::max();
            std::vector<int> order(count);
            for (int r = 0; r < restarts; ++r) {
                std::iota(order.begin(), order.end(), 0);
                std::shuffle(order.begin() + 1, order.end(), random); // the first column stays first
                best = std::min(best, twoOptFrom(stops, order).metres);
            }
            const double planned = planRoute(stops).metres;
            nnPct += (nearestNeighbourRoute(stops).metres / best - 1) * 100 / samples;
            twoOptPct += (twoOptRoute(stops).metres / best - 1) * 100 / samples;
            plannedPct += (planned / best - 1) * 100 / samples;
            worstPct = std::max(worstPct, (planned / best - 1) * 100);
        }
    }
    state.counters["nn_pct"] = nnPct;
    state.counters["two_opt_pct"] = twoOptPct;
    state.counters["planned_pct"] = plannedPct;
    state.counters["planned_worst_pct"] = worstPct;
}
BENCHMARK(RouteQuality)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
