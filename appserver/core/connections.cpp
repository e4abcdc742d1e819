#include "appserver/core/connections.h"

#include "appserver/core/config.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

namespace vx::server {

namespace {

using Clock = std::chrono::steady_clock;

// What the stream and the request handlers of one connection share; a worker thread serves one
// connection at a time.
struct ConnectionState {
    bool inHead = true;
    Clock::time_point headDeadline;
    size_t budget = 0; // bytes the current part of the request may still take
    bool overBudget = false;
    bool closeAfterAnswer = false;
};

thread_local ConnectionState* tCurrent = nullptr;
thread_local size_t tBodyBudget = 0;
// The peer of the connection served on this thread, as canonicalAddress() and addressKey() give
// it: worked out once per connection rather than by every request that counts its client.
struct Peer {
    QString address, key;
};
thread_local Peer tPeer;

int msUntil(Clock::time_point t) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(t - Clock::now()).count();
    return int(std::clamp<long long>(left, 0, 1 << 30));
}

bool waitFor(int fd, short events, int timeoutMs) {
    pollfd p{fd, events, 0};
    for (;;) {
        const int n = ::poll(&p, 1, timeoutMs);
        if (n > 0) return (p.revents & (events | POLLHUP | POLLERR)) != 0;
        if (n == 0 || errno != EINTR) return false;
    }
}

// An IPv4 address as dotted decimal, written without printf: every connection formats two
// addresses, and inet_ntop's formatting cost more than the rest of a small request's routing.
void formatV4(const unsigned char* b, std::string& out) {
    out.clear();
    for (int i = 0; i < 4; ++i) {
        const unsigned v = b[i];
        if (i) out += '.';
        if (v >= 100) out += char('0' + v / 100);
        if (v >= 10) out += char('0' + v / 10 % 10);
        out += char('0' + v % 10);
    }
}

// The peer's address as the library reports it (`ip`, `port`) and in its canonical form (an
// IPv4-mapped IPv6 address as plain IPv4), which is what canonicalAddress() makes of `ip`.
void addressOf(const sockaddr_storage& a, std::string& ip, int& port, std::string* canonical = nullptr) {
    char text[INET6_ADDRSTRLEN] = {};
    if (a.ss_family == AF_INET) {
        const auto& v4 = reinterpret_cast<const sockaddr_in&>(a);
        formatV4(reinterpret_cast<const unsigned char*>(&v4.sin_addr), ip);
        port = ntohs(v4.sin_port);
        if (canonical) *canonical = ip;
    } else if (a.ss_family == AF_INET6) {
        const auto& v6 = reinterpret_cast<const sockaddr_in6&>(a);
        ip = inet_ntop(AF_INET6, &v6.sin6_addr, text, sizeof text) ? text : "";
        port = ntohs(v6.sin6_port);
        if (canonical) {
            if (IN6_IS_ADDR_V4MAPPED(&v6.sin6_addr))
                formatV4(v6.sin6_addr.s6_addr + 12, *canonical);
            else
                *canonical = ip;
        }
    } else {
        ip.clear();
        port = 0;
        if (canonical) canonical->clear();
    }
}

// The socket as the library's stream, read through a buffer (the library reads the head byte by
// byte) and counted: the head against its size and deadline, the body against its budget. Reads
// and writes try the socket first and wait for it only when it has nothing or no room, and the
// addresses are asked once per connection, not per request: system calls are most of a small
// request's cost.
class GuardedStream final : public httplib::Stream {
public:
    GuardedStream(int fd, ConnectionState& state, const ConnectionLimits& limits)
        : m_fd(fd), m_state(state), m_limits(limits) {
        sockaddr_storage a{};
        socklen_t len = sizeof a;
        if (::getpeername(m_fd, reinterpret_cast<sockaddr*>(&a), &len) != 0) a.ss_family = AF_UNSPEC;
        addressOf(a, m_remoteIp, m_remotePort, &m_canonical);
        len = sizeof a;
        if (::getsockname(m_fd, reinterpret_cast<sockaddr*>(&a), &len) != 0) a.ss_family = AF_UNSPEC;
        addressOf(a, m_localIp, m_localPort);
    }

