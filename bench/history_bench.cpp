// What the history and the trash cost, on the server's own methods in this process on a SQLite
// database, called over HTTP on loopback as a client calls them or directly (where the share of
// the history is at its largest):
//   ApplyChangesRejestr100/R/H/N  a change set changing GPS and remarks of 100 columns, without
//                                 (R=0) and with (R=1) the history being written; over HTTP as a
//                                 client posts it (H=1), over HTTP from two clients in turn (H=2:
//                                 each request's connection finds its page cache emptied by the
//                                 other's write, as in a server with many clients), or the method
//                                 alone (H=0); round N
//   EventSave/R/H/N               one event's remarks changed through ApplyChangesPolaRZD, likewise
//   …Pg/R/0/N                     the same two on PostgreSQL (the tests' throwaway cluster, without
//                                 fsync), the method alone: CPU time of this process plus that of
//                                 the PostgreSQL backend serving its connection (counter pg_cpu)
//   HistoryOfOneRecord/0|1        GetHistoria of an ordinary record (0) and of one with 2,000 rows
//                                 (1) among 10 million history rows (generated once, kept in
//                                 $TMPDIR/vexil-bench-history.sqlite for later runs)
//   RestoreColumn/KiB             PrzywrocZKosza of a column with 50 events and 200 pictures of
//                                 256 KiB or 2 MiB each (the delete before each restore is not timed)
// The writes run on a firm of 10,000 columns, 20,000 events and a million history rows (seeded
// once, kept in $TMPDIR/vexil-bench-writes.sqlite; each run works on a copy). Every case starts
// from that seed: the rows the cases before it wrote are deleted and the write-ahead log emptied
// before it, untimed. Each history setting runs 5 times in the same run, off and on alternating,
// with a fixed number of calls; after the console's table a summary gives the medians per case.
// The server logs every request on stderr: run with 2>/dev/null. Under
// valgrind --tool=callgrind each write case's timed calls are dumped apart.
#include "appserver/core/config.h"
#include "appserver/core/http.h"
#include "appserver/core/registry.h"
#include "appserver/core/sessions.h"
#include "appserver/mail/mailer.h"
#include "appserver/methods/history.h"
#include "appserver/methods/methods.h"
#include "appserver/methods/schema.h"
#include "appserver/store/database.h"
#include "appserver/store/migrations.h"
#include "dataset/errors.h"
#include "dataset/memtable.h"
#include "dataset/transport.h"
#include "testkit/postgres.h"
#include "wire/wire.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonObject>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <httplib.h>

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#if __has_include(<valgrind/callgrind.h>)
#include <valgrind/callgrind.h>
#define VX_CALLGRIND
#endif

namespace {

using namespace vx;

constexpr int kInst = 1;
constexpr qint64 kHistoryRows = 10'000'000;
constexpr int kHotKey = 999999; // the record with 2,000 history rows

// A database with one tenant and its owner, the methods registered, and a signed-in call.
struct Server {
    std::unique_ptr<store::Database> db;
    server::Registry registry;
    mail::Mailer mailer{mail::MailerConfig{}};
    server::Config config;
    server::Session session;
    std::unique_ptr<server::SessionStore> sessions;

