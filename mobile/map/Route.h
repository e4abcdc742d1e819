#pragma once
// A crew's day: the chosen columns put in a sensible order. Distances are great-circle distances
// ("w linii prostej"), the route is open (the crew does not come back) and starts at a fixed point:
// the firm's base when one is given, otherwise the first chosen column.
//
// The order comes from nearest neighbour, improved by 2-opt and Or-opt moves to a local optimum,
// then by iterated local search (a double-bridge kick and the same moves again, the better route
// kept) while the time budget lasts. The random kicks are seeded, so the same points and the same
// budget give the same route on the same machine.
#include <chrono>
#include <optional>
#include <vector>

namespace vx::map {

struct GeoPoint {
    double lat = 0; // degrees, north positive
    double lon = 0; // degrees, east positive
};

// Great-circle distance in metres on a sphere of the Earth's mean radius (haversine).
double greatCircleMetres(GeoPoint a, GeoPoint b);

struct RouteOptions {
    // Where the crew sets out; without one the first stop is the start and stays first.
    std::optional<GeoPoint> start;
    // Time the improvement may take after the first local optimum.
    std::chrono::milliseconds budget{120};
    // Kicks without a better route after which the search ends before the budget.
    int patience = 3000;
    unsigned seed = 29;
};

struct Route {
    std::vector<int> order; // indices into the stops, in visiting order
    double metres = 0;      // from the start (when given) through every stop
};

// The length of visiting stops in the given order, from start when given.
double routeMetres(const std::vector<GeoPoint>& stops, const std::vector<int>& order,
                   std::optional<GeoPoint> start = std::nullopt);

// Nearest neighbour alone (the first step of planRoute, also a yardstick).
Route nearestNeighbourRoute(const std::vector<GeoPoint>& stops, std::optional<GeoPoint> start = std::nullopt);

// Nearest neighbour improved by 2-opt only, to its local optimum.
Route twoOptRoute(const std::vector<GeoPoint>& stops, std::optional<GeoPoint> start = std::nullopt);

// 2-opt from a given visiting order (a yardstick: random orders improved by 2-opt). The start
// stays first: order must begin with the first stop when no start point is given.
Route twoOptFrom(const std::vector<GeoPoint>& stops, std::vector<int> order,
                 std::optional<GeoPoint> start = std::nullopt);

// The route the program proposes. A day's few hundred stops take about the budget; thousands take
// seconds (nearest neighbour and the neighbour lists grow with the square of the count), so call
// it off the UI thread.
Route planRoute(const std::vector<GeoPoint>& stops, const RouteOptions& options = {});

} // namespace vx::map