    bool is_readable() const override {
        return m_pos < m_len || (flush() && waitFor(m_fd, POLLIN, readWaitMs()));
    }
    bool is_writable() const override { return waitFor(m_fd, POLLOUT, m_limits.writeTimeoutMs); }

    ssize_t read(char* ptr, size_t size) override {
        // The library reads a request's head one byte per call.
        if (size == 1 && m_pos < m_len && m_state.budget > 0) {
            *ptr = m_buf[m_pos++];
            --m_state.budget;
            return 1;
        }
        return readSome(ptr, size);
    }

    // The library writes an answer's head and its body separately; held back and sent together
    // once the request is done (or before the next wait for the client), a small answer is one
    // send and one segment instead of two.
    ssize_t write(const char* ptr, size_t size) override {
        if (m_out.size() + size > kHeldBytes) {
            if (!flush()) return -1;
            if (size > kHeldBytes) return send(ptr, size);
        }
        m_out.append(ptr, size);
        return ssize_t(size);
    }

    // Sends what write() holds back; false when the connection failed.
    bool flush() const {
        for (size_t done = 0; done < m_out.size();) {
            const ssize_t n = send(m_out.data() + done, m_out.size() - done);
            if (n < 0) {
                m_out.clear();
                return false;
            }
            done += size_t(n);
        }
        m_out.clear();
        return true;
    }

    void get_remote_ip_and_port(std::string& ip, int& port) const override {
        ip = m_remoteIp;
        port = m_remotePort;
    }
    void get_local_ip_and_port(std::string& ip, int& port) const override {
        ip = m_localIp;
        port = m_localPort;
    }
    socket_t socket() const override { return m_fd; }

    // Bytes of a next request already read from the socket.
    bool buffered() const { return m_pos < m_len; }
    // The peer's address in canonical form; empty when it is not an IP address.
    const std::string& canonicalPeer() const { return m_canonical; }

private:
    // Every other read: the buffer refilled when empty, the budget applied.
    [[gnu::noinline]] ssize_t readSome(char* ptr, size_t size) {
        if (size == 0) return 0;
        if (m_state.budget == 0) {
            m_state.overBudget = true;
            return -1;
        }
        if (m_pos == m_len) {
            const ssize_t n = fill();
            if (n <= 0) return n;
        }
        const size_t n = std::min({size, m_len - m_pos, m_state.budget});
        std::memcpy(ptr, m_buf + m_pos, n);
        m_pos += n;
        m_state.budget -= n;
        return ssize_t(n);
    }
    ssize_t send(const char* ptr, size_t size) const {
        for (;;) {
            const ssize_t n = ::send(m_fd, ptr, size, MSG_NOSIGNAL | MSG_DONTWAIT);
            if (n >= 0) return n;
            if (errno == EINTR) continue;
            if ((errno != EAGAIN && errno != EWOULDBLOCK) || !is_writable()) return -1;
        }
    }
    ssize_t fill() {
        // What is held back may be what the client waits for before it sends more (an interim
        // "100 Continue").
        if (!flush()) return -1;
        for (;;) {
            // The head has one deadline for all of it, so a client cannot hold a worker by
            // trickling it; checked whenever the buffer runs dry, which a trickle makes it do.
            if (m_state.inHead && Clock::now() >= m_state.headDeadline) return -1;
            const ssize_t n = ::recv(m_fd, m_buf, sizeof m_buf, MSG_DONTWAIT);
            if (n > 0) {
                m_pos = 0;
                m_len = size_t(n);
                return n;
            }
            if (n == 0) return 0;
            if (errno == EINTR) continue;
            if ((errno != EAGAIN && errno != EWOULDBLOCK) || !waitFor(m_fd, POLLIN, readWaitMs())) return -1;
        }
    }
    // A body read waits for its next bytes at most the read timeout.
    int readWaitMs() const { return m_state.inHead ? msUntil(m_state.headDeadline) : m_limits.readTimeoutMs; }

