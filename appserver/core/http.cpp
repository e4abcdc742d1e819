#include "appserver/core/http.h"

#include "appserver/core/request.h"
#include "dataset/errors.h"
#include "wire/wire.h"

#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <httplib.h>

#include <arpa/inet.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace vx::server {

namespace {
constexpr char kJson[] = "application/json; charset=utf-8";
constexpr size_t kMaxBody = 64u * 1024 * 1024;

// One line, written by one write() so that the lines of parallel requests never mix.
void logLine(std::string_view verb, const QByteArray& w, int status, qint64 ms) {
    char line[256];
    const int n = std::snprintf(
        line, sizeof line, "%.*s %.*s %d %lld ms\n", int(std::min<size_t>(verb.size(), 16)), verb.data(),
        int(std::min<qsizetype>(w.size(), 160)), w.constData(), status, static_cast<long long>(ms));
    if (n > 0) (void)!::write(STDERR_FILENO, line, size_t(std::min<int>(n, sizeof line - 1)));
}

// The address rate limits count a client by: the peer, or behind a trusted proxy the nearest
// address the proxies name in X-Forwarded-For; an IPv6 client by its /64 network, the block one
// subscriber usually holds.
QString clientKey(const httplib::Request& req, const QStringList& trusted) {
    QString client = canonicalAddress(req.remote_addr);
    if (client.isEmpty()) return QString::fromStdString(req.remote_addr);
    if (trusted.contains(client) && req.has_header("X-Forwarded-For")) {
        const QString forwarded = QString::fromStdString(req.get_header_value("X-Forwarded-For"));
        const QStringList hops = forwarded.split(u',');
        for (auto it = hops.crbegin(); it != hops.crend(); ++it) {
            const QString hop = canonicalAddress(it->trimmed().toStdString());
            if (hop.isEmpty()) break; // not an address: no further hop can be believed
            client = hop;
            if (!trusted.contains(hop)) break;
        }
    }
    if (client.contains(u':')) {
        in6_addr a{};
        char out[INET6_ADDRSTRLEN] = {};
        if (inet_pton(AF_INET6, client.toLatin1().constData(), &a) == 1) {
            std::memset(a.s6_addr + 8, 0, 8);
            return QString::fromLatin1(inet_ntop(AF_INET6, &a, out, sizeof out)) + QStringLiteral("/64");
        }
    }
    return client;
}

} // namespace

struct HttpServer::Impl {
    const Config& config;
    const Registry& registry;
    store::Database& db;
    SessionStore& sessions;
    httplib::Server http;
    int port = 0;

    Impl(const Config& c, const Registry& r, store::Database& d, SessionStore& s)
        : config(c), registry(r), db(d), sessions(s) {}

    void handle(const httplib::Request& req, httplib::Response& res);
    void answer(httplib::Response& res, int status, const QByteArray& body) {
        res.status = status;
        res.set_content(body.constData(), size_t(body.size()), kJson);
    }
};

