// The server against clients that lie about their bodies or hold connections open: whatever a
// request announces, it is answered at once and its body never takes more than the limit, and
// one address's connections cannot keep the workers from other addresses.
#include "appserver/tests/testkit.h"
#include "wire/wire.h"

#include <QFile>
#include <QJsonDocument>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>

using namespace vx;
using namespace vx::test;

namespace {

using Clock = std::chrono::steady_clock;

qint64 msSince(Clock::time_point t) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t).count();
}

// A connection of our own to the server, from a loopback address of the test's choosing (the
// server tells clients apart by address).
class RawConnection {
public:
    RawConnection(int port, const char* from = "127.0.0.1") {
        m_fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        inet_pton(AF_INET, from, &a.sin_addr);
        if (::bind(m_fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) throw std::runtime_error("bind");
        a.sin_port = htons(uint16_t(port));
        inet_pton(AF_INET, "127.0.0.1", &a.sin_addr);
        if (::connect(m_fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0)
            throw std::runtime_error("connect");
        timeval t{10, 0};
        setsockopt(m_fd, SOL_SOCKET, SO_SNDTIMEO, &t, sizeof t);
    }
    ~RawConnection() { ::close(m_fd); }
    RawConnection(const RawConnection&) = delete;
    RawConnection& operator=(const RawConnection&) = delete;

    bool send(std::string_view data) {
        while (!data.empty()) {
            const ssize_t n = ::send(m_fd, data.data(), data.size(), MSG_NOSIGNAL);
            if (n <= 0) return false;
            data.remove_prefix(size_t(n));
        }
        return true;
    }
    bool readable(int timeoutMs = 0) const {
        pollfd p{m_fd, POLLIN, 0};
        return ::poll(&p, 1, timeoutMs) > 0;
    }
    // What arrives until the server closes the connection or the time is up; `closed` tells which.
    std::string read(int timeoutMs, bool* closed = nullptr) {
        std::string out;
        const auto until = Clock::now() + std::chrono::milliseconds(timeoutMs);
        if (closed) *closed = false;
        char buf[4096];
        while (Clock::now() < until) {
            if (!readable(int(std::max<qint64>(1, -msSince(until))))) continue;
            const ssize_t n = ::recv(m_fd, buf, sizeof buf, 0);
            if (n <= 0) {
                if (closed) *closed = true;
                break;
            }
            out.append(buf, size_t(n));
        }
        return out;
    }

    // One whole answer (its head and the body its length announces), or what came until the
    // connection closed or the time was up.
    std::string readAnswer(int timeoutMs) {
        std::string out;
        const auto until = Clock::now() + std::chrono::milliseconds(timeoutMs);
        char buf[4096];
        while (Clock::now() < until && readable(int(std::max<qint64>(1, -msSince(until))))) {
            const ssize_t n = ::recv(m_fd, buf, sizeof buf, 0);
            if (n <= 0) break;
            out.append(buf, size_t(n));
            const size_t end = out.find("\r\n\r\n");
            const size_t length = out.find("Content-Length: ");
            if (end != std::string::npos && length < end &&
                out.size() >= end + 4 + std::stoul(out.substr(length + 16)))
                break;
        }
        return out;
    }
    int fd() const { return m_fd; }

private:
    int m_fd = -1;
};

void waitForAny(const std::vector<std::unique_ptr<RawConnection>>& conns, int timeoutMs) {
    std::vector<pollfd> p;
    for (const auto& c : conns)
        p.push_back({c->fd(), POLLIN, 0});
    ::poll(p.data(), p.size(), timeoutMs);
}

std::string requestHead(const std::string& verb, const QString& method, const std::string& headers) {
    return verb + " " + wire::buildPath(wire::kServerClass, method, {}, verb != "GET").toStdString() +
           " HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: " + wire::basicAuthorization().toStdString() +
           "\r\n" + headers + (headers.empty() ? "" : "\r\n") + "\r\n";
}

int statusOf(const std::string& answer) {
    return answer.rfind("HTTP/1.1 ", 0) == 0 ? std::atoi(answer.c_str() + 9) : 0;
}

// A field of /proc/PID/status in kB (VmRSS: resident now, VmHWM: the highest it has been).
qint64 memoryKb(qint64 pid, const char* field) {
    QFile f(QStringLiteral("/proc/%1/status").arg(pid));
    if (!f.open(QIODevice::ReadOnly)) return -1;
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith(field))
            return line.mid(qstrlen(field) + 1).trimmed().split(' ').first().toLongLong();
    return -1;
}

// Each announcement is answered within a second with only the head sent: the refusals with
// their JSON error and the connection closed, a POST that announces nothing as one with an
// empty body.
TEST(Bodies, AnnouncedFramingIsAnsweredBeforeAnyBodyIsRead) {
    ServerProcess server;
    struct Case {
        const char* name;
        std::string headers;
        int status;
        std::string verb = "POST";
    };
    const Case cases[] = {
        {"a length over the limit", "Content-Length: 1099511627776", 413},
        {"a negative length", "Content-Length: -1", 400},
        {"a length that is no number", "Content-Length: 12abc", 400},
        {"two different lengths", "Content-Length: 5\r\nContent-Length: 6", 400},
        {"a list of codings", "Transfer-Encoding: gzip, chunked", 400},
        {"chunks beside a length", "Transfer-Encoding: chunked\r\nContent-Length: 5", 400},
        {"a length over the limit, asking to continue", "Content-Length: 99999999999\r\nExpect: 100-continue",
         413},
        {"a form instead of JSON", "Content-Type: multipart/form-data; boundary=x\r\nContent-Length: 10",
         415},
        {"no body announced", "Connection: close", 200},
        {"chunks of a verb that takes no body here", "Transfer-Encoding: chunked", 405, "PRI"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RawConnection conn(server.port());
        const auto start = Clock::now();
        ASSERT_TRUE(conn.send(requestHead(c.verb, "EchoString", c.headers)));
        bool closed = false;
        const std::string answer = conn.read(3000, &closed);
        EXPECT_LT(msSince(start), 1000);
        EXPECT_TRUE(closed) << "the connection stays open";
        EXPECT_EQ(statusOf(answer), c.status) << answer;
        const std::string body = answer.substr(std::min(answer.size(), answer.find("\r\n\r\n") + 4));
        const QJsonObject json = QJsonDocument::fromJson(QByteArray::fromStdString(body)).object();
        if (c.status == 200)
            EXPECT_EQ(json.value("result").toArray(), QJsonArray{QString()}) << body;
        else
            EXPECT_FALSE(json.value("error").toString().isEmpty()) << body;
    }
}

// A client that asks to continue sends its body only once told to: the interim answer goes out
// at once rather than with the final one, and on a kept connection each answer goes out before
// the server waits for the next request.
TEST(Bodies, AClientAskingToContinueIsToldBeforeItSendsTheBody) {
    ServerProcess server;
    RawConnection conn(server.port());
    const std::string body = wire::bodyOf(QJsonArray{QStringLiteral("ab")}).toStdString();
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        ASSERT_TRUE(conn.send(requestHead("POST", "EchoString",
                                          "Content-Type: text/plain;charset=UTF-8\r\nContent-Length: " +
                                              std::to_string(body.size()) + "\r\nExpect: 100-continue")));
        ASSERT_TRUE(conn.readable(3000)) << "no interim answer";
        char interim[64] = {};
        ASSERT_GT(::recv(conn.fd(), interim, sizeof interim - 1, 0), 0);
        EXPECT_EQ(std::string(interim).rfind("HTTP/1.1 100 ", 0), 0u) << interim;
        ASSERT_TRUE(conn.send(body));
        const std::string answer = conn.readAnswer(10000);
        EXPECT_EQ(statusOf(answer), 200) << answer;
        EXPECT_NE(answer.find("\"ab\""), std::string::npos) << answer;
    }
}

// A chunked change set is counted as it arrives: past the limit it is refused before the client
// has sent much more, nothing of it is stored, and the server's memory never held more than
// about the limit. Below the limit chunks work as any body.
TEST(Bodies, ChunkedBodyOverTheLimitIsRefusedWhileReadAndNothingIsStored) {
    ServerProcess server;
    Account a = createAccount(server.port(), "chunki@firma.pl");
    const std::string chunked = requestHead(
        "POST", "ApplyChangesPolaPIC",
        "Transfer-Encoding: chunked\r\nContent-Type: text/plain;charset=UTF-8\r\nPragma: dssession=" +
            a.client->session().toStdString());
    {
        RawConnection conn(server.port());
        const std::string body = wire::bodyOf(QJsonArray{QStringLiteral("ab")}).toStdString();
        ASSERT_TRUE(
            conn.send(requestHead("POST", "EchoString", "Transfer-Encoding: chunked\r\nConnection: close")));
        for (char ch : body)
            ASSERT_TRUE(conn.send("1\r\n" + std::string(1, ch) + "\r\n"));
        ASSERT_TRUE(conn.send("0\r\n\r\n"));
        const std::string answer = conn.read(5000);
        EXPECT_EQ(statusOf(answer), 200) << answer;
        EXPECT_NE(answer.find("\"ab\""), std::string::npos) << answer;
    }

    const QString before = server.fingerprint();
    const qint64 rssBefore = memoryKb(server.pid(), "VmRSS:");
    RawConnection conn(server.port());
    ASSERT_TRUE(conn.send(chunked));
    const std::string chunk = "40000\r\n" + std::string(0x40000, 'A') + "\r\n"; // 256 KiB each
    ASSERT_TRUE(conn.send("40000\r\n[\"" + std::string(0x40000 - 2, 'A') + "\r\n"));
    qint64 sent = 0;
    constexpr qint64 kJunk = 512ll << 20;
    while (sent < kJunk && !conn.readable() && conn.send(chunk))
        sent += 0x40000;
    const std::string answer = conn.read(5000);
    EXPECT_EQ(statusOf(answer), 413) << answer.substr(0, 300);
    EXPECT_NE(answer.find("za duża"), std::string::npos);
    EXPECT_LT(sent, 128ll << 20) << "the server read on past the limit";
    const qint64 peak = memoryKb(server.pid(), "VmHWM:");
    EXPECT_LT(peak - rssBefore, 160 * 1024) << "peak " << peak << " kB, before " << rssBefore << " kB";
    EXPECT_EQ(server.fingerprint(), before);
    EXPECT_TRUE(a.client->get("GetRejestr", {QString::number(a.idInst)}).ok());
}

// 64 connections of one address that send a head a byte at a time: beyond the address's share
// they are refused at once, the rest end at the read timeout however they trickle, and a client
// of another address is served meanwhile as fast as before.
TEST(SlowClients, ConnectionsOfOneAddressDoNotDelayAnother) {
    constexpr int kReadTimeoutSec = 3;
    ServerProcess server(Backend::Sqlite, {"--read-timeout", QString::number(kReadTimeoutSec)});
    Client other(server.port());
    other.setSourceAddress("127.0.0.3");
    auto medianMs = [&] {
        std::vector<qint64> ms;
        for (int i = 0; i < 7; ++i) {
            const auto t = Clock::now();
            EXPECT_TRUE(other.get("EchoString", {"x"}).ok());
            ms.push_back(msSince(t));
        }
        std::sort(ms.begin(), ms.end());
        return ms[ms.size() / 2];
    };
    const qint64 baseline = medianMs();

    constexpr int kSlow = 64;
    std::vector<std::unique_ptr<RawConnection>> slow;
    const auto opened = Clock::now();
    for (int i = 0; i < kSlow; ++i) {
        slow.push_back(std::make_unique<RawConnection>(server.port(), "127.0.0.2"));
        slow.back()->send("POST /datasnap/rest/TServerMethods1/%22EchoString%22/ HTTP/1.1\r\n");
    }
    std::vector<int> state(kSlow, 0); // 0 open, 429 refused, -1 closed without an answer
    auto trickle = [&] {
        for (int i = 0; i < kSlow; ++i) {
            if (state[i] != 0) continue;
            if (slow[i]->readable()) {
                const std::string answer = slow[i]->readAnswer(1000);
                state[i] = answer.empty() ? -1 : statusOf(answer);
            } else {
                slow[i]->send("X");
            }
        }
    };
    const auto refusedOnes = [&] { return int(std::count(state.begin(), state.end(), 429)); };
    for (auto until = Clock::now() + std::chrono::seconds(2);
         Clock::now() < until && refusedOnes() < kSlow / 2;)
        trickle();
    const int refused = refusedOnes();
    EXPECT_GE(refused, kSlow / 2) << "connections over the address's share are not refused at once";
    EXPECT_LT(refused, kSlow) << "the address got no connection at all";

    const qint64 during = medianMs();
    EXPECT_LT(during - baseline, 100) << "baseline " << baseline << " ms, during " << during << " ms";
    EXPECT_LT(msSince(opened), kReadTimeoutSec * 1000) << "the machine was too slow to tell";

    // The held ones end at the read timeout although they keep sending.
    const auto stillOpen = [&] { return int(std::count(state.begin(), state.end(), 0)); };
    for (auto until = opened + std::chrono::seconds(kReadTimeoutSec + 5);
         Clock::now() < until && stillOpen() > 0;) {
        trickle();
        waitForAny(slow, 50); // the pace of the trickle, cut short by an answer
    }
    EXPECT_EQ(stillOpen(), 0);
    EXPECT_GE(msSince(opened), kReadTimeoutSec * 1000 - 500);
    EXPECT_TRUE(other.get("EchoString", {"x"}).ok());
}

// The cap counts open connections exactly, per address; a proxy named in trusted-proxies carries
// many clients and is not capped.
TEST(SlowClients, TheCapCountsOpenConnectionsOfEachAddressButNotOfTrustedProxies) {
    ServerProcess server(Backend::Sqlite,
                         {"--connections-per-address", "2", "--trusted-proxies", "127.0.0.2"});
    for (const char* from : {"127.0.0.2", "127.0.0.4"}) {
        SCOPED_TRACE(from);
        const bool proxy = std::string(from) == "127.0.0.2";
        std::vector<std::unique_ptr<RawConnection>> conns;
        const std::string head = requestHead("GET", "EchoString", "Connection: close");
        for (int i = 0; i < 5; ++i) {
            conns.push_back(std::make_unique<RawConnection>(server.port(), from));
            // Everything but the last line end: the request stays open until it is sent.
            ASSERT_TRUE(conns.back()->send(head.substr(0, head.size() - 2)));
        }
        // The refused ones are answered without a request; then the others complete theirs.
        std::vector<int> statuses;
        for (auto& c : conns)
            statuses.push_back(statusOf(c->readAnswer(300)));
        for (size_t i = 0; i < conns.size(); ++i) {
            if (statuses[i]) continue;
            conns[i]->send("\r\n");
            statuses[i] = statusOf(conns[i]->readAnswer(5000));
        }
        const int served = int(std::count(statuses.begin(), statuses.end(), 200));
        EXPECT_EQ(served, proxy ? 5 : 2);
        EXPECT_EQ(std::count(statuses.begin(), statuses.end(), 429), 5 - served);
    }
}

} // namespace
