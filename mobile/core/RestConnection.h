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

    void setHost(const QString& host);
    void setPort(int port);
    void setProtocol(const QString& protocol);
    void setCredential(const QString& user, const QString& password);
    QString host() const;
    int port() const;
    QString protocol() const;
    void setTimeouts(int connectSeconds, int stallSeconds);

    // One remote call. `urlArgs` are the inputs that travel in the URL; `body` the values sent as
    // the JSON body (POST). Answers the "result" array. Throws ProtocolError with the server's text
    // for an HTTP error or an {"error":…} answer, and Error(brakPolaczenia(…)) for a transport
    // failure.
    QJsonArray call(const QString& verb, const QString& className, const QString& method,
                    const QStringList& urlArgs, const std::optional<QJsonArray>& body = std::nullopt,
                    bool quotedName = false);

    // GET DSAdmin/GetPlatformName; Error unless the answer is a non-empty text.
    QString platformName();

    QString sessionId() const;
    void dropSession();
    // Ends the session on the server (GET /datasnap/rest/CloseSession/ with its id) and forgets
    // it. Without a session it sends nothing; a failure or refusal is ignored: the id is gone
    // either way, and the next call starts a new session.
    void closeSession();
    // Called (on the calling thread, connection still held) after the server reported the session
    // as expired; answers whether a new session was established, so the failed call is repeated.
    void setReSignIn(std::function<bool()> hook);

private:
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
