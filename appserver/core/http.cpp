#include "http.h"

#include "errors.h"
#include "wire.h"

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
    std::fprintf(stderr, "%s %s %d %lld ms\n", verb.c_str(), w.constData(), status, static_cast<long long>(ms));
}

bool credentialMatches(const std::string& header) {
    const QByteArray expected = wire::basicAuthorization();
    return QByteArray::fromStdString(header).trimmed() == expected;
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

    if (!req.has_header("Authorization")) {
        res.set_header("WWW-Authenticate", wire::kBasicRealm);
        answer(res, 401, wire::errorBody(QStringLiteral("Wymagane uwierzytelnienie")));
        return finish();
    }
    if (!credentialMatches(req.get_header_value("Authorization"))) {
        answer(res, 403, wire::errorBody(QStringLiteral("Niepoprawne dane uwierzytelniające")));
        return finish();
    }
    const std::string& target = req.target.empty() ? req.path : req.target;
    const auto path = wire::parsePath(QByteArrayView(target.data(), qsizetype(target.size())));
    if (!path) {
        const bool ours = target.rfind(wire::kRestPrefix, 0) == 0;
        answer(res, ours ? 400 : 404, wire::errorBody(ours ? QStringLiteral("Niepoprawna ścieżka żądania")
                                                           : QStringLiteral("Nie znaleziono zasobu")));
        return finish();
    }
    const QString name = wire::effectiveMethod(QString::fromStdString(req.method), *path);
    what = path->className + u'.' + name;
    const Method* method = registry.find(path->className, name);
    if (!method) {
        answer(res, 404, wire::errorBody(QStringLiteral("Nieznana metoda %1.%2").arg(path->className, name)));
        return finish();
    }

    try {
        std::optional<Session> session;
        const QString sid = wire::sessionIdFromPragma(req.get_header_value("Pragma"));
        if (!sid.isEmpty()) {
            session = sessions.resume(sid);
            if (!session) {
                answer(res, 403, wire::sessionExpiredBody(QStringLiteral("Sesja wygasła lub jest nieznana")));
                return finish();
            }
        } else {
            session = sessions.create();
        }
        res.set_header("Pragma", wire::sessionPragma(session->id, sessions.timeoutMs()).toStdString());

        QList<QJsonValue> params;
        for (const QString& a : path->args) params << QJsonValue(a);
        if (!req.body.empty()) {
            const auto body = wire::parseBody(QByteArray::fromStdString(req.body));
            if (!body) {
                answer(res, 400, wire::errorBody(QStringLiteral("Treść żądania nie jest poprawnym JSON")));
                return finish();
            }
            for (const QJsonValue& v : *body) params << v;
        }
        if (params.size() > method->inputs) {
            answer(res, 500, wire::errorBody(QStringLiteral("Metoda %1 przyjmuje %2 parametrów, podano %3")
                                                 .arg(name).arg(method->inputs).arg(params.size())));
            return finish();
        }
        while (params.size() < method->inputs) params << QJsonValue(QString());

        Call call{params, *session, sessions, db, config};
        const QJsonArray result = method->run(call);
        answer(res, 200, wire::resultBody(result));
    } catch (const Error& e) {
        answer(res, 500, wire::errorBody(e.message()));
    } catch (const std::exception& e) {
        std::fprintf(stderr, "internal error in %s: %s\n", what.toUtf8().constData(), e.what());
        answer(res, 500, wire::errorBody(QStringLiteral("Wewnętrzny błąd serwera")));
    }
    finish();
}

HttpServer::HttpServer(const Config& config, const Registry& registry, store::Database& db, SessionStore& sessions)
    : d(std::make_unique<Impl>(config, registry, db, sessions)) {
    const int threads = config.threads;
    d->http.new_task_queue = [threads] { return new httplib::ThreadPool(size_t(threads)); };
    d->http.set_tcp_nodelay(true);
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
    if (d->config.listenPort == 0) d->port = d->http.bind_to_any_port(host);
    else d->port = d->http.bind_to_port(host, d->config.listenPort) ? d->config.listenPort : -1;
    if (d->port <= 0) {
        std::fprintf(stderr, "cannot listen on %s:%d\n", host.c_str(), d->config.listenPort);
        return false;
    }
    return true;
}

int HttpServer::port() const { return d->port; }
void HttpServer::run() { d->http.listen_after_bind(); }
void HttpServer::stop() { d->http.stop(); }

} // namespace vx::server
