// Inspections at scale, against a real vexil-server on loopback, on SQLite and on PostgreSQL:
//   DueList/<engine>/<horizon>   GetPrzeglady asked and answered (the bundle received whole) for a
//                                firm of 100,000 columns (5 % inactive, 10 % without a mounting
//                                date), two scheduled types and 1,000,000 events of four types over
//                                three years; horizon 0, 7, 30 days and none (every row)
//   Digests/<engine>             the weekly digest prepared (due rows read, both mail bodies made)
//                                for each of 1,000 firms of 100 columns and 1,000 events each
#include "appserver/methods/digest.h"
#include "appserver/store/database.h"
#include "appserver/tests/testkit.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QUrl>
#include <benchmark/benchmark.h>
#include <map>
#include <memory>
#include <unistd.h>

namespace {

using namespace vx;
using test::Backend;

// A firm's columns and events made by SQL on the server's database: `columns` columns from key 1
// on; `events` events spread evenly over them in blocks of one type each (2 and 6 scheduled every
// 90 and 30 days, 3 and 5 not), dated back from today over 200 days (type 2), 60 days (type 6)
// or a year: the firm keeps up with most of its work, about one column in six is overdue.
void fill(test::ServerProcess& s, int idInst, int columns, int events) {
    const bool lite = s.backend() == Backend::Sqlite;
    const QString series =
        lite ? QStringLiteral("WITH RECURSIVE g(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM g "
                              "WHERE n < %1) SELECT n FROM g")
             : QStringLiteral("SELECT generate_series(1, %1) AS n");
    const QString today = QDate::currentDate().toString(Qt::ISODate);
    const QString mounted = lite ? QStringLiteral("date('2020-01-01', '+' || (n * 37 % 1500) || ' days')")
                                 : QStringLiteral("DATE '2020-01-01' + (n * 37 % 1500)");
    // Type of the block n falls in; days back: a spread of n within the type's span.
    const QString type =
        QStringLiteral("CASE (n - 1) / %1 % 4 WHEN 0 THEN 2 WHEN 1 THEN 6 WHEN 2 THEN 3 ELSE 5 END")
            .arg(columns);
    const QString back =
        QStringLiteral("(n % 9973 * 7919 % (CASE (n - 1) / %1 % 4 WHEN 0 THEN 200 WHEN 1 THEN 60 "
                       "ELSE 365 END))")
            .arg(columns);
    const QString day = lite ? QStringLiteral("date('%1', '-' || %2 || ' days')").arg(today, back)
                             : QStringLiteral("DATE '%1' - %2").arg(today, back);
    s.exec(QStringLiteral(
               "INSERT INTO rsr (id_inst, id_rsr, numerid, miejscowosc, ulica, ngps, egps, datamtz, akt) "
               "SELECT ?, n, 'S-' || n, CASE n % 5 WHEN 0 THEN 'Łódź' WHEN 1 THEN 'Kraków' WHEN 2 THEN "
               "'Gdańsk' WHEN 3 THEN 'Wrocław' ELSE 'Poznań' END, 'Długa ' || (n % 180 + 1), '51.76', "
               "'19.45', CASE WHEN n % 10 = 0 THEN NULL ELSE %2 END, CASE WHEN n % 20 = 0 THEN '1' ELSE "
               "'0' END FROM (%1) x")
               .arg(series.arg(columns), mounted),
           {idInst});
    s.exec(QStringLiteral("INSERT INTO rzd (id_inst, id_rzd, id_rsr, id_lzd, nazwa, dataoper) "
                          "SELECT ?, n, 1 + n % %2, %3, 'Zdarzenie', %4 FROM (%1) x")
               .arg(series.arg(events))
               .arg(columns)
               .arg(type, day),
           {idInst});
    s.exec(QStringLiteral(
               "INSERT INTO inspection_schedule (id_inst, id_lzd, dni, od) VALUES (?, 2, 90, '2024-01-01'), "
               "(?, 6, 30, '2024-01-01')"),
           {idInst, idInst});
}

// CPU time (user + system, ms) so far of every process whose command line holds one of `needles`:
// the server (by its data folder) and, on PostgreSQL, the database's backends (by the database's
// name in their process title) and the postmaster (by its port). On a machine shared with other work the wall
// time of an answer says little; this is what the answer cost.
double cpuMs(const QStringList& needles) {
    double ticks = 0;
    for (const QString& pid : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        if (!pid.front().isDigit()) continue;
        QFile cmd(QStringLiteral("/proc/%1/cmdline").arg(pid)),
            stat(QStringLiteral("/proc/%1/stat").arg(pid));
        if (!cmd.open(QIODevice::ReadOnly) || !stat.open(QIODevice::ReadOnly)) continue;
        const QString line = QString::fromUtf8(cmd.readAll().replace('\0', ' ')) + u' ';
        if (std::none_of(needles.begin(), needles.end(), [&](const QString& n) { return line.contains(n); }))
            continue;
        const QByteArray st = stat.readAll();
        const QList<QByteArray> f = st.mid(st.lastIndexOf(')') + 2).split(' ');
        // With the time of its children that have ended: PostgreSQL's parallel workers live for
        // one statement and are counted in the postmaster's.
        if (f.size() > 14)
            ticks += f.at(11).toDouble() + f.at(12).toDouble() + f.at(13).toDouble() + f.at(14).toDouble();
    }
    return ticks * 1000.0 / double(sysconf(_SC_CLK_TCK));
}

QStringList cpuNeedles(const test::ServerProcess& s) {
    QStringList n{s.dataDir()};
    if (s.backend() == Backend::Postgres)
        n << u' ' + QUrl(s.dbUrl()).path().mid(1) + u' '
          << QStringLiteral(" -p %1 ").arg(QUrl(s.dbUrl()).port());
    return n;
}

struct BigFirm {
    std::unique_ptr<test::ServerProcess> server;
    test::Account account;
};

// Kept across the benchmarks of one engine; stopped in main() while the application still exists
// (stopped after it, a server's process crashed this program and was left running).
std::map<Backend, BigFirm>& bigFirms() {
    static std::map<Backend, BigFirm> firms;
    return firms;
}

BigFirm& bigFirm(Backend b) {
    std::map<Backend, BigFirm>& firms = bigFirms();
    auto it = firms.find(b);
    if (it != firms.end()) return it->second;
    BigFirm f;
    f.server = std::make_unique<test::ServerProcess>(b);
    f.account = test::createAccount(f.server->port(), QStringLiteral("duza.firma@firma.pl"));
    fill(*f.server, f.account.idInst, 100000, 1000000);
    f.server->exec(b == Backend::Sqlite ? QStringLiteral("ANALYZE") : QStringLiteral("VACUUM ANALYZE"));
    return firms.emplace(b, std::move(f)).first->second;
}

void DueList(benchmark::State& state) {
    const Backend b = state.range(0) == 0 ? Backend::Sqlite : Backend::Postgres;
    BigFirm& f = bigFirm(b);
    const QString horizon = state.range(1) < 0 ? QString() : QString::number(state.range(1));
    const QString inst = QString::number(f.account.idInst);
    qint64 rows = 0;
    const QStringList needles = cpuNeedles(*f.server);
    // The database's share of it (PostgreSQL's backends and workers): what is left is the server's.
    const QStringList dbNeedles = needles.mid(1);
    double cpu = 0, dbCpu = 0;
    for (auto _ : state) {
        const double before = cpuMs(needles);
        const double dbBefore = dbNeedles.isEmpty() ? 0 : cpuMs(dbNeedles);
        const test::Answer a = f.account.client->get(QStringLiteral("GetPrzeglady"), {inst, horizon, "", ""});
        if (!a.ok()) {
            state.SkipWithError(a.error().toUtf8().constData());
            return;
        }
        state.PauseTiming();
        cpu += cpuMs(needles) - before;
        if (!dbNeedles.isEmpty()) dbCpu += cpuMs(dbNeedles) - dbBefore;
        rows = TFDJSONDataSets::fromJson(a.result().at(0).toObject()).table(0).recordCount();
        state.ResumeTiming();
    }
    state.counters["rows"] = double(rows);
    state.counters["server_cpu_ms"] = cpu / double(state.iterations());
    state.counters["db_cpu_ms"] = dbCpu / double(state.iterations());
}
BENCHMARK(DueList)
    ->ArgNames({"pg", "horizon"})
    ->ArgsProduct({{0, 1}, {0, 7, 30, -1}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(5);

void Digests(benchmark::State& state) {
    const Backend b = state.range(0) == 0 ? Backend::Sqlite : Backend::Postgres;
    constexpr int kFirms = 1000;
    test::ServerProcess server(b);
    QList<int> firms;
    for (int i = 0; i < kFirms; ++i) {
        const int inst = 100000 + i;
        server.exec(QStringLiteral("INSERT INTO tenants (id_inst, created_ms) VALUES (?, 0)"), {inst});
        server.exec(
            QStringLiteral("INSERT INTO tuh (id_app, id_inst, id_tuh, email, login, login_lc, haslo_hash, "
                           "grupa, akt) VALUES ('612U4', ?, 0, ?, ?, ?, 'x', 0, 1)"),
            {inst, QStringLiteral("f%1@firma.pl").arg(i), QStringLiteral("f%1@firma.pl").arg(i),
             QStringLiteral("f%1@firma.pl").arg(i)});
        fill(server, inst, 100, 1000);
        firms << inst;
    }
    server.exec(b == Backend::Sqlite ? QStringLiteral("ANALYZE") : QStringLiteral("VACUUM ANALYZE"));
    store::Database db(store::parseDbUrl(server.dbUrl()));
    const QDate today = QDate::currentDate();
    qint64 rows = 0;
    // The database's own processes (PostgreSQL's backends); the digests are made in this process.
    const QStringList needles = cpuNeedles(server).mid(1);
    const double dbBefore = needles.isEmpty() ? 0 : cpuMs(needles);
    for (auto _ : state) {
        rows = 0;
        for (int inst : firms) {
            const methods::Digest d = methods::prepareDigest(db, inst, today);
            rows += d.total;
            benchmark::DoNotOptimize(d.html.size());
        }
    }
    state.counters["due_rows"] = double(rows);
    state.counters["db_cpu_ms"] = needles.isEmpty() ? 0 : cpuMs(needles) - dbBefore;
}
BENCHMARK(Digests)
    ->ArgNames({"pg"})
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1);

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    bigFirms().clear();
    return 0;
}
