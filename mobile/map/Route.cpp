#include "mobile/map/Route.h"

#include <algorithm>
#include <cmath>
#include <deque>
#include <numbers>
#include <random>

namespace vx::map {

namespace {

constexpr double earthRadiusMetres = 6371008.8;
constexpr double eps = 1e-7;
// Above this many points the distances are computed on demand instead of kept in a table
// (the table holds n² floats: 36 MB at this size).
constexpr int tableLimit = 3000;
constexpr int neighbourCount = 12;
// Up to this many points 2-opt over every pair runs to its end (tens of milliseconds); above it
// only while the budget lasts.
constexpr int fullTwoOptLimit = 1000;

double radians(double degrees) {
    return degrees * std::numbers::pi / 180.0;
}

// The points of the walk: node 0 is where it starts and stays first.
class Nodes {
public:
    Nodes(const std::vector<GeoPoint>& stops, std::optional<GeoPoint> start) : m_offset(start ? 1 : 0) {
        if (start) m_points.push_back(*start);
        m_points.insert(m_points.end(), stops.begin(), stops.end());
        const int n = size();
        m_sinLat.reserve(n);
        m_cosLat.reserve(n);
        m_lon.reserve(n);
        for (const GeoPoint& p : m_points) {
            m_sinLat.push_back(std::sin(radians(p.lat)));
            m_cosLat.push_back(std::cos(radians(p.lat)));
            m_lon.push_back(radians(p.lon));
        }
        if (n <= tableLimit) {
            m_table.resize(static_cast<size_t>(n) * n);
            for (int a = 0; a < n; ++a)
                for (int b = a; b < n; ++b)
                    m_table[static_cast<size_t>(a) * n + b] = m_table[static_cast<size_t>(b) * n + a] =
                        static_cast<float>(compute(a, b));
        }
    }

    int size() const { return static_cast<int>(m_points.size()); }
    // Distance between two nodes; -1 is the open end of the walk, nothing away from everything.
    double operator()(int a, int b) const {
        if (a < 0 || b < 0) return 0;
        if (!m_table.empty()) return m_table[static_cast<size_t>(a) * size() + b];
        return compute(a, b);
    }
    double length(const std::vector<int>& walk) const {
        double sum = 0;
        for (size_t i = 1; i < walk.size(); ++i)
            sum += (*this)(walk[i - 1], walk[i]);
        return sum;
    }
    // The walk's nodes as indices of the stops.
    Route route(const std::vector<int>& walk) const {
        Route r;
        r.metres = length(walk);
        for (size_t i = m_offset; i < walk.size(); ++i)
            r.order.push_back(walk[i] - m_offset);
        return r;
    }
    std::vector<int> walkOf(const std::vector<int>& order) const {
        std::vector<int> walk;
        if (m_offset) walk.push_back(0);
        for (int i : order)
            walk.push_back(i + m_offset);
        return walk;
    }

private:
    // Haversine, in the form that stays accurate for close points (columns a few metres apart).
    double compute(int a, int b) const {
        if (a == b) return 0;
        const double dLat =
            std::asin(std::clamp(m_sinLat[b] * m_cosLat[a] - m_cosLat[b] * m_sinLat[a], -1.0, 1.0));
        const double s1 = std::sin(dLat / 2);
        const double s2 = std::sin((m_lon[b] - m_lon[a]) / 2);
        const double h = s1 * s1 + m_cosLat[a] * m_cosLat[b] * s2 * s2;
        return 2 * earthRadiusMetres * std::asin(std::min(1.0, std::sqrt(h)));
    }

    int m_offset;
    std::vector<GeoPoint> m_points;
    std::vector<double> m_sinLat, m_cosLat, m_lon;
    std::vector<float> m_table;
};

std::vector<int> nearestNeighbourWalk(const Nodes& d) {
    const int n = d.size();
    std::vector<int> walk;
    if (n == 0) return walk;
    std::vector<char> visited(n, 0);
    walk.reserve(n);
    walk.push_back(0);
    visited[0] = 1;
    for (int step = 1; step < n; ++step) {
        const int from = walk.back();
        int best = -1;
        double bestMetres = 0;
        for (int c = 0; c < n; ++c) {
            if (visited[c]) continue;
            const double m = d(from, c);
            if (best < 0 || m < bestMetres) best = c, bestMetres = m;
        }
        visited[best] = 1;
        walk.push_back(best);
    }
    return walk;
}

// 2-opt over every pair of edges until no reversal shortens the walk. The last edge runs to the
// open end, so a reversal of the walk's tail is one of the moves.
// With a deadline it stops after the pass during which the deadline passed (each pass is O(n²):
// thousands of stops would otherwise take minutes).
void twoOptFull(const Nodes& d, std::vector<int>& w,
                std::optional<std::chrono::steady_clock::time_point> deadline = std::nullopt) {
    const int n = static_cast<int>(w.size());
    for (bool improved = true; improved && !(deadline && std::chrono::steady_clock::now() > *deadline);) {
        improved = false;
        for (int i = 0; i + 2 < n; ++i) {
            for (int j = i + 2; j < n; ++j) {
                const int a = w[i], b = w[i + 1], c = w[j], e = j + 1 < n ? w[j + 1] : -1;
                if (d(a, c) + d(b, e) < d(a, b) + d(c, e) - eps) {
                    std::reverse(w.begin() + i + 1, w.begin() + j + 1);
                    improved = true;
                }
            }
        }
    }
}

// 2-opt and Or-opt (a run of one to three stops moved elsewhere, either way round) tried from the
// nodes in a queue against their nearest neighbours only; a node whose edges changed goes back in.
class LocalSearch {
public:
    explicit LocalSearch(const Nodes& d) : m_d(d), m_n(d.size()), m_near(m_n), m_queued(m_n, 0), m_pos(m_n) {
        const int k = std::min(neighbourCount, m_n - 1);
        std::vector<int> others;
        for (int a = 0; a < m_n; ++a) {
            others.clear();
            for (int c = 0; c < m_n; ++c)
                if (c != a) others.push_back(c);
            std::partial_sort(others.begin(), others.begin() + k, others.end(),
                              [&](int x, int y) { return d(a, x) < d(a, y); });
            m_near[a].assign(others.begin(), others.begin() + k);
        }
    }