    explicit Server(const QString& path) : Server(store::DbUrl{store::Engine::Sqlite, path}) {}
    explicit Server(const store::DbUrl& url) {
        db = std::make_unique<store::Database>(url);
        store::migrate(*db, methods::serverMigrations());
        if (!store::scalar(*db, "SELECT 1 FROM tenants WHERE id_inst = ?", {kInst}).isValid()) {
            store::exec(*db, "INSERT INTO tenants (id_inst, created_ms) VALUES (?, 0)", {kInst});
            store::exec(*db,
                        "INSERT INTO tuh (id_app, id_inst, id_tuh, login, login_lc, haslo_hash, grupa) "
                        "VALUES (?, ?, 0, 'pomiar', 'pomiar', 'x', 0)",
                        {wire::kAppId, kInst});
        }
        methods::registerAll(registry, mailer);
        sessions = std::make_unique<server::SessionStore>(*db, server::SessionSettings{});
        session.idInst = kInst;
        session.idTuh = 0;
        session.grupa = 0;
        session.tenantBound = true;
    }
    // The same calls as a client makes them: over HTTP on loopback, to this process's server.
    std::unique_ptr<server::HttpServer> http;
    std::thread serving;
    // Two clients, each on a keep-alive connection of its own, which one of the server's threads
    // serves for as long as it lasts.
    std::array<std::unique_ptr<httplib::Client>, 2> clients;
    std::string sessionPragma;
    void listen() {
        config.listenHost = QStringLiteral("127.0.0.1");
        config.listenPort = 0;
        config.threads = 2;
        http = std::make_unique<server::HttpServer>(config, registry, *db, *sessions);
        if (!http->bind()) std::abort();
        serving = std::thread([this] { http->run(); });
        for (std::unique_ptr<httplib::Client>& client : clients) {
            client = std::make_unique<httplib::Client>("127.0.0.1", http->port());
            client->set_url_encode(false);
            client->set_keep_alive(true);
            client->set_tcp_nodelay(true);
        }
        std::optional<server::Session> s = sessions->create(QStringLiteral("127.0.0.1"));
        sessions->bind(*s, kInst, 0, 0);
        sessionPragma = ("dssession=" + s->id).toStdString();
    }
    ~Server() {
        if (!http) return;
        http->stop();
        serving.join();
    }
    void post(const QString& method, const QJsonValue& body, int client = 0) {
        const httplib::Headers h{{"Authorization", wire::basicAuthorization().toStdString()},
                                 {"Pragma", sessionPragma}};
        const httplib::Result r =
            clients[client]->Post(wire::buildPath(wire::kServerClass, method, {}, true).toStdString(), h,
                                  wire::bodyOf(QJsonArray{body}).toStdString(), wire::kContentType);
        if (!r || r->status != 200) std::abort();
    }
    QJsonArray call(const QString& method, const QList<QJsonValue>& params) {
        const server::Method* m = registry.find(QStringLiteral("TServerMethods1"), method);
        server::Call c{params, session, *sessions, *db, config};
        return m->run(c);
    }
    MemTable load(const QString& method, const QList<QJsonValue>& params) {
        TFDJSONDataSets b = TFDJSONDataSets::fromJson(call(method, params).last().toObject());
        MemTable t(QStringLiteral("mt"));
        t.setCachedUpdates(true);
        updateDataSet(b, t);
        return t;
    }
    void exec(const QString& sql, const QVariantList& binds = {}) { store::exec(*db, sql, binds); }
};

// Two change sets of `method`'s single record or list, one there and one back, so that each run
// changes every row `which` picks.
struct Flip {
    QJsonObject there, back;
    bool odd = false;
    const QJsonObject& next() { return (odd = !odd) ? there : back; }
};

Flip flipOf(Server& s, const QString& load, const QList<QJsonValue>& args,
            const std::function<bool(MemTable&)>& which,
            const std::function<void(MemTable&, bool there)>& edit) {
    Flip f;
    MemTable t = s.load(load, args);
    for (const bool there : {true, false}) {
        for (t.first(); !t.eof(); t.next()) {
            if (!which(t)) continue;
            t.edit();
            edit(t, there);
            t.post();
        }
        (there ? f.there : f.back) = deltasOf(t).toJson();
        t.commitUpdates();
    }
    return f;
}

// The history's indexes dropped while `fill` writes many rows and built again after, which is
// many times faster than keeping them up to date row by row. Only on SQLite, where a seed is
// kept for later runs; PostgreSQL's is written once per run and small enough as it is.
void withoutHistoryIndexes(Server& s, const std::function<void()>& fill) {
    if (s.db->engine() != store::Engine::Sqlite) return fill();
    QStringList names, indexes;
    {
        QSqlQuery q = store::exec(*s.db, "SELECT name, sql FROM sqlite_master WHERE type = 'index' "
                                         "AND tbl_name = 'history' AND sql IS NOT NULL");
        while (q.next()) {
            names << q.value(0).toString();
            indexes << q.value(1).toString();
        }
    }
    for (const QString& name : names)
        s.exec("DROP INDEX " + name);
    fill();
    for (const QString& sql : indexes)
        s.exec(sql);
}

// The firm the writes are measured on: 10,000 columns with two events each and a million history
// rows spread over them (about 33 a record, a minute apart, each record's rows chained), so that
// every history row written lands in B-trees as deep as a firm's in service has. The change set
// changes the first 100 columns; the event saved is event 1.
constexpr int kColumns = 10'000;
constexpr int kEvents = 2 * kColumns;
constexpr int kChangedColumns = 100;
constexpr qint64 kSeedHistory = 1'000'000;
// Raised whenever seedWrites() changes, so that a seed kept from an earlier run is made again.
constexpr int kSeedLayout = 1;

void seedWrites(Server& s) {
    s.db->transaction([&] {
        s.exec("INSERT INTO rsr (id_inst, id_rsr, numerid, miejscowosc, ulica, ngps, egps) "
               "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < ?) "
               "SELECT ?, i, 'S-' || (10000 + i), 'Gdańsk', 'Długa ' || i, '54.350000', '18.640000' FROM n",
               {kColumns, kInst});
        s.exec("INSERT INTO rzd (id_inst, id_rzd, id_rsr, id_lzd, nazwa, dataoper) "
               "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < ?) "
               "SELECT ?, i, (i - 1) % ? + 1, 2, 'Przegląd', '2025-03-01' FROM n",
               {kEvents, kInst, kColumns});
        withoutHistoryIndexes(s, [&] {
            // A third of the rows a column's, the rest an event's; the multiplier scatters
            // consecutive rows over the records as a firm's day of work does.
            s.exec("INSERT INTO history (id_inst, tbl, rec_key, id_tuh, at_ms, kind, changes) "
                   "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < ?) "
                   "SELECT ?, CASE WHEN i % 3 = 0 THEN 'RSR' ELSE 'RZD' END, "
                   "CASE WHEN i % 3 = 0 THEN CAST(i AS BIGINT) * 7919 % ? ELSE CAST(i AS BIGINT) * 7919 % ? "
                   "END + 1, 0, "
                   "1600000000000 + CAST(i AS BIGINT) * 60000, 'U', "
                   "'[{\"field\":\"UWAGI\",\"old\":\"' || (i - 1) || '\",\"new\":\"' || i || '\"}]' FROM n",
                   {kSeedHistory, kInst, kColumns, kEvents});
            for (const QString& sql : methods::historyChainStatements())
                s.exec(sql);
        });
    });
}

// The seeded SQLite database, made once and kept in $TMPDIR/vexil-bench-writes.sqlite for later
// runs; each run works on a copy of it.
QString writesSeed() {
    const QString path = QDir::temp().filePath("vexil-bench-writes.sqlite");
    const auto kept = [](Server& s) {
        const QString marked = QStringLiteral("SELECT COUNT(*) FROM sqlite_master WHERE name = 'bench_seed'");
        return store::scalar(*s.db, marked).toInt() > 0 &&
               store::scalar(*s.db, "SELECT layout FROM bench_seed").toInt() == kSeedLayout;
    };
    // Everything in the database file itself, so that a copy of the file alone is whole.
    const auto settle = [](Server& s) { s.exec("PRAGMA wal_checkpoint(TRUNCATE)"); };
    {
        Server probe(path);
        if (kept(probe)) {
            settle(probe);
            return path;
        }
    }
    for (const char* suffix : {"", "-wal", "-shm"})
        QFile::remove(path + QLatin1String(suffix));
    Server fresh(path);
    seedWrites(fresh);
    fresh.exec("CREATE TABLE bench_seed (layout INTEGER)");
    fresh.exec("INSERT INTO bench_seed (layout) VALUES (?)", {kSeedLayout});
    settle(fresh);
    return path;
}

QTemporaryDir& scratch() {
    static QTemporaryDir dir;
    return dir;
}

store::DbUrl writesDb(bool postgres) {
    if (!postgres) {
        const QString copy = scratch().filePath("writes.sqlite");
        if (!QFile::copy(writesSeed(), copy)) std::abort();
        return {store::Engine::Sqlite, copy};
    }
    test::PgCluster& pg = test::PgCluster::instance();
    return store::parseDbUrl(
        QStringLiteral("postgresql://postgres@127.0.0.1:%1/%2").arg(pg.port()).arg(pg.createDatabase()));
}

// The seeded firm behind a running server (on SQLite with the server's own keeper of the
// write-ahead log), and the state every case starts from: reset() takes away what the cases
// before wrote, so that no case pays for its predecessors' history, log or checkpoints.
struct Writes {
    Server server;
    std::optional<store::WalKeeper> walKeeper;
    Flip columns, event;
    qint64 seeded = 0; // the newest history row of the seed
    struct Head {
        const char* table;
        const char* key;
        int id;
        QVariant histId;
    };
    QList<Head> heads; // the seed's newest history row of each record the cases change

