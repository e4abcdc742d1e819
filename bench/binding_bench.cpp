// The list model over the largest list the product shows: a 100,000-row register table.
//   ModelReset      the model rebuilding after the table announced a reset (a reload's end)
//   FilterChange    a new filter predicate evaluated by the table and followed by the model
//   HeapPerRow      heap bytes the model holds per table row (counter heap_bytes_per_row)
// Each comes flat and grouped (header rows before every run of one town).
#include "bench/register_fixture.h"
#include "mobile/binding/TableModel.h"

#include <QCoreApplication>
#include <atomic>
#include <benchmark/benchmark.h>
#include <cstdlib>
#include <malloc.h>
#include <new>

namespace {

std::atomic<long long> g_live{0};

} // namespace

// Counts live heap bytes of this process, so the model's own share can be told apart.
void* operator new(std::size_t n) {
    void* p = std::malloc(n ? n : 1);
    if (!p) throw std::bad_alloc();
    g_live += static_cast<long long>(malloc_usable_size(p));
    return p;
}
void operator delete(void* p) noexcept {
    if (!p) return;
    g_live -= static_cast<long long>(malloc_usable_size(p));
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
    operator delete(p);
}

namespace {

using namespace vx;

constexpr int kRows = 100000;

MemTable& table() {
    static MemTable t = bench::registerTable(kRows);
    return t;
}

void configure(ui::TableModel& m, bool grouped) {
    m.setKeyField(QStringLiteral("ID_RSR"));
    m.setAppearance({QStringLiteral("NUMERID"), QStringLiteral("ULICA"), QStringLiteral("TYP"), {}});
    if (grouped) m.setGroupField(QStringLiteral("MIEJSCOWOSC"));
}

void BM_ModelReset(benchmark::State& state) {
    MemTable& t = table();
    ui::TableModel m;
    configure(m, state.range(0) != 0);
    m.attach(t);
    for (auto _ : state) {
        t.disableControls();
        t.enableControls(); // announces one reset, as the end of a reload does
        benchmark::DoNotOptimize(m.rowCount());
    }
    state.counters["model_rows"] = m.rowCount();
    m.detach();
}
BENCHMARK(BM_ModelReset)->Arg(0)->Arg(1)->ArgNames({"grouped"})->Unit(benchmark::kMillisecond);

void BM_FilterChange(benchmark::State& state) {
    MemTable& t = table();
    ui::TableModel m;
    configure(m, state.range(0) != 0);
    m.attach(t);
    m.setFiltered(true);
    const QString towns[] = {QStringLiteral("Kraków"), QStringLiteral("Łódź")};
    int i = 0;
    for (auto _ : state) {
        const QString town = towns[i++ % 2];
        m.setFilter([town](const RecordView& r) { return r.asString(u"MIEJSCOWOSC") == town; });
        benchmark::DoNotOptimize(m.rowCount());
    }
    state.counters["model_rows"] = m.rowCount();
    m.setFiltered(false);
    m.detach();
}
BENCHMARK(BM_FilterChange)->Arg(0)->Arg(1)->ArgNames({"grouped"})->Unit(benchmark::kMillisecond);

void BM_HeapPerRow(benchmark::State& state) {
    MemTable& t = table();
    t.recordCount(); // the table's own visible index is the table's, not the model's
    double perRow = 0;
    for (auto _ : state) {
        const long long before = g_live.load();
        auto* m = new ui::TableModel;
        configure(*m, state.range(0) != 0);
        m->attach(t);
        perRow = double(g_live.load() - before) / kRows;
        m->detach();
        delete m;
    }
    state.counters["heap_bytes_per_row"] = perRow;
}
BENCHMARK(BM_HeapPerRow)->Arg(0)->Arg(1)->ArgNames({"grouped"})->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv); // the model is a QObject of the UI thread
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
