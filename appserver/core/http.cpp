#include "appserver/core/http.h"

#include "appserver/core/request.h"
#include "dataset/errors.h"
#include "wire/wire.h"

#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <httplib.h>

#include <cstdio>
#include <mutex>

namespace vx::server {

namespace {
constexpr char kJson[] = "application/json; charset=utf-8";
constexpr size_t kMaxBody = 64u * 1024 * 1024;

void logLine(const std::string& verb, const QString& what, int status, qint64 ms) {
    static std::mutex m;
    const QByteArray w = what.toUtf8();
    std::lock_guard lock(m);
    std::fprintf(stderr, "%s %s %d %lld ms\n", verb.c_str(), w.constData(), status,
                 static_cast<long long>(ms));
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
    QString what = QStringLiteral("-");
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

    try {
        std::optional<Session> session;
        if (!head.sessionId.isEmpty()) {
            session = sessions.resume(head.sessionId);
            if (!session) {
                answer(res, 403, wire::sessionExpiredBody(QStringLiteral("Sesja wygasła lub jest nieznana")));
                return finish();
            }
        } else {
            session = sessions.create();
        }
        res.set_header("Pragma", wire::sessionPragma(session->id, sessions.timeoutMs()).toStdString());

        RequestParams input = parseParams(*head.method, head.args, req.body);
        if (input.refusal) {
            answer(res, input.refusal->status, input.refusal->body);
            return finish();
        }
        QList<QJsonValue>& params = input.params;
        Call call{params, *session, sessions, db, config};
        const QJsonArray result = head.method->run(call);
        answer(res, 200, wire::resultBody(result));
    } catch (const Error& e) {
        answer(res, 500, wire::errorBody(e.message()));
    } catch (const std::exception& e) {
        std::fprintf(stderr, "internal error in %s: %s\n", what.toUtf8().constData(), e.what());
        answer(res, 500, wire::errorBody(QStringLiteral("Wewnętrzny błąd serwera")));
    }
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
