// vexil-load: the working day's mix of calls against real vexil-server processes on loopback,
// through the project's own REST client of the server tests (the convention's paths and bodies,
// change sets made from the dataset library's change log, one connection per call with
// `Connection: close` as the desktop client sends it). Each simulated user comes from a loopback
// address of its own (127.0.x.y), as users of different firms do.
//
// A run: firms of ten users each, every firm with a register of 1,000 columns; each user signs in
// with the real password cost, then calls at random moments (a Poisson process, together the
// target rate): opens columns, lists the register and a column's events, saves events, uploads
// pictures of 200 KB, prints a label, now and then signs out and in again; at the end signs out.
// Latency counts from the moment a call was due, so a server that falls behind shows in it.
// Afterwards every acknowledged event and picture is looked up in the database: one missing, or
// a picture of another size, is a lost write.
//
//   vexil-load [--clients N] [--seconds S] [--rate R] [--backends sqlite,postgres] [--capacity]
//              [--step-seconds S] [--short]
//
// --short: 10 s, 10 clients, SQLite; the exit status is 1 on any error or lost write (in every
// mode). --capacity: after the runs, a search for the highest rate of the mix served with p99 at
// 250 ms or less and no error, and how many firms that carries in their peak hour.
#include "appserver/tests/testkit.h"
#include "dataset/transport.h"
#include "testkit/server.h"
#include "wire/wire.h"

#include <QCoreApplication>
#include <QDate>
#include <QFile>
#include <QJsonDocument>

#include <algorithm>
#include <atomic>
#include <barrier>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <map>
#include <mutex>
#include <random>
#include <thread>

using namespace vx;
using namespace vx::test;

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kUsersPerFirm = 10;
constexpr int kColumns = 1000;
constexpr int kPictureBytes = 200 * 1000;
// A firm: 10 users making 500 calls a day each; its peak hour is 10 times the day's mean.
constexpr double kFirmPeakRate = kUsersPerFirm * 500.0 / 86400.0 * 10.0;

struct Options {
    int clients = 100;
    int seconds = 60;
    double rate = 200;
    QStringList backends{QStringLiteral("sqlite"), QStringLiteral("postgres")};
    bool capacity = false;
    int stepSeconds = 10;
};

constexpr char kFirstSignIn[] = "Logowanie, all at once";

bool isWrite(const QString& method) {
    return method.startsWith(u"ApplyChanges") || method == u"GetNewId" || method == u"Logowanie" ||
           method == u"CloseSession";
}

struct Stats {
    std::map<QString, std::vector<double>> ms;
    std::map<QString, int> errors;
    QStringList firstErrors;
    void add(const QString& method, double millis, bool ok, const QString& why) {
        ms[method].push_back(millis);
        if (!ok) {
            ++errors[method];
            if (firstErrors.size() < 5) firstErrors << method + QStringLiteral(": ") + why;
        }
    }
    void merge(const Stats& o) {
        for (const auto& [m, v] : o.ms)
            ms[m].insert(ms[m].end(), v.begin(), v.end());
        for (const auto& [m, n] : o.errors)
            errors[m] += n;
        for (const QString& e : o.firstErrors)
            if (firstErrors.size() < 5) firstErrors << e;
    }
    int calls() const {
        int n = 0;
        for (const auto& [m, v] : ms)
            n += int(v.size());
        return n;
    }
    int errorCount() const {
        int n = 0;
        for (const auto& [m, e] : errors)
            n += e;
        return n;
    }
    static double pct(std::vector<double> v, double p) {
        if (v.empty()) return 0;
        std::sort(v.begin(), v.end());
        const auto rank = size_t(std::max(1.0, std::ceil(p / 100.0 * double(v.size()))));
        return v[std::min(v.size(), rank) - 1];
    }
    // The p99 of the reads and of the writes.
    std::pair<double, double> p99() const {
        std::vector<double> reads, writes;
        for (const auto& [m, v] : ms) {
            if (m == QLatin1String(kFirstSignIn)) continue;
            std::vector<double>& to = isWrite(m) ? writes : reads;
            to.insert(to.end(), v.begin(), v.end());
        }
        return {pct(reads, 99), pct(writes, 99)};
    }
};

struct Firm {
    int idInst = 0;
    QString login, password;
    int server = 0; // which server created it (any may serve its users)
};