    int m_fd;
    ConnectionState& m_state;
    const ConnectionLimits& m_limits;
    static constexpr size_t kHeldBytes = 16 * 1024;
    mutable std::string m_out; // written but not yet sent
    char m_buf[16 * 1024];
    size_t m_pos = 0, m_len = 0;
    std::string m_remoteIp, m_localIp, m_canonical;
    int m_remotePort = 0, m_localPort = 0;
};

// Closes connections whose answer was sent while the client may still be sending: our side is
// ended at once (the answer goes out, then the end), and what the client sends meanwhile is read
// and dropped for a moment before the socket is closed, since closing with unread bytes resets
// the connection and can destroy the answer before the client has read it. One thread does this
// for all such connections, so a refused client holds no worker while it is being closed.
class Closer {
public:
    static Closer& instance() {
        static Closer* c = new Closer; // lives as long as the process: detached thread
        return *c;
    }
    void close(int fd) {
        ::shutdown(fd, SHUT_WR);
        {
            std::lock_guard lock(m_mutex);
            if (m_fds.size() >= kMaxLingering) {
                ::close(fd);
                return;
            }
            m_fds.push_back({fd, Clock::now() + std::chrono::milliseconds(200), 0});
        }
        char one = 1;
        (void)!::write(m_wake[1], &one, 1);
    }

private:
    static constexpr size_t kMaxLingering = 4096;
    struct Entry {
        int fd;
        Clock::time_point until;
        size_t dropped;
    };
    Closer() {
        if (::pipe(m_wake) != 0) m_wake[0] = m_wake[1] = -1;
        std::thread([this] { run(); }).detach();
    }
    void run() {
        char sink[16 * 1024];
        for (;;) {
            std::vector<pollfd> p{{m_wake[0], POLLIN, 0}};
            {
                std::lock_guard lock(m_mutex);
                for (const Entry& e : m_fds)
                    p.push_back({e.fd, POLLIN, 0});
            }
            ::poll(p.data(), p.size(), p.size() > 1 ? 50 : -1);
            if (p[0].revents & POLLIN) (void)!::read(m_wake[0], sink, sizeof sink);
            std::lock_guard lock(m_mutex);
            const auto now = Clock::now();
            for (size_t i = 1; i < p.size(); ++i) {
                auto it =
                    std::find_if(m_fds.begin(), m_fds.end(), [&](const Entry& e) { return e.fd == p[i].fd; });
                if (it == m_fds.end()) continue;
                bool done = now >= it->until;
                if (!done && p[i].revents) {
                    const ssize_t n = ::recv(it->fd, sink, sizeof sink, MSG_DONTWAIT);
                    done = n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR) ||
                           (it->dropped += size_t(std::max<ssize_t>(n, 0))) >= (1u << 20);
                }
                if (done) {
                    ::close(it->fd);
                    m_fds.erase(it);
                }
            }
        }
    }
    int m_wake[2] = {-1, -1};
    std::mutex m_mutex;
    std::vector<Entry> m_fds;
};

void lingeringClose(int fd) {
    Closer::instance().close(fd);
}

std::string refusalResponse(const std::string& body) {
    return "HTTP/1.1 429 Too Many Requests\r\nContent-Type: application/json; charset=utf-8\r\n"
           "Connection: close\r\nRetry-After: 1\r\nContent-Length: " +
           std::to_string(body.size()) + "\r\n\r\n" + body;
}

} // namespace

GuardedServer::GuardedServer(ConnectionLimits limits)
    : m_limits(std::move(limits)), m_refusal(refusalResponse(m_limits.refusalBody)) {}

void GuardedServer::widenBacklog() {
    if (svr_sock_ != INVALID_SOCKET) ::listen(svr_sock_, SOMAXCONN);
}

void GuardedServer::beginBody() {
    if (!tCurrent) return;
    tCurrent->inHead = false;
    tCurrent->budget = tBodyBudget;
}