void HttpServer::Impl::handle(const httplib::Request& req, httplib::Response& res) {
    QElapsedTimer timer;
    timer.start();
    QByteArray what = QByteArrayLiteral("-");
    auto finish = [&] { logLine(req.method, what, res.status, timer.elapsed()); };

    std::optional<std::string> authorization;
    if (req.has_header("Authorization")) authorization = req.get_header_value("Authorization");
    const std::string& target = req.target.empty() ? req.path : req.target;
    const std::string pragma = req.get_header_value("Pragma");
    const RequestHead head =
        parseHead(registry, req.method, target,
                  authorization ? std::optional<std::string_view>(*authorization) : std::nullopt, pragma);
    what = head.what;
    if (head.refusal) {
        if (head.refusal->askCredential) res.set_header("WWW-Authenticate", wire::kBasicRealm);
        answer(res, head.refusal->status, head.refusal->body);
        return finish();
    }

    if (head.closeSession) {
        try {
            sessions.close(head.sessionId);
            answer(res, 200, wire::resultBody({}));
        } catch (const Error& e) {
            answer(res, 500, wire::errorBody(e.message()));
        }
        return finish();
    }

    std::optional<Session> session;
    try {
        // The session look-up and the reads of the method see one snapshot, taken once.
        std::optional<store::SharedRead> oneRead;
        if (!head.sessionId.isEmpty()) {
            oneRead.emplace(db);
            session = sessions.resume(head.sessionId);
            if (!session) {
                answer(res, 403, wire::sessionExpiredBody(QStringLiteral("Sesja wygasła lub jest nieznana")));
                return finish();
            }
        } else {
            session = sessions.create(clientKey(req, config.trustedProxies));
            if (!session) {
                answer(res, 429,
                       wire::errorBody(QStringLiteral(
                           "Zbyt wiele nowych sesji z tego adresu. Spróbuj ponownie za minutę.")));
                return finish();
            }
        }

        RequestParams input = parseParams(*head.method, head.args, req.body);
        if (input.refusal) {
            answer(res, input.refusal->status, input.refusal->body);
        } else {
            Call call{std::move(input.params), *session, sessions, db, config};
            const QJsonArray result = head.method->run(call);
            answer(res, 200, wire::resultBody(result));
        }
    } catch (const Error& e) {
        answer(res, 500, wire::errorBody(e.message()));
    } catch (const std::exception& e) {
        std::fprintf(stderr, "internal error in %s: %s\n", what.constData(), e.what());
        answer(res, 500, wire::errorBody(QStringLiteral("Wewnętrzny błąd serwera")));
    }
    // After the method: a sign-in in it changes which timeout applies.
    if (session)
        res.set_header("Pragma",
                       wire::sessionPragma(session->id, sessions.timeoutMs(*session)).toStdString());
    finish();
}

HttpServer::HttpServer(const Config& config, const Registry& registry, store::Database& db,
                       SessionStore& sessions)
    : d(std::make_unique<Impl>(config, registry, db, sessions)) {
    const int threads = config.threads;
    d->http.new_task_queue = [threads] { return new httplib::ThreadPool(size_t(threads)); };
    d->http.set_tcp_nodelay(true);
    // The library's default also sets SO_REUSEPORT, which lets a second server bind a port that is
    // already serving and silently split the clients (and their sessions) between the two.
    d->http.set_socket_options([](socket_t sock) {
        int yes = 1;
        setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, reinterpret_cast<const char*>(&yes), sizeof(yes));
    });
    d->http.set_keep_alive_timeout(2);
    d->http.set_keep_alive_max_count(1000);
    d->http.set_read_timeout(30, 0);
    d->http.set_write_timeout(30, 0);
    d->http.set_payload_max_length(kMaxBody);
    // Every request is ours. The pattern runs on the decoded path, where an encoded line break
    // in an argument must still match.
    auto h = [this](const httplib::Request& req, httplib::Response& res) { d->handle(req, res); };
    const char* any = "[\\s\\S]*";
    d->http.Get(any, h);
    d->http.Post(any, h);
    d->http.Put(any, h);
    d->http.Delete(any, h);
}

HttpServer::~HttpServer() = default;

bool HttpServer::bind() {
    const std::string host = d->config.listenHost.toStdString();
    if (d->config.listenPort == 0)
        d->port = d->http.bind_to_any_port(host);
    else
        d->port = d->http.bind_to_port(host, d->config.listenPort) ? d->config.listenPort : -1;
    if (d->port <= 0) {
        std::fprintf(stderr, "cannot listen on %s:%d\n", host.c_str(), d->config.listenPort);
        return false;
    }
    return true;
}

int HttpServer::port() const {
    return d->port;
}
void HttpServer::run() {
    d->http.listen_after_bind();
}
void HttpServer::stop() {
    d->http.stop();
}

} // namespace vx::server
