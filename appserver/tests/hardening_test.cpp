// The server against anyone who holds the program's fixed credential, and under load: sessions
// that never sign in end soon and each client address starts only so many, sign-out ends a
// session for good, what the server writes is readable by its own user only, and the SQLite
// write-ahead log does not keep the size a load gave it.
#include "appserver/tests/testkit.h"
#include "testkit/ports.h"
#include "wire/wire.h"

#include <QDirIterator>
#include <QFileInfo>
#include <atomic>
#include <sys/stat.h>
#include <thread>

using namespace vx;
using namespace vx::test;

namespace {

const QString kNoSession = QStringLiteral("SELECT COUNT(*) FROM sessions WHERE id_inst IS NULL");

// A request that asks for a new session (no Pragma), as a client starting up sends it.
Answer startSession(Client& c) {
    return c.raw("GET", wire::buildPath(wire::kServerClass, "EchoString", {"x"}).toStdString(), {},
                 std::nullopt, false);
}

qint64 expiresMs(const Answer& a) {
    return a.pragma.section(u'=', -1).toLongLong();
}

class Sessions : public ServerTest {
protected:
    QStringList serverArgs() const override {
        return {"--session-timeout", "60", "--session-timeout-anonymous", "2"};
    }
};

TEST_P(Sessions, ThoseNeverSignedInEndAfterTheirOwnShortIdleTime) {
    Client anonymous(server->port());
    EXPECT_EQ(expiresMs(anonymous.get("EchoString", {"x"})), 2000);
    Account a = createAccount(server->port(), "krotko@firma.pl");
    const QString inst = QString::number(a.idInst);
    EXPECT_EQ(expiresMs(a.client->get("GetRejestr", {inst})), 60000) << "signed in: the long timeout";
    for (int i = 0; i < 5; ++i)
        Client(server->port()).get("EchoString", {"x"});
    EXPECT_EQ(server->scalar(kNoSession).toInt(), 6);

    // Idle past the short timeout, well within the long one, as the server reads it from the store.
    server->exec(QStringLiteral("UPDATE sessions SET last_use_ms = last_use_ms - 3000"));
    const Answer expired = anonymous.get("EchoString", {"x"});
    EXPECT_EQ(expired.status, 403);
    EXPECT_TRUE(expired.body.contains("SessionExpired"));
    EXPECT_TRUE(a.client->get("GetRejestr", {inst}).ok()) << "the signed-in session lives on";
    // A new session sweeps the idle ones away (the server sweeps at most once a second): then only
    // the new ones are left unsigned.
    const qint64 idleUpTo =
        server->scalar(QStringLiteral("SELECT MAX(last_use_ms) FROM sessions WHERE id_inst IS NULL"))
            .toLongLong();
    const QString kIdle =
        QStringLiteral("SELECT COUNT(*) FROM sessions WHERE id_inst IS NULL AND last_use_ms <= ?");
    ASSERT_GT(server->scalar(kIdle, {idleUpTo}).toInt(), 0);
    int started = 0;
    ASSERT_TRUE(waitUntil(
        [&] {
            Client(server->port()).get("EchoString", {"x"});
            ++started;
            return server->scalar(kIdle, {idleUpTo}).toInt() == 0;
        },
        20000))
        << "the idle sessions were never swept";
    EXPECT_EQ(server->scalar(kNoSession).toInt(), started);
}

TEST_P(Sessions, CloseSessionSignsOutForGood) {
    Account a = createAccount(server->port(), "wyloguj@firma.pl");
    Account b = createAccount(server->port(), "zostaje@firma.pl");
    const QString inst = QString::number(a.idInst);
    const QString id = a.client->session();
    const int before = server->scalar("SELECT COUNT(*) FROM sessions").toInt();

    EXPECT_EQ(a.client->raw("GET", "/datasnap/rest/CloseSession/", {}, std::string()).status, 401)
        << "the credential is checked first";
    const Answer closed = a.client->raw("GET", "/datasnap/rest/CloseSession/");
    EXPECT_EQ(closed.status, 200);
    EXPECT_TRUE(closed.pragma.isEmpty()) << "no session is handed out again";
    EXPECT_EQ(server->scalar("SELECT COUNT(*) FROM sessions WHERE id = ?", {id}).toInt(), 0);

    a.client->session() = id; // a client that kept the old id
    const Answer refused = a.client->get("GetRejestr", {inst});
    EXPECT_EQ(refused.status, 403);
    EXPECT_TRUE(refused.body.contains("SessionExpired"));
    EXPECT_TRUE(b.client->get("GetRejestr", {QString::number(b.idInst)}).ok()) << "other sessions stay";
    // Closing without a session, or one already gone, is answered alike and starts none.
    Client anonymous(server->port());
    EXPECT_EQ(anonymous.raw("GET", "/datasnap/rest/CloseSession").status, 200);
    anonymous.session() = id;
    EXPECT_EQ(anonymous.raw("GET", "/datasnap/rest/CloseSession/").status, 200);
    EXPECT_EQ(server->scalar("SELECT COUNT(*) FROM sessions").toInt(), before - 1);
}

INSTANTIATE_TEST_SUITE_P(Db, Sessions, testing::Values(Backend::Sqlite, Backend::Postgres), backendName);

// A flood of new sessions from one address, spread over two servers sharing the database: the
// table holds no more than the address's share, the flood gets 429 with a Polish message and no
// session, and clients elsewhere, as well as one that held its session before, carry on.
class SessionFlood : public ServerTest {
protected:
    static constexpr int kLimit = 20;
    QStringList serverArgs() const override { return {"--session-limit-address", QString::number(kLimit)}; }
};

TEST_P(SessionFlood, OneAddressGetsItsShareAndOthersStillSignInAndWork) {
    ServerProcess second(GetParam() == Backend::Postgres ? Backend::Postgres : Backend::Sqlite,
                         {"--db", server->dbUrl(), "--session-limit-address", QString::number(kLimit)});
    Account before = createAccount(server->port(), "przed@firma.pl"); // one start of 127.0.0.1
    constexpr int kThreads = 4, kEach = 50;
    std::atomic<int> created{0}, refused{0}, other{0};
    std::vector<std::thread> flood;
    for (int t = 0; t < kThreads; ++t)
        flood.emplace_back([&, t] {
            for (int i = 0; i < kEach; ++i) {
                Client c((i + t) % 2 ? second.port() : server->port());
                const Answer a = startSession(c);
                if (a.status == 200 && !a.pragma.isEmpty())
                    ++created;
                else if (a.status == 429 && a.error().startsWith("Zbyt wiele") && a.pragma.isEmpty())
                    ++refused;
                else
                    ++other;
            }
        });
    for (auto& t : flood)
        t.join();
    // A sliding minute lets a flood that spans the turn of a minute a few more.
    EXPECT_LE(created + 1, kLimit + 3);
    EXPECT_EQ(created + refused, kThreads * kEach);
    EXPECT_EQ(other, 0);
    EXPECT_LE(server->scalar(kNoSession).toInt(), kLimit + 3);

    EXPECT_TRUE(before.client->get("GetRejestr", {QString::number(before.idInst)}).ok());
    Client elsewhere(second.port());
    elsewhere.setSourceAddress("127.0.0.2");
    const QString inst = elsewhere.text("UtworzKonto", {"612U4", "inny.adres@firma.pl", "Tajne#Haslo1"});
    ASSERT_GT(inst.toInt(), 0);
    EXPECT_TRUE(elsewhere.get("GetRejestr", {inst}).ok());
    EXPECT_EQ(elsewhere.text("Logowanie", {"612U4", "inny.adres@firma.pl", "Tajne#Haslo1", ""}), "0");
}

INSTANTIATE_TEST_SUITE_P(Db, SessionFlood, testing::Values(Backend::Sqlite, Backend::Postgres), backendName);

// Behind a load balancer every client arrives from the balancer's address: the address the
// balancer appends to X-Forwarded-For is counted instead, and only when the peer is a proxy named
// in the settings; an IPv6 client counts by its /64 network.
TEST(SessionLimits, ForwardedClientsBehindATrustedProxyCountOnTheirOwn) {
    ServerProcess proxied(Backend::Sqlite,
                          {"--trusted-proxies", "10.9.9.9, 127.0.0.1", "--session-limit-address", "3"});
    ServerProcess direct(Backend::Sqlite, {"--session-limit-address", "3"});
    auto starts = [](ServerProcess& s, const std::string& forwarded, int n) {
        int ok = 0;
        for (int i = 0; i < n; ++i) {
            Client c(s.port());
            c.setExtraHeader("X-Forwarded-For", forwarded);
            ok += startSession(c).status == 200;
        }
        return ok;
    };
    struct Case {
        const char* name;
        std::string forwarded;
        int asked, started;
    };
    const QList<Case> cases{
        {"a client gets its share", "203.0.113.7", 5, 3},
        {"another client behind the same proxy", "203.0.113.8", 1, 1},
        {"an address the client wrote itself is not believed", "198.51.100.1, 203.0.113.7", 1, 0},
        {"a hop through a second trusted proxy", "203.0.113.8, 10.9.9.9", 3, 2},
        {"IPv6 by its /64", "2001:db8::1", 3, 3},
        {"the same /64", "2001:db8::ffff", 1, 0},
        {"the next /64", "2001:db8:0:1::1", 1, 1},
        {"not an address: counted as the proxy", "unknown", 4, 3},
    };
    for (const Case& c : cases)
        EXPECT_EQ(starts(proxied, c.forwarded, c.asked), c.started) << c.name;
    EXPECT_EQ(starts(direct, "203.0.113.9", 4), 3) << "without trusted proxies the header is ignored";
    EXPECT_EQ(starts(direct, "203.0.113.10", 1), 0);
}

// Everything the server writes: the data folder, the database with its journal files and the
// mails, whatever the umask it was started with, and files an earlier version left open too.
TEST(Files, WhatTheServerWritesIsReadableByItsOwnUserOnly) {
    // The server is started, and started again, with nothing masked out.
    struct Umask {
        mode_t before = ::umask(0);
        ~Umask() { ::umask(before); }
    } open;
    ServerProcess s(Backend::Sqlite);
    const QString data = s.dataDir() + "/data";
    int code = 0;
    s.terminate(&code);
    s.restart({"--mail-dir", data + "/mail", "--mail-from", "serwer@vexil.example"});

    int run = 0;
    auto written = [&] {
        Account a = createAccount(s.port(), QStringLiteral("prywatne%1@firma.pl").arg(++run));
        const Answer mail =
            a.client->get("MailMain", {"0", "1", "Kod weryfikacyjny aplikacji: 4321", "pin@firma.pl"});
        EXPECT_EQ(mail.result().last().toString(), "1");
        EXPECT_TRUE(
            waitUntil([&] { return !QDir(data + "/mail").entryList({"*.eml"}, QDir::Files).isEmpty(); }));
        QStringList files;
        QDirIterator it(data, QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot,
                        QDirIterator::Subdirectories);
        for (files << data; it.hasNext();)
            files << it.next();
        return files;
    };
    auto expectPrivate = [&](const QStringList& files) {
        for (const QString& f : files) {
            struct stat st {};
            ASSERT_EQ(::stat(QFile::encodeName(f).constData(), &st), 0) << f.toStdString();
            EXPECT_EQ(st.st_mode & 077, 0u) << f.toStdString() << " is " << std::oct << (st.st_mode & 0777);
        }
        QStringList names;
        for (const QString& f : files)
            names << QFileInfo(f).fileName();
        for (const char* expected : {"vexil.sqlite", "vexil.sqlite-wal", "vexil.sqlite-shm", "mail"})
            EXPECT_TRUE(names.contains(QLatin1String(expected))) << expected;
        EXPECT_FALSE(names.filter(".eml").isEmpty());
    };
    const QStringList files = written();
    expectPrivate(files);

    // As an earlier version left them: readable by everyone.
    s.terminate(&code);
    for (const QString& f : files)
        ::chmod(QFile::encodeName(f).constData(), QFileInfo(f).isDir() ? 0755 : 0644);
    s.restart();
    const QStringList again = written();
    expectPrivate(again);
}

// Writers under readers that never pause: SQLite alone cannot start its log over then, and the
// file kept the size the load gave it. Afterwards it is back within the limit.
TEST(Wal, ReturnsToASmallSizeAfterWritesUnderSteadyReaders) {
    ServerProcess s(Backend::Sqlite);
    Account a = createAccount(s.port(), "dziennik.wal@firma.pl");
    const QString inst = QString::number(a.idInst);
    for (int i = 1; i <= 200; ++i)
        s.exec("INSERT INTO rsr (id_inst, id_rsr, numerid, ulica) VALUES (?, ?, ?, ?)",
               {a.idInst, i, QStringLiteral("N%1").arg(i), QString(200, u'u')});
    const QString wal = s.dataDir() + "/data/vexil.sqlite-wal";
    std::atomic<bool> stop{false};
    std::atomic<qint64> largest{0};
    std::atomic<int> writes{0};
    std::vector<std::thread> load;
    for (int t = 0; t < 3; ++t) {
        load.emplace_back([&] {
            Client c(s.port());
            c.call("Logowanie", {"612U4", a.login, a.password, ""});
            while (!stop)
                c.get("GetRejestr", {inst});
        });
        load.emplace_back([&] {
            Client c(s.port());
            c.call("Logowanie", {"612U4", a.login, a.password, ""});
            while (!stop && c.get("NumNext", {inst, "2026"}).ok())
                ++writes;
        });
    }
    // Enough writes that the log would be well past the limit if nothing cut it back.
    const bool wrote = waitUntil([&] {
        largest = std::max<qint64>(largest, QFileInfo(wal).size());
        return writes >= 6000;
    });
    stop = true;
    for (auto& t : load)
        t.join();
    ASSERT_TRUE(wrote) << writes << " writes";
    constexpr qint64 kLimit = 4 << 20;
    EXPECT_TRUE(waitUntil([&] { return QFileInfo(wal).size() <= kLimit; }))
        << QFileInfo(wal).size() << " bytes after the load; at most " << largest << " during it";
    EXPECT_EQ(s.scalar("SELECT val FROM counters WHERE id_inst = ? AND code = 'NUM2026'", {a.idInst}).toInt(),
              writes.load());
}

// A step of the core schema numbered below a library's step already applied (the core numbers
// from 1, the libraries from 100) is still applied to a database that predates it.
TEST(Upgrade, ACoreStepAddedLaterReachesAnExistingDatabase) {
    ServerProcess s(Backend::Sqlite);
    s.exec("DROP TABLE session_starts");
    s.exec("DELETE FROM schema_version WHERE version = 4");
    int code = 0;
    s.terminate(&code);
    s.restart();
    EXPECT_EQ(s.scalar("SELECT COUNT(*) FROM schema_version WHERE version = 4").toInt(), 1);
    Client c(s.port());
    EXPECT_TRUE(c.get("EchoString", {"x"}).ok()) << "a new session is counted in the new table";
    EXPECT_EQ(s.scalar("SELECT COUNT(*) FROM session_starts").toInt(), 1);
}

} // namespace