bool GuardedServer::bodyOverBudget() {
    return tCurrent && tCurrent->overBudget;
}

void GuardedServer::closeAfterAnswer() {
    if (tCurrent) tCurrent->closeAfterAnswer = true;
}

const QString& GuardedServer::peerAddress() {
    return tPeer.address;
}

const QString& GuardedServer::peerKey() {
    return tPeer.key;
}

QString GuardedServer::addressKey(const QString& canonical) {
    if (!canonical.contains(u':')) return canonical;
    in6_addr a{};
    char out[INET6_ADDRSTRLEN] = {};
    if (inet_pton(AF_INET6, canonical.toLatin1().constData(), &a) != 1) return canonical;
    std::memset(a.s6_addr + 8, 0, 8);
    return QString::fromLatin1(inet_ntop(AF_INET6, &a, out, sizeof out)) + QStringLiteral("/64");
}

// A client that closes after each answer opens its next connection while the server may not
// yet have finished with the last one, so at the cap a connection waits a moment for a place.
bool GuardedServer::admit(const QString& key) {
    if (key.isNull()) return true;
    std::unique_lock lock(m_mutex);
    const bool placed = m_freed.wait_for(lock, std::chrono::milliseconds(20), [&] {
        auto it = m_open.find(key);
        return it == m_open.end() || it->second < m_limits.perAddress;
    });
    if (placed) ++m_open[key];
    return placed;
}

void GuardedServer::release(const QString& key) {
    if (key.isNull()) return;
    {
        std::lock_guard lock(m_mutex);
        if (auto it = m_open.find(key); it != m_open.end() && --it->second <= 0) m_open.erase(it);
    }
    m_freed.notify_all();
}

bool GuardedServer::process_and_close_socket(socket_t sock) {
    ConnectionState state;
    GuardedStream stream(sock, state, m_limits);
    const std::string& canonicalPeer = stream.canonicalPeer();
    const QString canonical = canonicalPeer.empty() ? QString() : QString::fromLatin1(canonicalPeer);
    tPeer = {canonical, addressKey(canonical)};
    // A proxy in front carries many clients; it is left to cap them.
    const QString key =
        m_limits.perAddress <= 0 || m_limits.exempt.contains(canonical) ? QString() : tPeer.key;
    if (!admit(key)) {
        // Answered at once and without reading the request: a client holding its share of
        // connections open gets no more of the workers.
        (void)!::send(sock, m_refusal.data(), m_refusal.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        tPeer = {};
        lingeringClose(sock);
        return false;
    }
    tCurrent = &state;
    tBodyBudget = m_limits.bodyBytes;
    bool ok = false;
    for (size_t left = keep_alive_max_count_; left > 0 && svr_sock_ != INVALID_SOCKET; --left) {
        // An idle keep-alive connection is given up after the keep-alive timeout; the wait is cut
        // into short slices so that a stopping server is noticed.
        if (!stream.buffered()) {
            const auto idleUntil = Clock::now() + std::chrono::seconds(keep_alive_timeout_sec_);
            bool readable = false;
            while (!readable && svr_sock_ != INVALID_SOCKET && Clock::now() < idleUntil)
                readable = waitFor(sock, POLLIN, std::min(100, msUntil(idleUntil)));
            if (!readable) break;
        }
        state = ConnectionState{};
        state.headDeadline = Clock::now() + std::chrono::milliseconds(m_limits.readTimeoutMs);
        state.budget = m_limits.headBytes;
        bool closed = false;
        ok = process_request(stream, left == 1, closed, nullptr);
        if (!stream.flush()) ok = false;
        if (!ok || closed || state.closeAfterAnswer) break;
    }
    tCurrent = nullptr;
    tPeer = {};
    release(key);
    if (state.closeAfterAnswer)
        lingeringClose(sock);
    else {
        ::shutdown(sock, SHUT_RDWR);
        ::close(sock);
    }
    return ok;
}

} // namespace vx::server
