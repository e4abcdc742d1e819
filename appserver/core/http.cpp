#include "appserver/core/http.h"

#include "appserver/core/connections.h"
#include "appserver/core/request.h"
#include "appserver/core/workers.h"
#include "dataset/errors.h"
#include "wire/wire.h"

#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <httplib.h>

#include <arpa/inet.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstring>

namespace vx::server {

namespace {
constexpr char kJson[] = "application/json; charset=utf-8";
constexpr size_t kMaxBody = 64u * 1024 * 1024;

QString tooLarge() {
    return QStringLiteral("Treść żądania jest za duża (więcej niż %1 MiB)").arg(kMaxBody >> 20);
}

// One line, written by one write() so that the lines of parallel requests never mix; put
// together by hand, since printf's formatting was a noticeable share of a small request.
void logLine(std::string_view verb, const QByteArray& w, int status, qint64 ms) {
    char line[256];
    char* p = line;
    char* const end = line + sizeof line;
    const auto put = [&](std::string_view part) {
        p = std::copy_n(part.data(), std::min<size_t>(part.size(), size_t(end - p)), p);
    };
    put(verb.substr(0, 16));
    put(" ");
    put(std::string_view(w.constData(), size_t(std::min<qsizetype>(w.size(), 160))));
    put(" ");
    p = std::to_chars(p, end, status).ptr;
    put(" ");
    p = std::to_chars(p, end, static_cast<long long>(ms)).ptr;
    put(" ms\n");
    (void)!::write(STDERR_FILENO, line, size_t(p - line));
}

// The address rate limits count a client by: the peer, or behind a trusted proxy the nearest
// address the proxies name in X-Forwarded-For; an IPv6 client by its /64 network, the block one
// subscriber usually holds.
QString clientKey(const httplib::Request& req, const QStringList& trusted) {
    const QString& peer = GuardedServer::peerAddress();
    QString client = peer.isNull() ? canonicalAddress(req.remote_addr) : peer;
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
    return client == peer ? GuardedServer::peerKey() : GuardedServer::addressKey(client);
}

// The first value of a header, or nothing; looked up once, where has_header() and
// get_header_value() each search the headers again, case-insensitively.
std::optional<std::string_view> firstHeader(const httplib::Request& req, const std::string& name) {
    const auto it = req.headers.lower_bound(name);
    if (it == req.headers.end() || req.headers.key_comp()(name, it->first)) return std::nullopt;
    return it->second;
}

bool readsBody(const std::string& verb) {
    return verb == "POST" || verb == "PUT" || verb == "PATCH" || verb == "DELETE";
}
// The verbs whose body the library reads: those above, whose body reaches us through a counting
// reader, and PRI, whose body it would read whole.
bool expectsBody(const std::string& verb) {
    return readsBody(verb) || verb == "PRI";
}

// A refusal of the way a request's body is announced, decided from its head alone.
struct Framing {
    int status = 0; // 0: the body may be read
    QString message;
    bool bodyless = false; // nothing announced: an empty body, nothing to wait for
};

Framing framing(const httplib::Request& req) {
    const size_t lengths = req.get_header_value_count("Content-Length");
    const bool chunked = req.has_header("Transfer-Encoding");
    if (chunked) {
        // Only plain chunking: a coding list, or a length beside it, is how one request is
        // smuggled inside another past a proxy that reads the framing differently.
        if (QByteArray::fromStdString(req.get_header_value("Transfer-Encoding")).trimmed().toLower() !=
                "chunked" ||
            lengths > 0 || req.get_header_value_count("Transfer-Encoding") > 1)
            return {400, QStringLiteral("Nieobsługiwane kodowanie treści żądania"), false};
    } else if (lengths == 0) {
        return {0, {}, true};
    }
    if (lengths > 0) {
        const std::string first = req.get_header_value("Content-Length");
        for (size_t i = 1; i < lengths; ++i)
            if (req.get_header_value("Content-Length", i) != first)
                return {400, QStringLiteral("Niepoprawna długość treści żądania"), false};
        if (first.empty() || first.size() > 19 ||
            !std::all_of(first.begin(), first.end(), [](char ch) { return ch >= '0' && ch <= '9'; }))
            return {400, QStringLiteral("Niepoprawna długość treści żądania"), false};
        if (std::stoull(first) > kMaxBody) return {413, tooLarge(), false};
        if (first.find_first_not_of('0') == std::string::npos) return {0, {}, true};
    }
    if (req.is_multipart_form_data())
        return {415, QStringLiteral("Treść żądania musi być w formacie JSON"), false};
    return {};
}

} // namespace

struct HttpServer::Impl {
    const Config& config;
    const Registry& registry;
    store::Database& db;
    SessionStore& sessions;
    GuardedServer http;
    int port = 0;

