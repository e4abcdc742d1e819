// What the history and the trash cost, on the server's own methods in this process on a SQLite
// database, called over HTTP on loopback as a client calls them or directly (where the share of
// the history is at its largest):
//   ApplyChangesRejestr100/R/H  a change set changing GPS and remarks of 100 columns, without (R=0)
//                               and with (R=1) the history being written, in the same run; over
//                               HTTP as a client posts it (H=1) or the method alone (H=0)
//   EventSave/R/H               one event's remarks changed through ApplyChangesPolaRZD, likewise
//   …Pg/R                       the same two on PostgreSQL (the tests' throwaway cluster, without
//                               fsync), the method alone: CPU time of this process plus that of
//                               the PostgreSQL backend serving its connection (counter pg_cpu)
//   HistoryOfOneRecord/0|1      GetHistoria of an ordinary record (0) and of one with 2,000 rows (1)
//                               among 10 million history rows (generated once, kept in
//                               $TMPDIR/vexil-bench-history.sqlite for later runs)
//   RestoreColumn/KiB           PrzywrocZKosza of a column with 50 events and 200 pictures of
//                               256 KiB or 2 MiB each (the delete before each restore is not timed)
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
#include <map>
#include <memory>
#include <sys/resource.h>
#include <thread>
#include <unistd.h>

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
    std::unique_ptr<httplib::Client> client;
    std::string sessionPragma;
    void listen() {
        config.listenHost = QStringLiteral("127.0.0.1");
        config.listenPort = 0;
        config.threads = 2;
        http = std::make_unique<server::HttpServer>(config, registry, *db, *sessions);
        if (!http->bind()) std::abort();
        serving = std::thread([this] { http->run(); });
        client = std::make_unique<httplib::Client>("127.0.0.1", http->port());
        client->set_url_encode(false);
        client->set_keep_alive(true);
        client->set_tcp_nodelay(true);
        std::optional<server::Session> s = sessions->create(QStringLiteral("127.0.0.1"));
        sessions->bind(*s, kInst, 0, 0);
        sessionPragma = ("dssession=" + s->id).toStdString();
    }
    ~Server() {
        if (!http) return;
        http->stop();
        serving.join();
    }
    void post(const QString& method, const QJsonValue& body) {
        const httplib::Headers h{{"Authorization", wire::basicAuthorization().toStdString()},
                                 {"Pragma", sessionPragma}};
        const httplib::Result r =
            client->Post(wire::buildPath(wire::kServerClass, method, {}, true).toStdString(), h,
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

QTemporaryDir& scratch() {
    static QTemporaryDir dir;
    return dir;
}

// Two change sets of `method`'s single record or list, one there and one back, so that each run
// changes every row.
struct Flip {
    QJsonObject there, back;
    bool odd = false;
    const QJsonObject& next() { return (odd = !odd) ? there : back; }
};

Flip flipOf(Server& s, const QString& load, const QList<QJsonValue>& args,
            const std::function<void(MemTable&, bool there)>& edit) {
    Flip f;
    MemTable t = s.load(load, args);
    for (const bool there : {true, false}) {
        for (t.first(); !t.eof(); t.next()) {
            t.edit();
            edit(t, there);
            t.post();
        }
        (there ? f.there : f.back) = deltasOf(t).toJson();
        t.commitUpdates();
    }
    return f;
}

store::DbUrl writesDb(bool postgres) {
    if (!postgres) return {store::Engine::Sqlite, scratch().filePath("writes.sqlite")};
    test::PgCluster& pg = test::PgCluster::instance();
    return store::parseDbUrl(
        QStringLiteral("postgresql://postgres@127.0.0.1:%1/%2").arg(pg.port()).arg(pg.createDatabase()));
}

struct Writes {
    Server server;
    Flip columns, event;
    explicit Writes(bool postgres) : server(writesDb(postgres)) {
        server.exec(
            "INSERT INTO rsr (id_inst, id_rsr, numerid, miejscowosc, ulica, ngps, egps) "
            "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 100) "
            "SELECT ?, i, 'S-' || (10000 + i), 'Gdańsk', 'Długa ' || i, '54.350000', '18.640000' FROM n",
            {kInst});
        server.exec("INSERT INTO rzd (id_inst, id_rzd, id_rsr, id_lzd, nazwa, dataoper) "
                    "VALUES (?, 1, 1, 2, 'Przegląd', '2025-03-01')",
                    {kInst});
        columns = flipOf(server, "GetRejestr", {QString::number(kInst)}, [](MemTable& t, bool there) {
            t.field(u"NGPS").setValue(there ? "54.351234" : "54.350000");
            t.field(u"UWAGI").setValue(there ? QStringLiteral("Przy szkole, od strony boiska") : QString());
        });
        server.listen();
        event = flipOf(server, "GetPolaRZD", {QString::number(kInst), "1"}, [](MemTable& t, bool there) {
            t.field(u"UWAGI").setValue(there ? QStringLiteral("Wymieniono oprawę")
                                             : QStringLiteral("Bez uwag"));
        });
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

// User and system CPU time of this process so far, in seconds: the history's cost splits into
// its own work and the kernel's (the pages written to the WAL and checkpointed).
std::pair<double, double> cpuSplit() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    const auto s = [](const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
    return {s(u.ru_utime), s(u.ru_stime)};
}

// range(0): the history written (1) or not (0); range(1): over HTTP (1) or the method alone (0).
void save(benchmark::State& state, const QString& method, Flip& flip, bool postgres = false) {
    Writes& w = writes(postgres);
    methods::history::detail::setRecording(state.range(0) != 0);
    // The method alone runs on this thread's connection: its backend does the server's SQL work.
    const qint64 backend =
        postgres ? store::scalar(*w.server.db, QStringLiteral("SELECT pg_backend_pid()")).toLongLong() : 0;
    const qint64 before = backend ? cpuTicks(backend) : 0;
    const auto [user, sys] = cpuSplit();
    for (auto _ : state) {
        if (state.range(1))
            w.server.post(method, flip.next());
        else
            w.server.call(method, {flip.next()});
    }
    const auto [userAfter, sysAfter] = cpuSplit();
    state.counters["user"] = benchmark::Counter(userAfter - user, benchmark::Counter::kAvgIterations);
    state.counters["sys"] = benchmark::Counter(sysAfter - sys, benchmark::Counter::kAvgIterations);
    if (backend)
        state.counters["pg_cpu"] = benchmark::Counter(
            double(cpuTicks(backend) - before) / sysconf(_SC_CLK_TCK), benchmark::Counter::kAvgIterations);
    methods::history::detail::setRecording(true);
}

// Each pair twice, alternating, so a drift of the machine's load shows instead of passing for
// the history's cost.
void pairs(benchmark::internal::Benchmark* b) {
    for (const int http : {1, 0})
        for (int round = 0; round < 2; ++round)
            for (const int recording : {0, 1})
                b->Args({recording, http});
}

void BM_ApplyChangesRejestr100(benchmark::State& state) {
    save(state, "ApplyChangesRejestr", writes().columns);
}
BENCHMARK(BM_ApplyChangesRejestr100)->Apply(pairs)->MeasureProcessCPUTime()->Unit(benchmark::kMillisecond);

void BM_EventSave(benchmark::State& state) {
    save(state, "ApplyChangesPolaRZD", writes().event);
}
BENCHMARK(BM_EventSave)->Apply(pairs)->MeasureProcessCPUTime()->Unit(benchmark::kMicrosecond);

void BM_ApplyChangesRejestr100Pg(benchmark::State& state) {
    save(state, "ApplyChangesRejestr", writes(true).columns, true);
}
// The method alone, each pair twice, alternating.
void pgPairs(benchmark::internal::Benchmark* b) {
    for (int round = 0; round < 2; ++round)
        for (const int recording : {0, 1})
            b->Args({recording, 0});
}
BENCHMARK(BM_ApplyChangesRejestr100Pg)
    ->Apply(pgPairs)
    ->MeasureProcessCPUTime()
    ->MinTime(1)
    ->Unit(benchmark::kMillisecond);

void BM_EventSavePg(benchmark::State& state) {
    save(state, "ApplyChangesPolaRZD", writes(true).event, true);
}
BENCHMARK(BM_EventSavePg)->Apply(pgPairs)->MeasureProcessCPUTime()->MinTime(1)->Unit(benchmark::kMicrosecond);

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
            QStringList names, indexes;
            {
                QSqlQuery q =
                    store::exec(*fresh.db, "SELECT name, sql FROM sqlite_master WHERE type = 'index' "
                                           "AND tbl_name = 'history' AND sql IS NOT NULL");
                while (q.next()) {
                    names << q.value(0).toString();
                    indexes << q.value(1).toString();
                }
            }
            for (const QString& name : names)
                fresh.exec("DROP INDEX " + name);
            fresh.exec(QStringLiteral(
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
            for (const QString& sql : indexes)
                fresh.exec(sql);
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
    benchmark::Initialize(&argc, argv);
    try {
        benchmark::RunSpecifiedBenchmarks();
    } catch (const Error& e) {
        std::fprintf(stderr, "bench_history: %s\n", e.message().toUtf8().constData());
        return 1;
    }
    benchmark::Shutdown();
    return 0;
}
