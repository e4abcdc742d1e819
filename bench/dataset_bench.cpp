// Bundle codec cost against the zlib floor it cannot beat: encode should stay within 1.15x of
// deflate alone over the same bytes, decode within 2x of inflate alone.
#include "bench/register_fixture.h"
#include "dataset/binary.h"
#include "dataset/transport.h"
#include "dataset/zcodec.h"

#include <benchmark/benchmark.h>
#include <malloc.h>

using namespace vx;

namespace {
constexpr int kRows = 100000;

struct Data {
    MemTable table = bench::registerTable(kRows);
    QByteArray raw = binary::save(table, binary::Content::Snapshot);
    QByteArray compressed = zcodec::deflate(raw);
    QString wire = transport::encodeDataSet(table, binary::Content::Snapshot);
};
Data& data() {
    static Data d;
    return d;
}

void setBytes(benchmark::State& st) {
    st.SetBytesProcessed(qint64(st.iterations()) * data().raw.size());
    st.counters["rows"] = kRows;
    st.counters["raw_bytes_per_row"] = double(data().raw.size()) / kRows;
    st.counters["wire_bytes_per_row"] = double(data().wire.size()) / kRows;
}
} // namespace

static void BM_DeflateAlone(benchmark::State& st) {
    (void)data(); // built outside the timed loop
    for (auto _ : st)
        benchmark::DoNotOptimize(zcodec::deflate(data().raw));
    setBytes(st);
}
BENCHMARK(BM_DeflateAlone)->Unit(benchmark::kMillisecond);

// Deflate of the register's rows at a zlib level (1 fastest … 9 smallest; -1 is zlib's default, 6):
// time, and the bytes each row then takes on the wire before Base64. Any level inflates alike.
static void BM_DeflateLevel(benchmark::State& st) {
    const int level = int(st.range(0));
    QByteArray out;
    for (auto _ : st) {
        out = zcodec::deflate(data().raw, level);
        benchmark::DoNotOptimize(out.data());
    }
    setBytes(st);
    st.counters["deflated_bytes_per_row"] = double(out.size()) / kRows;
}
BENCHMARK(BM_DeflateLevel)
    ->Arg(1)
    ->Arg(2)
    ->Arg(3)
    ->Arg(6)
    ->ArgNames({"level"})
    ->Unit(benchmark::kMillisecond);

static void BM_BundleEncode(benchmark::State& st) {
    for (auto _ : st)
        benchmark::DoNotOptimize(transport::encodeDataSet(data().table, binary::Content::Snapshot));
    setBytes(st);
}
BENCHMARK(BM_BundleEncode)->Unit(benchmark::kMillisecond);

static void BM_InflateAlone(benchmark::State& st) {
    for (auto _ : st)
        benchmark::DoNotOptimize(zcodec::inflate(data().compressed, 1 << 30));
    setBytes(st);
}
BENCHMARK(BM_InflateAlone)->Unit(benchmark::kMillisecond);

static void BM_BundleDecode(benchmark::State& st) {
    for (auto _ : st) {
        MemTable t = transport::decodeDataSet(data().wire, QStringLiteral("mtRejestr"));
        benchmark::DoNotOptimize(t.recordCount());
    }
    setBytes(st);
}
BENCHMARK(BM_BundleDecode)->Unit(benchmark::kMillisecond);

// Heap held by a decoded table, per row (glibc's count of bytes in use before and after).
static void BM_DecodedMemoryPerRow(benchmark::State& st) {
    double perRow = 0;
    for (auto _ : st) {
        const size_t before = mallinfo2().uordblks;
        MemTable t = transport::decodeDataSet(data().wire, QStringLiteral("mtRejestr"));
        const size_t after = mallinfo2().uordblks;
        perRow = double(after - before) / t.recordCount();
    }
    st.counters["heap_bytes_per_row"] = perRow;
}
BENCHMARK(BM_DecodedMemoryPerRow)->Unit(benchmark::kMillisecond)->Iterations(3);

static void BM_LocateLastRow(benchmark::State& st) {
    MemTable t = transport::decodeDataSet(data().wire, QStringLiteral("mtRejestr"));
    for (auto _ : st)
        benchmark::DoNotOptimize(t.locate(u"ID_RSR", kRows));
}
BENCHMARK(BM_LocateLastRow)->Unit(benchmark::kMillisecond);

// One record, as a single-record load answers it: the fixed cost of a bundle.
static void BM_OneRecordBundleEncode(benchmark::State& st) {
    MemTable one = bench::registerTable(1);
    for (auto _ : st)
        benchmark::DoNotOptimize(transport::encodeDataSet(one, binary::Content::Snapshot));
}
BENCHMARK(BM_OneRecordBundleEncode)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