struct Acknowledged {
    std::mutex m;
    std::vector<std::pair<int, int>> events;   // (firm, key)
    std::vector<std::pair<int, int>> pictures; // (firm, key)
};

QByteArray pictureBytes() {
    QByteArray b(kPictureBytes, Qt::Uninitialized);
    std::mt19937 rng(7);
    for (char& c : b)
        c = char(rng());
    return b;
}

// One simulated user: its own address, session and copy of the record templates.
class User {
public:
    User(int index, int port, const Firm& firm, Stats& stats, Acknowledged& ack)
        : m_client(port), m_firm(firm), m_stats(stats), m_ack(ack), m_rng(unsigned(index) * 7919u + 1) {
        m_client.setTolerateNoAnswer(true);
        m_client.setSourceAddress(
            QStringLiteral("127.0.%1.%2").arg(1 + index / 250).arg(1 + index % 250).toStdString());
    }

    void dueNow() { m_due = Clock::now(); }

    // `label`: the first sign-ins of all users at once are reported apart from the mix's.
    bool signIn(const char* label = "Logowanie") {
        const Answer a = timed(label, [&] {
            return m_client.get("Logowanie", {wire::kAppId, m_firm.login, m_firm.password, ""});
        });
        return a.ok() && a.result().last().toString() == u"0";
    }
    void signOut() {
        timed("CloseSession",
              [&] { return m_client.raw("GET", std::string(wire::kRestPrefix) + "CloseSession/"); });
        m_client.session().clear();
    }

    // One step of the mix, due at `due`.
    void step(Clock::time_point due) {
        m_due = due;
        const int r = int(m_rng() % 1000);
        const QString inst = QString::number(m_firm.idInst);
        const QString column = QString::number(1 + int(m_rng() % kColumns));
        if (r < 350)
            timed("GetPolaRSR", [&] { return m_client.get("GetPolaRSR", {inst, column}); });
        else if (r < 500)
            timed("GetZdarzenia", [&] { return m_client.get("GetZdarzenia", {inst, column}); });
        else if (r < 600)
            timed("GetRejestr", [&] { return m_client.get("GetRejestr", {inst}); });
        else if (r < 850)
            saveEvent(column.toInt());
        else if (r < 900)
            uploadPicture(column.toInt());
        else if (r < 995)
            timed("WdrQR", [&] { return m_client.get("WdrQR", {inst, column}); });
        else {
            signOut();
            signIn();
        }
    }

private:
    template <class F> Answer timed(const char* method, F call) {
        const Answer a = call();
        const double ms =
            std::chrono::duration<double, std::milli>(Clock::now() - std::min(m_due, Clock::now())).count();
        const bool ok = a.ok();
        m_stats.add(QString::fromLatin1(method), ms, ok,
                    ok ? QString() : QStringLiteral("%1 %2").arg(a.status).arg(a.error()));
        m_due = Clock::now(); // the next request of the same step is due when this one is answered
        return a;
    }

    std::optional<MemTable> emptyRecord(const char* load, const QByteArray& name) {
        const Answer a = timed(load, [&] {
            return m_client.get(load, {QString::number(m_firm.idInst), "0"});
        });
        if (!a.ok() || !a.result().last().isObject()) return std::nullopt;
        MemTable t(QString::fromLatin1(name));
        t.setCachedUpdates(true);
        TFDJSONDataSets b = TFDJSONDataSets::fromJson(a.result().last().toObject());
        updateDataSet(b, t);
        return t;
    }
    int newId(const char* code) {
        const Answer a = timed("GetNewId", [&] { return m_client.get("GetNewId", {code}); });
        return a.ok() ? a.result().last().toInt() : 0;
    }

    // A new record as a screen makes it: the empty template loaded, a key taken, the fields set,
    // the change set posted; the key when the server acknowledged it, else 0.
    int addRecord(const char* code, const QList<QPair<QString, QVariant>>& values) {
        const QString c = QString::fromLatin1(code);
        std::optional<MemTable> t =
            emptyRecord(("GetPola" + c).toLatin1().constData(), ("mtPola" + c).toLatin1());
        const int id = t ? newId(code) : 0;
        if (!id) return 0;
        t->append();
        t->field(u"ID_INST").setAsInteger(m_firm.idInst);
        t->field("ID_" + c).setAsInteger(id);
        for (const auto& [field, value] : values)
            t->field(field).setValue(value);
        t->post();
        const QJsonArray body{deltasOf(*t).toJson()};
        const QByteArray method = "ApplyChangesPola" + c.toLatin1();
        return timed(method.constData(),
                     [&] {
                         return m_client.post(QString::fromLatin1(method), body);
                     }).ok()
                   ? id
                   : 0;
    }