    void run(std::vector<int>& w, const std::vector<int>& touched) {
        for (int i = 0; i < m_n; ++i)
            m_pos[w[i]] = i;
        for (int node : touched)
            push(node);
        while (!m_queue.empty()) {
            const int a = m_queue.front();
            m_queue.pop_front();
            m_queued[a] = 0;
            if (improveTwoOpt(w, a) || improveOrOpt(w, a)) push(a);
        }
    }
    void runAll(std::vector<int>& w) {
        std::vector<int> all(w);
        run(w, all);
    }

private:
    void push(int node) {
        if (node < 0 || m_queued[node]) return;
        m_queued[node] = 1;
        m_queue.push_back(node);
    }
    int at(int i) const { return i >= 0 && i < m_n ? m_w->at(i) : -1; }
    void renumber(int from, int to) {
        for (int i = std::max(0, from); i <= std::min(m_n - 1, to); ++i)
            m_pos[(*m_w)[i]] = i;
    }
    void reverse(int from, int to) { // positions, inclusive
        std::reverse(m_w->begin() + from, m_w->begin() + to + 1);
        renumber(from, to);
    }
    void touch(std::initializer_list<int> nodes) {
        for (int node : nodes)
            push(node);
    }

    bool improveTwoOpt(std::vector<int>& w, int a) {
        m_w = &w;
        const int i = m_pos[a];
        const int next = at(i + 1), prev = at(i - 1);
        // The walk's tail turned round, so that it ends at a or at the stop after a.
        const int last = w[m_n - 1];
        if (i >= 1 && a != last && m_d(prev, last) < m_d(prev, a) - eps) {
            touch({a, prev, last});
            reverse(i, m_n - 1);
            return true;
        }
        if (next >= 0 && next != last && m_d(a, last) < m_d(a, next) - eps) {
            touch({a, next, last});
            reverse(i + 1, m_n - 1);
            return true;
        }
        for (int c : m_near[a]) {
            const double ac = m_d(a, c);
            const double succRemoved = m_d(a, next), predRemoved = i >= 1 ? m_d(prev, a) : 0;
            if (ac >= succRemoved && ac >= predRemoved) break;
            const int j = m_pos[c];
            const int cNext = at(j + 1), cPrev = at(j - 1);
            // a→next and c→cNext become a→c and next→cNext.
            if (ac < succRemoved && next != c && cNext != a) {
                const double delta = ac + m_d(next, cNext) - succRemoved - m_d(c, cNext);
                if (delta < -eps) {
                    touch({a, next, c, cNext});
                    if (i < j)
                        reverse(i + 1, j);
                    else
                        reverse(j + 1, i);
                    return true;
                }
            }
            // prev→a and cPrev→c become c→a and prev→cPrev; the start never moves.
            if (i >= 1 && j >= 1 && ac < predRemoved && prev != c && cPrev != a) {
                const double delta = ac + m_d(prev, cPrev) - predRemoved - m_d(cPrev, c);
                if (delta < -eps) {
                    touch({a, prev, c, cPrev});
                    if (i < j)
                        reverse(i, j - 1);
                    else
                        reverse(j, i - 1);
                    return true;
                }
            }
        }
        return false;
    }

    // Moves the run at positions [i, i+k) between positions j and j+1, reversed or not.
    void moveRun(int i, int k, int j, bool reversed) {
        auto& w = *m_w;
        int from, to;
        if (j < i) {
            std::rotate(w.begin() + j + 1, w.begin() + i, w.begin() + i + k);
            from = j + 1, to = i + k - 1;
            if (reversed) std::reverse(w.begin() + j + 1, w.begin() + j + 1 + k);
        } else {
            std::rotate(w.begin() + i, w.begin() + i + k, w.begin() + j + 1);
            from = i, to = j;
            if (reversed) std::reverse(w.begin() + j + 1 - k, w.begin() + j + 1);
        }
        renumber(from, to);
    }