    explicit Writes(bool postgres) : server(writesDb(postgres)) {
        if (postgres) {
            seedWrites(server);
            server.exec("ANALYZE");
        } else {
            walKeeper.emplace(*server.db, store::kWalLimitBytes, 1000);
        }
        columns = flipOf(
            server, "GetRejestr", {QString::number(kInst)},
            [](MemTable& t) { return t.field(u"ID_RSR").value().toInt() <= kChangedColumns; },
            [](MemTable& t, bool there) {
                t.field(u"NGPS").setValue(there ? "54.351234" : "54.350000");
                t.field(u"UWAGI").setValue(there ? QStringLiteral("Przy szkole, od strony boiska")
                                                 : QString());
            });
        server.listen();
        event = flipOf(
            server, "GetPolaRZD", {QString::number(kInst), "1"}, [](MemTable&) { return true; },
            [](MemTable& t, bool there) {
                t.field(u"UWAGI").setValue(there ? QStringLiteral("Wymieniono oprawę")
                                                 : QStringLiteral("Bez uwag"));
            });
        seeded = store::scalar(*server.db, "SELECT MAX(id) FROM history").toLongLong();
        QSqlQuery q =
            store::exec(*server.db, "SELECT id_rsr, hist_id FROM rsr WHERE id_inst = ? AND id_rsr <= ?",
                        {kInst, kChangedColumns});
        while (q.next())
            heads.append({"rsr", "id_rsr", q.value(0).toInt(), store::valueOf(q, 1)});
        heads.append(
            {"rzd", "id_rzd", 1,
             store::scalar(*server.db, "SELECT hist_id FROM rzd WHERE id_inst = ? AND id_rzd = 1", {kInst})});
    }