    void saveEvent(int column) {
        const int id = addRecord("RZD", {{"ID_RSR", column},
                                         {"ID_LZD", 2},
                                         {"NAZWA", QStringLiteral("Przegląd okresowy")},
                                         {"UWAGI", QStringLiteral("Bez uwag, słup w dobrym stanie")},
                                         {"DATAOPER", QDate::currentDate()},
                                         {"ID_TUH", 0}});
        std::lock_guard lock(m_ack.m);
        if (id) m_ack.events.emplace_back(m_firm.idInst, id);
    }

    void uploadPicture(int column) {
        static const QByteArray picture = pictureBytes();
        const int id = addRecord(
            "PIC", {{"ID_RSR", column}, {"NAZWA", QStringLiteral("zdjęcie.jpg")}, {"PICT", picture}});
        std::lock_guard lock(m_ack.m);
        if (id) m_ack.pictures.emplace_back(m_firm.idInst, id);
    }

    Client m_client;
    const Firm& m_firm;
    Stats& m_stats;
    Acknowledged& m_ack;
    std::mt19937 m_rng;
    Clock::time_point m_due;
};

// The servers of one configuration and the firms on them.
struct Setup {
    QString name;
    std::vector<std::unique_ptr<ServerProcess>> servers;
    std::vector<Firm> firms;
};

QStringList serverArgs() {
    // The server's own defaults, but the real password cost (the test kit asks for the cheapest)
    // and the thread count it would choose (the test kit gives a fixed one).
    const int threads = std::clamp(32 * int(std::max(1u, std::thread::hardware_concurrency())), 64, 1024);
    return {"--password-cost", "interactive", "--threads", QString::number(threads)};
}

void seedColumns(ServerProcess& s, int idInst) {
    const bool pg = s.dbUrl().startsWith(u"postgresql:");
    const QString series =
        pg ? QStringLiteral("SELECT CAST(? AS INTEGER), i, 'S-' || lpad(i::text, 5, '0') AS n FROM "
                            "generate_series(1, %1) i")
           : QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < %1) "
                            "SELECT CAST(? AS INTEGER), i, printf('S-%05d', i) FROM n");
    s.exec(QStringLiteral(
               "INSERT INTO rsr (id_inst, id_rsr, numerid, miejscowosc, ulica, typ, zasilanie, akt, num) "
               "SELECT x.*, 'Kraków', 'Długa', 'Okrągły', '230V', '1', 1 FROM (%1) x")
               .arg(series.arg(kColumns)),
           {idInst});
    s.exec(QStringLiteral("INSERT INTO counters (id_inst, code, val) VALUES (?, 'RSR', ?)"),
           {idInst, kColumns});
}

Setup makeSetup(const QString& backend, int clients) {
    Setup s;
    if (backend == u"sqlite") {
        s.name = QStringLiteral("SQLite, one server");
        s.servers.push_back(std::make_unique<ServerProcess>(Backend::Sqlite, serverArgs()));
    } else {
        s.name = QStringLiteral("PostgreSQL, two servers on one database");
        s.servers.push_back(std::make_unique<ServerProcess>(Backend::Postgres, serverArgs()));
        s.servers.push_back(std::make_unique<ServerProcess>(Backend::Sqlite,
                                                            serverArgs() << "--db" << s.servers[0]->dbUrl()));
    }
    const int firms = (clients + kUsersPerFirm - 1) / kUsersPerFirm;
    for (int f = 0; f < firms; ++f) {
        Firm firm;
        firm.server = f % int(s.servers.size());
        firm.login = QStringLiteral("firma%1@obciazenie.pl").arg(f);
        firm.password = QStringLiteral("Haslo#Firmy%1").arg(f);
        Client owner(s.servers[size_t(firm.server)]->port());
        const Answer a = owner.get("UtworzKonto", {wire::kAppId, firm.login, firm.password});
        firm.idInst = a.ok() ? a.result().last().toString().toInt() : 0;
        if (firm.idInst <= 0) throw std::runtime_error("account not created: " + a.error().toStdString());
        seedColumns(*s.servers[0], firm.idInst);
        s.firms.push_back(firm);
    }
    return s;
}

