// The map screen's own work for 20,000 columns, between the data's arrival and the page (the
// page's side is bench_map_view):
//   ColumnsJoined   the register's list joined with the due list (two types of inspection a column)
//                   into the columns and their markers; part of the 1.5 s to show them all
//   SearchKeys      the register's search over the list turned into the keys the map shows; part
//                   of the 300 ms a filter change may take
#include "dataset/memtable.h"
#include "mobile/map/MapaSlupy.h"
#include "mobile/register/CMRejestr.h"

#include <QLocale>
#include <benchmark/benchmark.h>
#include <random>

namespace {

using namespace vx;

constexpr int columnCount = 20000;
const QDate today(2026, 12, 13);

struct Lists {
    MemTable rejestr{QStringLiteral("mtRejestr")};
    MemTable due{QStringLiteral("mtPrzeglady")};
    Lists() {
        std::mt19937 random(29);
        std::uniform_real_distribution<double> lat(51.70, 51.82), lon(19.35, 19.60);
        std::uniform_int_distribution<int> days(-60, 400);
        const char* streets[] = {"Piotrkowska", "Narutowicza", "Zgierska", "Kilińskiego", "Żeromskiego"};
        rejestr.setFieldDefs(layoutListaRSR());
        rejestr.open();
        due.setFieldDefs({FieldDef::integer("ID_RSR", true, true), FieldDef::integer("ID_LZD", true, true),
                          FieldDef::date("OSTATNIO"), FieldDef::date("TERMIN")});
        due.open();
        for (int i = 1; i <= columnCount; ++i) {
            rejestr.append();
            rejestr.field(u"ID_RSR").setAsInteger(i);
            rejestr.field(u"NUMERID").setAsString(QStringLiteral("%1-2026").arg(i, 5, 10, QLatin1Char('0')));
            rejestr.field(u"MIEJSCOWOSC")
                .setAsString(i % 3 ? QStringLiteral("Łódź") : QStringLiteral("Zgierz"));
            rejestr.field(u"ULICA").setAsString(
                QStringLiteral("%1 %2").arg(QString::fromUtf8(streets[i % 5])).arg(i % 200));
            rejestr.field(u"NGPS").setAsFloat(i % 50 ? lat(random) : 0);
            rejestr.field(u"EGPS").setAsFloat(i % 50 ? lon(random) : 0);
            rejestr.post();
            for (int type : {2, 3}) {
                const QDate termin = today.addDays(days(random));
                due.appendRecord({i, type, termin.addDays(-30), termin});
            }
        }
    }
};

const Lists& lists() {
    static const Lists l;
    return l;
}

void ColumnsJoined(benchmark::State& state) {
    const Lists& l = lists();
    size_t shown = 0;
    for (auto _ : state) {
        const std::vector<SlupMapy> columns = slupyMapy(l.rejestr, l.due, today);
        std::vector<map::MapMarker> markers;
        markers.reserve(columns.size());
        for (const SlupMapy& s : columns)
            markers.push_back(znacznikSlupa(s));
        shown = markers.size();
        benchmark::DoNotOptimize(markers.data());
    }
    state.counters["columns"] = double(shown);
}
BENCHMARK(ColumnsJoined)->Unit(benchmark::kMillisecond);

void SearchKeys(benchmark::State& state) {
    const Lists& l = lists();
    int kept = 0;
    for (auto _ : state) {
        // As the screen does it: the register's filter over every row, the keys it keeps.
        const auto filtr = filtrRejestru(QStringLiteral("zgierz"), l.rejestr);
        QSet<qint64> keys;
        for (int i = 0; i < l.rejestr.recordCount(); ++i) {
            const RecordView r = l.rejestr.record(i);
            if (filtr(r)) keys.insert(r.asInteger(u"ID_RSR"));
        }
        kept = int(keys.size());
        benchmark::DoNotOptimize(keys);
    }
    state.counters["kept"] = kept;
}
BENCHMARK(SearchKeys)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    QLocale::setDefault(QLocale(QLocale::Polish, QLocale::Poland));
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