    void reset() {
        for (const Head& h : heads)
            server.exec(
                QStringLiteral("UPDATE %1 SET hist_id = ? WHERE id_inst = ? AND %2 = ?")
                    .arg(QLatin1String(h.table), QLatin1String(h.key)),
                {h.histId.isValid() ? h.histId : QVariant(QMetaType::fromType<qint64>()), kInst, h.id});
        server.exec("DELETE FROM history WHERE id > ?", {seeded});
        server.exec("DELETE FROM history_heads WHERE hist_id > ?", {seeded});
        if (server.db->engine() == store::Engine::Postgres) {
            // Nor the dead versions of the rows they changed, which autovacuum would otherwise
            // clear in the middle of some later case.
            server.exec("VACUUM history, rsr, rzd");
            return;
        }
        // The log emptied: a case starts with no frames of its predecessors to look pages up
        // among, nor to checkpoint. The server's threads hold no snapshot between requests, so
        // it can only be a moment's wait.
        for (int attempt = 0;; ++attempt) {
            QSqlQuery q = store::exec(*server.db, "PRAGMA wal_checkpoint(TRUNCATE)");
            if (q.next() && q.value(0).toInt() == 0) break;
            if (attempt == 100) throw Error(QStringLiteral("the write-ahead log could not be emptied"));
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
};

Writes& writes(bool postgres = false) {
    if (postgres) {
        static Writes w(true);
        return w;
    }
    static Writes w(false);
    return w;
}

// CPU time (user and system, in clock ticks) a process has used so far.
qint64 cpuTicks(qint64 pid) {
    QFile f(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!f.open(QIODevice::ReadOnly)) return 0;
    const QByteArray stat = f.readAll();
    // The fields after the command's name, which is in parentheses and may hold spaces.
    const QList<QByteArray> fields = stat.mid(stat.lastIndexOf(')') + 2).split(' ');
    return fields.size() > 12 ? fields[11].toLongLong() + fields[12].toLongLong() : 0;
}

// User and system CPU time so far, in seconds, of this process (all its threads: the server's as
// well as the client's) or of this thread alone (over HTTP, the client's share): the history's
// cost splits into its own work and the kernel's (the pages written to the WAL and checkpointed).
std::pair<double, double> cpuSplit(int who = RUSAGE_SELF) {
    rusage u{};
    getrusage(who, &u);
    const auto s = [](const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
    return {s(u.ru_utime), s(u.ru_stime)};
}

// What each case cost per call, kept for the summary of the pairs after the run.
struct Sample {
    double user = 0, sys = 0, backend = 0; // seconds per call
    double client = 0;                     // over HTTP, the part of user + sys the client's thread used
    double total() const { return user + sys + backend; }
};
std::map<std::string, std::array<std::vector<Sample>, 2>>& samples() {
    static std::map<std::string, std::array<std::vector<Sample>, 2>> all;
    return all;
}

// range(0): the history written (1) or not (0); range(1): over HTTP (1) or the method alone (0);
// range(2): the round. Each case starts from the seed, warms this thread's or the server's
// connection with a few untimed calls, then makes its fixed number of calls.
void save(benchmark::State& state, const char* name, const QString& method, Flip Writes::*flip,
          bool postgres = false) {
    Writes& w = writes(postgres);
    w.reset();
    const bool recording = state.range(0) != 0, http = state.range(1) != 0, twoClients = state.range(1) == 2;
    methods::history::detail::setRecording(recording);
    Flip& changes = w.*flip;
    int turn = 0;
    const auto once = [&] {
        if (http)
            w.server.post(method, changes.next(), twoClients ? (turn ^= 1) : 0);
        else
            w.server.call(method, {changes.next()});
    };
    for (int i = 0; i < 20; ++i)
        once();
    // The method alone runs on this thread's connection: its backend does the server's SQL work.
    const qint64 backend =
        postgres ? store::scalar(*w.server.db, QStringLiteral("SELECT pg_backend_pid()")).toLongLong() : 0;
    const qint64 before = backend ? cpuTicks(backend) : 0;
    const auto [user, sys] = cpuSplit();
    const auto [clientUser, clientSys] = cpuSplit(RUSAGE_THREAD);
#ifdef VX_CALLGRIND
    // Under callgrind (--collect-atstart=yes), each case's timed calls are dumped apart:
    // instruction counts, which the machine's load does not change.
    CALLGRIND_ZERO_STATS;
#endif
    for (auto _ : state)
        once();
#ifdef VX_CALLGRIND
    CALLGRIND_DUMP_STATS_AT(QStringLiteral("%1/%2/%3/%4")
                                .arg(QLatin1String(name))
                                .arg(state.range(0))
                                .arg(state.range(1))
                                .arg(state.range(2))
                                .toUtf8()
                                .constData());
#endif
    const auto [userAfter, sysAfter] = cpuSplit();
    const auto [clientUserAfter, clientSysAfter] = cpuSplit(RUSAGE_THREAD);
    const double n = double(state.iterations());
    Sample s{(userAfter - user) / n, (sysAfter - sys) / n,
             backend ? double(cpuTicks(backend) - before) / double(sysconf(_SC_CLK_TCK)) / n : 0,
             http ? (clientUserAfter - clientUser + clientSysAfter - clientSys) / n : 0};
    state.counters["user"] = s.user;
    state.counters["sys"] = s.sys;
    if (backend) state.counters["pg_cpu"] = s.backend;
    if (http) state.counters["client"] = s.client;
    samples()[std::string(name) + (postgres     ? ""
                                   : twoClients ? " HTTP 2"
                                   : http       ? " HTTP"
                                                : " alone")][recording]
        .push_back(s);
    methods::history::detail::setRecording(true);
}

// Same-run pairs: off and on in alternating order (off-on, on-off, …), so that neither side
// always runs first, and a drift of the machine's load shows in the spread instead of passing
// for the history's cost.
constexpr int kRounds = 5;
void pairs(benchmark::internal::Benchmark* b, std::initializer_list<int> transports) {
    for (const int http : transports)
        for (int round = 0; round < kRounds; ++round)
            for (const int recording : {round % 2, 1 - round % 2})
                b->Args({recording, http, round});
}
void overHttpAndAlone(benchmark::internal::Benchmark* b) {
    pairs(b, {1, 2, 0});
}
void alone(benchmark::internal::Benchmark* b) {
    pairs(b, {0});
}

void BM_ApplyChangesRejestr100(benchmark::State& state) {
    save(state, "ApplyChangesRejestr100", "ApplyChangesRejestr", &Writes::columns);
}
BENCHMARK(BM_ApplyChangesRejestr100)
    ->Apply(overHttpAndAlone)
    ->MeasureProcessCPUTime()
    ->Iterations(500)
    ->Unit(benchmark::kMillisecond);

void BM_EventSave(benchmark::State& state) {
    save(state, "EventSave", "ApplyChangesPolaRZD", &Writes::event);
}
BENCHMARK(BM_EventSave)
    ->Apply(overHttpAndAlone)
    ->MeasureProcessCPUTime()
    ->Iterations(2000)
    ->Unit(benchmark::kMicrosecond);

// PostgreSQL: the method alone. The backend's CPU is read in clock ticks: enough calls that a
// tick is a small part of a case.
void BM_ApplyChangesRejestr100Pg(benchmark::State& state) {
    save(state, "ApplyChangesRejestr100 Pg", "ApplyChangesRejestr", &Writes::columns, true);
}
BENCHMARK(BM_ApplyChangesRejestr100Pg)
    ->Apply(alone)
    ->MeasureProcessCPUTime()
    ->Iterations(50)
    ->Unit(benchmark::kMillisecond);

void BM_EventSavePg(benchmark::State& state) {
    save(state, "EventSave Pg", "ApplyChangesPolaRZD", &Writes::event, true);
}
BENCHMARK(BM_EventSavePg)
    ->Apply(alone)
    ->MeasureProcessCPUTime()
    ->Iterations(3000)
    ->Unit(benchmark::kMicrosecond);

double median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    const size_t m = v.size() / 2;
    return v.size() % 2 ? v[m] : (v[m - 1] + v[m]) / 2;
}

// The history's share per case: the medians of the rounds' CPU per call without and with it, and
// the median of the pairs' own ratios, which a drift of the load between rounds moves least.
// Over HTTP, "server" leaves out what the client's thread used.
void printPairs() {
    if (samples().empty()) return;
    std::printf("\nThe history's cost: CPU per call in µs (user+sys of this process, with its PostgreSQL "
                "backend's on Pg), medians of %d same-run pairs\n",
                kRounds);
    std::printf("%-30s %9s %9s %8s %7s %7s  %-17s %-17s %-17s %s\n", "case", "off", "on", "added", "",
                "pairs", "user off/on", "sys off/on", "server off/on", "server added");
    using Part = std::function<double(const Sample&)>;
    const Part total = &Sample::total, user = &Sample::user, sys = &Sample::sys;
    const Part server = [](const Sample& s) { return s.total() - s.client; };
    for (const auto& [name, sides] : samples()) {
        const auto of = [&](int side, const Part& part) {
            std::vector<double> v;
            for (const Sample& s : sides[side])
                v.push_back(part(s) * 1e6);
            return median(v);
        };
        const auto pair = [&](const Part& part) {
            return QStringLiteral("%1/%2")
                .arg(of(0, part), 0, 'f', 1)
                .arg(of(1, part), 0, 'f', 1)
                .toStdString();
        };
        std::vector<double> ratios;
        for (size_t i = 0; i < std::min(sides[0].size(), sides[1].size()); ++i)
            if (sides[0][i].total() > 0) ratios.push_back(sides[1][i].total() / sides[0][i].total() - 1);
        const double off = of(0, total), on = of(1, total);
        const bool http = !sides[0].empty() && sides[0].front().client > 0;
        const double serverOff = of(0, server), serverOn = of(1, server);
        std::printf(
            "%-30s %9.1f %9.1f %+8.1f %+6.1f%% %+6.1f%%  %-17s %-17s %-17s %s\n", name.c_str(), off, on,
            on - off, off > 0 ? (on / off - 1) * 100 : 0, median(ratios) * 100, pair(user).c_str(),
            pair(sys).c_str(), http ? pair(server).c_str() : "",
            http && serverOff > 0
                ? QStringLiteral("%1%").arg((serverOn / serverOff - 1) * 100, 0, 'f', 1).toStdString().c_str()
                : "");
    }
}

// 10 million history rows over four firms; the measured firm's records have about 40 rows each,
// one has 2,000, each record's rows chained. Written with the indexes dropped and built again
// after, which is many times faster.
Server& historyServer() {
    static Server s([] {
        const QString path = QDir::temp().filePath("vexil-bench-history.sqlite");
        {
            Server probe(path);
            if (store::scalar(*probe.db, "SELECT COUNT(*) FROM history").toLongLong() >= kHistoryRows)
                return path;
        }
        for (const char* suffix : {"", "-wal", "-shm"})
            QFile::remove(path + QLatin1String(suffix));
        Server fresh(path);
        fresh.db->transaction([&] {
            withoutHistoryIndexes(fresh, [&] {
                fresh.exec(
                    QStringLiteral(
                        "INSERT INTO history (id_inst, tbl, rec_key, id_tuh, at_ms, kind, changes) "
                        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < %1) "
                        "SELECT 1 + i % 4, CASE i % 3 WHEN 0 THEN 'RSR' WHEN 1 THEN 'RZD' ELSE 'PIC' END, "
                        "(i / 12) % 20000 + 1, 0, 1600000000000 + i * 6000, 'U', "
                        "'[{\"field\":\"UWAGI\",\"old\":\"' || (i - 1) || '\",\"new\":\"' || i || '\"}]' "
                        "FROM n")
                        .arg(kHistoryRows - 2000));
                fresh.exec("INSERT INTO history (id_inst, tbl, rec_key, id_tuh, at_ms, kind, changes) "
                           "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 2000) "
                           "SELECT ?, 'RSR', ?, 0, 1600000000000 + i * 60000, 'U', "
                           "'[{\"field\":\"NGPS\",\"old\":\"54.1\",\"new\":\"54.2\"}]' FROM n",
                           {kInst, kHotKey});
                for (const QString& sql : methods::historyChainStatements())
                    fresh.exec(sql);
            });
        });
        return path;
    }());
    return s;
}

void BM_HistoryOfOneRecord(benchmark::State& state) {
    Server& s = historyServer();
    const QString key = state.range(0) ? QString::number(kHotKey) : QStringLiteral("777");
    int rows = 0;
    for (auto _ : state)
        rows = s.load("GetHistoria", {QString::number(kInst), "RSR", key}).recordCount();
    state.counters["rows"] = rows;
}
BENCHMARK(BM_HistoryOfOneRecord)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_RestoreColumn(benchmark::State& state) {
    // A database per picture size, filled once.
    static std::map<int64_t, std::unique_ptr<Server>> servers;
    const int64_t kib = state.range(0);
    std::unique_ptr<Server>& slot = servers[kib];
    const bool fill = !slot;
    if (fill)
        slot = std::make_unique<Server>(scratch().filePath(QStringLiteral("restore%1.sqlite").arg(kib)));
    Server& s = *slot;
    if (fill) {
        s.exec("INSERT INTO rsr (id_inst, id_rsr, numerid) VALUES (?, 1, 'S-1')", {kInst});
        s.exec("INSERT INTO rzd (id_inst, id_rzd, id_rsr, id_lzd, nazwa) "
               "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 50) "
               "SELECT ?, i, 1, 2, 'Przegląd ' || i FROM n",
               {kInst});
        s.exec("INSERT INTO pic (id_inst, id_pic, id_rsr, id_rzd, nazwa, pict) "
               "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 200) "
               "SELECT ?, i, CASE WHEN i % 2 = 0 THEN 1 END, CASE WHEN i % 2 = 1 THEN i % 50 + 1 END, "
               "'foto' || i || '.jpg', randomblob(?) FROM n",
               {kInst, qint64(kib * 1024)});
    }
    const QString inst = QString::number(kInst);
    for (auto _ : state) {
        state.PauseTiming();
        s.call("UsunRSR", {inst, "1", ""});
        const QString entry = store::scalar(*s.db, "SELECT MAX(id) FROM trash").toString();
        state.ResumeTiming();
        const QJsonArray r = s.call("PrzywrocZKosza", {inst, entry, ""});
        if (r.at(0).toString() != QString()) state.SkipWithError("restore refused");
    }
}
BENCHMARK(BM_RestoreColumn)->Arg(256)->Arg(2048)->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    // The summary of the pairs goes after the console's table, not into JSON or CSV.
    bool table = true;
    for (int i = 1; i < argc; ++i)
        if (const std::string a = argv[i];
            a.starts_with("--benchmark_format=") && a != "--benchmark_format=console")
            table = false;
    benchmark::Initialize(&argc, argv);
    try {
        benchmark::RunSpecifiedBenchmarks();
        if (table) printPairs();
    } catch (const Error& e) {
        std::fprintf(stderr, "bench_history: %s\n", e.message().toUtf8().constData());
        return 1;
    }
    benchmark::Shutdown();
    return 0;
}