struct Result {
    Stats stats;
    double seconds = 0;
    int acknowledged = 0, lost = 0;
    QList<qint64> peakRssKb;
};

qint64 peakRssKb(qint64 pid) {
    QFile f(QStringLiteral("/proc/%1/status").arg(pid));
    if (!f.open(QIODevice::ReadOnly)) return -1;
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith("VmHWM:")) return line.mid(6).trimmed().split(' ').first().toLongLong();
    return -1;
}

int lostWrites(Setup& s, Acknowledged& ack) {
    int lost = 0;
    ServerProcess& db = *s.servers[0];
    for (const auto& [inst, id] : ack.events)
        if (!db.scalar(QStringLiteral("SELECT 1 FROM rzd WHERE id_inst = ? AND id_rzd = ?"), {inst, id})
                 .isValid())
            ++lost;
    for (const auto& [inst, id] : ack.pictures)
        if (db.scalar(QStringLiteral("SELECT length(pict) FROM pic WHERE id_inst = ? AND id_pic = ?"),
                      {inst, id})
                .toInt() != kPictureBytes)
            ++lost;
    return lost;
}

Result run(Setup& s, int clients, int seconds, double rate, bool verify) {
    Result r;
    Acknowledged ack;
    std::vector<Stats> stats(static_cast<size_t>(clients));
    std::vector<std::thread> threads;
    const double meanGapS = clients / rate;
    // Everyone signs in first; the clock of the mix starts when the last one has.
    Clock::time_point start, end;
    std::barrier signedIn(clients, [&]() noexcept {
        start = Clock::now();
        end = start + std::chrono::seconds(seconds);
    });
    for (int i = 0; i < clients; ++i)
        threads.emplace_back([&, i] {
            const Firm& firm = s.firms[size_t(i / kUsersPerFirm)];
            User u(i, s.servers[size_t(i) % s.servers.size()]->port(), firm, stats[size_t(i)], ack);
            u.dueNow();
            const bool in = u.signIn(kFirstSignIn);
            signedIn.arrive_and_wait();
            if (!in) return;
            std::mt19937 rng(unsigned(i) + 17u);
            std::exponential_distribution<double> gap(1.0 / meanGapS);
            auto due =
                start + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(gap(rng)));
            while (due < end) {
                std::this_thread::sleep_until(due); // the user's own pace, not a wait for the server
                u.step(due);
                due += std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(gap(rng)));
            }
            u.dueNow();
            u.signOut();
        });
    for (auto& t : threads)
        t.join();
    r.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    for (const Stats& st : stats)
        r.stats.merge(st);
    r.acknowledged = int(ack.events.size() + ack.pictures.size());
    if (verify) r.lost = lostWrites(s, ack);
    for (const auto& server : s.servers)
        r.peakRssKb << peakRssKb(server->pid());
    return r;
}

void report(const QString& title, const Result& r) {
    std::printf("\n== %s\n%-24s %7s %6s %8s %8s %8s\n", title.toUtf8().constData(), "method", "calls",
                "errors", "p50 ms", "p95 ms", "p99 ms");
    for (const auto& [m, v] : r.stats.ms) {
        const auto e = r.stats.errors.find(m);
        std::printf("%-24s %7zu %6d %8.1f %8.1f %8.1f\n", m.toUtf8().constData(), v.size(),
                    e == r.stats.errors.end() ? 0 : e->second, Stats::pct(v, 50), Stats::pct(v, 95),
                    Stats::pct(v, 99));
    }
    const auto [reads, writes] = r.stats.p99();
    QStringList rss;
    for (qint64 kb : r.peakRssKb)
        rss << QStringLiteral("%1 MB").arg(kb / 1024);
    std::printf(
        "throughput %.1f req/s; errors %d; acknowledged writes %d, lost %d; p99 reads %.1f ms, writes "
        "%.1f ms; server peak RSS %s\n",
        r.stats.calls() / r.seconds, r.stats.errorCount(), r.acknowledged, r.lost, reads, writes,
        rss.join(", ").toUtf8().constData());
    for (const QString& e : r.stats.firstErrors)
        std::printf("  error: %s\n", e.toUtf8().constData());
    std::fflush(stdout);
}