    Impl(const Config& c, const Registry& r, store::Database& d, SessionStore& s)
        : config(c), registry(r), db(d), sessions(s), http(limits(c)) {}

    static ConnectionLimits limits(const Config& c) {
        ConnectionLimits l;
        l.readTimeoutMs = c.readTimeoutSec * 1000;
        // The framing of a chunked body (sizes, extensions, line ends) is allowed its own share
        // beside the payload, which the body's reader counts exactly.
        l.bodyBytes = kMaxBody + kMaxBody / 8;
        l.perAddress = c.connectionsPerAddress;
        l.exempt = c.trustedProxies;
        l.refusalBody = wire::errorBody(QStringLiteral("Zbyt wiele jednoczesnych połączeń z tego adresu. "
                                                       "Spróbuj ponownie za chwilę."))
                            .toStdString();
        return l;
    }

    httplib::Server::HandlerResponse beforeBody(const httplib::Request& req, httplib::Response& res);
    void readBody(const httplib::Request& req, httplib::Response& res, const httplib::ContentReader& reader);
    void handle(const httplib::Request& req, std::string_view body, httplib::Response& res);
    void answer(httplib::Response& res, int status, const QByteArray& body) {
        res.status = status;
        res.set_content(body.constData(), size_t(body.size()), kJson);
    }
    // An answer after which the connection closes: what is left of the request is not read.
    void refuse(const httplib::Request& req, httplib::Response& res, int status, const QString& message) {
        answer(res, status, wire::errorBody(message));
        res.set_header("Connection", "close");
        GuardedServer::closeAfterAnswer();
        logLine(req.method, QByteArrayLiteral("-"), status, 0);
    }
};

// Runs once the head is read and before the library reads any body: what the body's framing
// announces is refused here, and a request without a body is answered here, since the library
// would otherwise wait for a body until the client closes or the read times out.
httplib::Server::HandlerResponse HttpServer::Impl::beforeBody(const httplib::Request& req,
                                                              httplib::Response& res) {
    GuardedServer::beginBody();
    const Framing f = framing(req);
    if (!expectsBody(req.method)) {
        // The library reads no body of these: bytes sent as one would be taken for a next request.
        if (!f.bodyless) GuardedServer::closeAfterAnswer();
        return httplib::Server::HandlerResponse::Unhandled;
    }
    if (f.status) {
        refuse(req, res, f.status, f.message);
        return httplib::Server::HandlerResponse::Handled;
    }
    if (!f.bodyless && !readsBody(req.method)) {
        refuse(req, res, 405, QStringLiteral("Nieobsługiwana metoda HTTP"));
        return httplib::Server::HandlerResponse::Handled;
    }
    if (!f.bodyless) return httplib::Server::HandlerResponse::Unhandled;
    handle(req, {}, res);
    return httplib::Server::HandlerResponse::Handled;
}

// The body as it arrives, counted: refused the moment it passes the limit, whatever its framing
// (and after decompression, when the client compressed it).
void HttpServer::Impl::readBody(const httplib::Request& req, httplib::Response& res,
                                const httplib::ContentReader& reader) {
    std::string body;
    bool tooLong = false;
    if (req.has_header("Content-Length")) body.reserve(req.get_header_value<uint64_t>("Content-Length"));
    const bool complete = reader([&](const char* data, size_t n) {
        if (n > kMaxBody - body.size()) {
            tooLong = true;
            return false;
        }
        // Grown by doubling but never past the limit: the largest body costs the limit, not twice.
        if (body.size() + n > body.capacity())
            body.reserve(std::min(kMaxBody, std::max(body.size() + n, 2 * body.capacity())));
        body.append(data, n);
        return true;
    });
    if (tooLong || GuardedServer::bodyOverBudget()) {
        std::string().swap(body);
        refuse(req, res, 413, tooLarge());
    } else if (!complete) {
        refuse(req, res, 400, QStringLiteral("Niepełna lub niepoprawna treść żądania"));
    } else {
        handle(req, body, res);
    }
}

void HttpServer::Impl::handle(const httplib::Request& req, std::string_view body, httplib::Response& res) {
    QElapsedTimer timer;
    timer.start();
    QByteArray what = QByteArrayLiteral("-");
    auto finish = [&] { logLine(req.method, what, res.status, timer.elapsed()); };

    const std::string& target = req.target.empty() ? req.path : req.target;
    const RequestHead head = parseHead(registry, req.method, target, firstHeader(req, "Authorization"),
                                       firstHeader(req, "Pragma").value_or(std::string_view()));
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
        // The session look-up and the reads of the method see one snapshot, taken once; a method
        // that reads no data has the look-up alone, a statement with its own.
        std::optional<store::SharedRead> oneRead;
        if (!head.sessionId.isEmpty()) {
            if (head.method->readsData) oneRead.emplace(db);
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

        RequestParams input = parseParams(*head.method, head.args, body);
        if (input.refusal) {
            answer(res, input.refusal->status, input.refusal->body);
        } else {
            Call call{std::move(input.params),
                      *session,
                      sessions,
                      db,
                      config,
                      clientKey(req, config.trustedProxies)};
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
    d->http.new_task_queue = [threads] { return new WorkerPool(size_t(threads)); };
    d->http.set_tcp_nodelay(true);
    // The library's default also sets SO_REUSEPORT, which lets a second server bind a port that is
    // already serving and silently split the clients (and their sessions) between the two.
    d->http.set_socket_options([](socket_t sock) {
        int yes = 1;
        setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, reinterpret_cast<const char*>(&yes), sizeof(yes));
    });
    d->http.set_keep_alive_timeout(2);
    d->http.set_keep_alive_max_count(1000);
    d->http.set_payload_max_length(kMaxBody);
    d->http.set_pre_routing_handler(
        [this](const httplib::Request& req, httplib::Response& res) { return d->beforeBody(req, res); });
    // Asked before the body is sent: a refusal then spares the client sending it.
    d->http.set_expect_100_continue_handler([this](const httplib::Request& req, httplib::Response& res) {
        const Framing f = framing(req);
        if (!expectsBody(req.method) || !f.status) return 100;
        d->refuse(req, res, f.status, f.message);
        return f.status;
    });
    // Every request is ours. The pattern runs on the decoded path, where an encoded line break
    // in an argument must still match.
    const httplib::Server::Handler h = [this](const httplib::Request& req, httplib::Response& res) {
        d->handle(req, {}, res);
    };
    const httplib::Server::HandlerWithContentReader withBody =
        [this](const httplib::Request& req, httplib::Response& res, const httplib::ContentReader& reader) {
            d->readBody(req, res, reader);
        };
    const char* any = "[\\s\\S]*";
    d->http.Get(any, h);
    d->http.Post(any, withBody);
    d->http.Put(any, withBody);
    d->http.Patch(any, withBody);
    d->http.Delete(any, withBody);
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
    d->http.widenBacklog();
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