    bool improveOrOpt(std::vector<int>& w, int a) {
        m_w = &w;
        const int pa = m_pos[a];
        for (int k = 1; k <= 3; ++k) {
            // The run either starts or ends at a.
            for (int first : {pa, pa - k + 1}) {
                const int lastPos = first + k - 1;
                if (first < 1 || lastPos > m_n - 1) continue;
                const int s0 = w[first], sl = w[lastPos];
                const int before = w[first - 1], after = at(lastPos + 1);
                const double removed = m_d(before, s0) + m_d(sl, after) - m_d(before, after);
                if (removed <= eps) continue;
                for (int c : m_near[a]) {
                    const double ac = m_d(a, c);
                    if (ac >= removed) break;
                    const int jc = m_pos[c];
                    if (jc >= first && jc <= lastPos) continue;
                    // a next to c: the run goes in after c, or before c.
                    for (int j : {jc, jc - 1}) {
                        if (j < 0 || (j >= first - 1 && j <= lastPos)) continue;
                        const int x = w[j], y = at(j + 1);
                        // Which end of the run meets x: a when the run goes in after c, else a meets y.
                        const bool aMeetsX = j == jc;
                        const int toX = aMeetsX ? a : (a == s0 ? sl : s0);
                        const int toY = toX == s0 ? sl : s0;
                        const double added = m_d(x, toX) + m_d(toY, y) - m_d(x, y);
                        if (added < removed - eps) {
                            touch({a, s0, sl, before, after, x, y});
                            moveRun(first, k, j, toX != s0);
                            return true;
                        }
                    }
                }
            }
        }
        return false;
    }

    const Nodes& m_d;
    int m_n;
    std::vector<std::vector<int>> m_near;
    std::vector<char> m_queued;
    std::vector<int> m_pos;
    std::deque<int> m_queue;
    std::vector<int>* m_w = nullptr;
};

} // namespace

double greatCircleMetres(GeoPoint a, GeoPoint b) {
    const Nodes d({a, b}, std::nullopt);
    return d(0, 1);
}

double routeMetres(const std::vector<GeoPoint>& stops, const std::vector<int>& order,
                   std::optional<GeoPoint> start) {
    double sum = 0;
    std::optional<GeoPoint> from = start;
    for (int i : order) {
        if (from) sum += greatCircleMetres(*from, stops.at(i));
        from = stops.at(i);
    }
    return sum;
}

Route nearestNeighbourRoute(const std::vector<GeoPoint>& stops, std::optional<GeoPoint> start) {
    const Nodes d(stops, start);
    return d.route(nearestNeighbourWalk(d));
}

Route twoOptRoute(const std::vector<GeoPoint>& stops, std::optional<GeoPoint> start) {
    const Nodes d(stops, start);
    std::vector<int> walk = nearestNeighbourWalk(d);
    twoOptFull(d, walk);
    return d.route(walk);
}

Route twoOptFrom(const std::vector<GeoPoint>& stops, std::vector<int> order, std::optional<GeoPoint> start) {
    const Nodes d(stops, start);
    std::vector<int> walk = d.walkOf(order);
    twoOptFull(d, walk);
    return d.route(walk);
}

Route planRoute(const std::vector<GeoPoint>& stops, const RouteOptions& options) {
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + options.budget;
    const Nodes d(stops, options.start);
    const int n = d.size();
    std::vector<int> best = nearestNeighbourWalk(d);
    // A day's route always gets its full 2-opt, however busy the machine: never longer than that.
    twoOptFull(d, best, n > fullTwoOptLimit ? std::optional(deadline) : std::nullopt);
    if (n < 5) return d.route(best);

    LocalSearch search(d);
    search.runAll(best);
    double bestMetres = d.length(best);
    // Double-bridge kicks: the walk after the fixed start cut in three places and the two middle
    // parts swapped, a change 2-opt and Or-opt cannot undo in one move.
    std::mt19937 random(options.seed);
    std::uniform_int_distribution<int> cut(1, n - 1);
    std::vector<int> walk;
    for (int quiet = 0; quiet < options.patience && Clock::now() < deadline; ++quiet) {
        int p[3];
        do {
            p[0] = cut(random), p[1] = cut(random), p[2] = cut(random);
            std::sort(p, p + 3);
        } while (p[0] == p[1] || p[1] == p[2]);
        walk = best;
        std::rotate(walk.begin() + p[0], walk.begin() + p[1], walk.begin() + p[2]);
        // The ends of the three new edges.
        search.run(walk, {best[p[0] - 1], best[p[1]], best[p[2] - 1], best[p[0]], best[p[1] - 1],
                          p[2] < n ? best[p[2]] : -1});
        const double metres = d.length(walk);
        if (metres < bestMetres - eps) {
            best.swap(walk);
            bestMetres = metres;
            quiet = -1;
        }
    }
    return d.route(best);
}

} // namespace vx::map