bool sustained(const Result& r) {
    return r.stats.errorCount() == 0 && r.stats.p99().first <= 250 && r.stats.p99().second <= 500;
}

// The highest rate of the mix served with p99 within 250 ms for reads (500 ms for writes) and no error: the
// due rate doubled until it fails, then the interval halved three times. Rates are of requests served (a step
// of the mix is one to three requests).
void capacity(Setup& s, int clients, int stepSeconds) {
    double good = 0, bad = 0, goodServed = 0;
    auto tryRate = [&](double rate) {
        const Result r = run(s, clients, stepSeconds, rate, false);
        const bool ok = sustained(r);
        const double served = r.stats.calls() / r.seconds;
        if (ok) goodServed = std::max(goodServed, served);
        std::printf(
            "  due %.0f steps/s: served %.1f req/s, p99 reads %.1f ms, writes %.1f ms, errors %d -> %s\n",
            rate, served, r.stats.p99().first, r.stats.p99().second, r.stats.errorCount(),
            ok ? "sustained" : "not sustained");
        std::fflush(stdout);
        return ok;
    };
    std::printf("\n== capacity, %s, %d clients, %d s per step\n", s.name.toUtf8().constData(), clients,
                stepSeconds);
    for (double rate = 100; rate <= 6400; rate *= 2) {
        if (!tryRate(rate)) {
            bad = rate;
            break;
        }
        good = rate;
    }
    for (int i = 0; i < 3 && bad > 0; ++i) {
        const double mid = (good + bad) / 2;
        (tryRate(mid) ? good : bad) = mid;
    }
    std::printf("capacity: %.0f req/s served with p99 <= 250 ms (reads) / 500 ms (writes), the peak hour of "
                "%.0f firms (10 users x 500 calls "
                "a day, peak hour 10x the mean)\n",
                goodServed, goodServed / kFirmPeakRate);
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    Options o;
    const QStringList args = app.arguments().mid(1);
    for (int i = 0; i < args.size(); ++i) {
        const QString& a = args[i];
        const QString next = i + 1 < args.size() ? args[i + 1] : QString();
        if (a == u"--short") {
            o.clients = 10;
            o.seconds = 10;
            o.rate = 40;
            o.backends = QStringList{QStringLiteral("sqlite")};
        } else if (a == u"--clients") {
            o.clients = next.toInt(), ++i;
        } else if (a == u"--seconds") {
            o.seconds = next.toInt(), ++i;
        } else if (a == u"--rate") {
            o.rate = next.toDouble(), ++i;
        } else if (a == u"--backends") {
            o.backends = next.split(u','), ++i;
        } else if (a == u"--capacity") {
            o.capacity = true;
        } else if (a == u"--step-seconds") {
            o.stepSeconds = next.toInt(), ++i;
        } else {
            std::fprintf(stderr, "unknown argument %s\n", a.toUtf8().constData());
            return 2;
        }
    }
    if (o.clients < 1 || o.clients > 2000 || o.seconds < 1 || o.seconds > 3600 || o.rate <= 0) {
        std::fprintf(stderr, "clients 1..2000, seconds 1..3600, rate > 0\n");
        return 2;
    }
    bool failed = false;
    try {
        for (const QString& backend : o.backends) {
            Setup s = makeSetup(backend, o.clients);
            const Result r = run(s, o.clients, o.seconds, o.rate, true);
            report(QStringLiteral("%1: %2 clients (%3 firms), %4 s, due %5 req/s")
                       .arg(s.name)
                       .arg(o.clients)
                       .arg(s.firms.size())
                       .arg(o.seconds)
                       .arg(o.rate),
                   r);
            failed = failed || r.stats.errorCount() > 0 || r.lost > 0 || r.stats.calls() == 0;
            if (o.capacity) capacity(s, o.clients, o.stepSeconds);
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "vexil-load: %s\n", e.what());
        return 1;
    }
    return failed ? 1 : 0;
}
