#pragma once
// The one HTTP connection to the application server (libcurl), speaking the REST convention of
// wire/. Calls are serialised: a second caller waits until the first call has finished. The
// session id the server hands out is kept and sent back, and dropped when the server says it
// expired; a re-sign-in hook may then restore the session and the call is repeated once.
#include <QJsonArray>
#include <QString>
#include <QStringList>
#include <functional>
#include <mutex>
#include <optional>

namespace vx {

// The message of a server that cannot be reached: "Brak połączenia z serwerem" for the user,
// then on a line of its own the technical detail (address and the transport's reason) for
// whoever has to fix it.
inline const QString kBrakPolaczenia = QStringLiteral("Brak połączenia z serwerem");
QString brakPolaczenia(const QString& szczegoly);

class RestConnection {
public:
    RestConnection();
    ~RestConnection();
    RestConnection(const RestConnection&) = delete;
    RestConnection& operator=(const RestConnection&) = delete;

    // The settings are read and changed under the connection's lock: a call may run on a worker.
    void setHost(const QString& host) { set(m_host, host); }
    void setPort(int port) { set(m_port, port); }
    void setProtocol(const QString& protocol) { set(m_protocol, protocol); }
    void setCredential(const QString& user, const QString& password) {
        locked([&] {
            m_user = user;
            m_password = password;
        });
    }
    QString host() const { return get(m_host); }
    int port() const { return get(m_port); }
    QString protocol() const { return get(m_protocol); }
    void setTimeouts(int connectSeconds, int stallSeconds) {
        locked([&] {
            m_connectTimeout = connectSeconds;
            m_stallTimeout = stallSeconds;
        });
    }

    // One remote call. `urlArgs` are the inputs that travel in the URL; `body` the values sent as
    // the JSON body (POST). Answers the "result" array. Throws ProtocolError with the server's text
    // for an HTTP error or an {"error":…} answer, and Error(brakPolaczenia(…)) for a transport
    // failure.
    QJsonArray call(const QString& verb, const QString& className, const QString& method,
                    const QStringList& urlArgs, const std::optional<QJsonArray>& body = std::nullopt,
                    bool quotedName = false);

    // GET DSAdmin/GetPlatformName; Error unless the answer is a non-empty text.
    QString platformName();

    QString sessionId() const { return get(m_session); }
    void dropSession() { set(m_session, QString()); }
    // Ends the session on the server (GET /datasnap/rest/CloseSession/ with its id) and forgets
    // it. Without a session it sends nothing; a failure or refusal is ignored: the id is gone
    // either way, and the next call starts a new session.
    void closeSession();
    // Called (on the calling thread, connection still held) after the server reported the session
    // as expired; answers whether a new session was established, so the failed call is repeated.
    void setReSignIn(std::function<bool()> hook) { set(m_reSignIn, std::move(hook)); }

private:
    template <typename F> void locked(F change) {
        std::lock_guard lock(m_mutex);
        change();
    }
    template <typename T, typename V> void set(T& member, V&& value) {
        locked([&] { member = std::forward<V>(value); });
    }
    template <typename T> T get(const T& member) const {
        std::lock_guard lock(m_mutex);
        return member;
    }
    struct Answer {
        long status = 0;
        QByteArray body;
        QByteArray pragma;
    };
    Answer perform(const QString& verb, const QByteArray& path, const QByteArray* body);
    QJsonArray callOnce(const QString& verb, const QByteArray& path, const QByteArray* body, bool& expired);

    mutable std::recursive_mutex m_mutex; // the re-sign-in hook calls back in on the same thread
    QString m_host = QStringLiteral("localhost");
    int m_port = 8086;
    QString m_protocol = QStringLiteral("http");
    QString m_user, m_password;
    QString m_session;
    int m_connectTimeout = 10;
    int m_stallTimeout = 60;
    std::function<bool()> m_reSignIn;
    bool m_inReSignIn = false;
    void* m_curl = nullptr;
};

} // namespace vx
