#include "mobile/core/RestConnection.h"

#include "dataset/errors.h"
#include "wire/wire.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <curl/curl.h>

namespace vx {

namespace {
// A function-local static of this type in the constructor runs curl_global_init once, when the
// first connection is built, before any curl_easy_init.
struct CurlGlobal {
    CurlGlobal() { curl_global_init(CURL_GLOBAL_DEFAULT); }
};

// Appends each chunk libcurl delivers to the QByteArray passed as user data. Returning the full
// byte count tells libcurl the chunk was consumed; any other value would abort the transfer.
size_t onBody(char* data, size_t size, size_t n, void* user) {
    static_cast<QByteArray*>(user)->append(data, qsizetype(size * n));
    return size * n;
}

size_t onHeader(char* data, size_t size, size_t n, void* user) {
    const QByteArray line = QByteArray(data, qsizetype(size * n)).trimmed();
    if (line.size() > 7 && line.left(7).compare("pragma:", Qt::CaseInsensitive) == 0)
        *static_cast<QByteArray*>(user) = line.mid(7).trimmed();
    return size * n;
}

// Answers the string under key in a JSON object body. A body that is not JSON, not an object,
// lacks the key or holds a non-string there yields an empty text, which callers read as "no such
// message".
QString serverMessage(const QByteArray& body, const char* key) {
    const QJsonObject o = QJsonDocument::fromJson(body).object();
    const QJsonValue v = o.value(QLatin1String(key));
    return v.isString() ? v.toString() : QString();
}
} // namespace

// With no detail the message is the plain kBrakPolaczenia text; otherwise the detail follows on
// its own line after "Szczegóły: ".
QString brakPolaczenia(const QString& szczegoly) {
    return szczegoly.isEmpty() ? kBrakPolaczenia
                               : kBrakPolaczenia + QStringLiteral("\nSzczegóły: ") + szczegoly;
}

// The credential starts from the wire constants until setCredential replaces it. The easy handle
// is made once and reused by every call on this connection.
RestConnection::RestConnection() {
    static CurlGlobal global;
    m_user = QString::fromLatin1(wire::kCredentialUser);
    m_password = QString::fromLatin1(wire::kCredentialPassword);
    m_curl = curl_easy_init();
}

RestConnection::~RestConnection() {
    curl_easy_cleanup(static_cast<CURL*>(m_curl));
}

RestConnection::Answer RestConnection::perform(const QString& verb, const QByteArray& path,
                                               const QByteArray* body) {
    CURL* c = static_cast<CURL*>(m_curl);
    // Clears every option the previous request set, so a custom method or body from an earlier
    // call cannot leak into this one.
    curl_easy_reset(c);
    // A host that carries its own brackets or colons is the caller's business; IPv6 needs brackets.
    const QString host = m_host.contains(u':') && !m_host.startsWith(u'[') ? u'[' + m_host + u']' : m_host;
    const QByteArray url =
        (m_protocol + QStringLiteral("://") + host + u':' + QString::number(m_port)).toUtf8() + path;
    Answer a;
    curl_easy_setopt(c, CURLOPT_URL, url.constData());
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, long(m_connectTimeout));
    // Together with the next line, the transfer is aborted once it moves under 1 byte per second
    // for m_stallTimeout seconds.
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, long(m_stallTimeout));
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
    // With the "Connection: close" header below, each request opens a new connection instead of
    // reusing the previous one.
    curl_easy_setopt(c, CURLOPT_FORBID_REUSE, 1L);
    curl_easy_setopt(c, CURLOPT_HTTPAUTH, CURLAUTH_BASIC);
    const QByteArray user = m_user.toUtf8(), pass = m_password.toUtf8();
    curl_easy_setopt(c, CURLOPT_USERNAME, user.constData());
    curl_easy_setopt(c, CURLOPT_PASSWORD, pass.constData());
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, onBody);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &a.body);
    curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, onHeader);
    curl_easy_setopt(c, CURLOPT_HEADERDATA, &a.pragma);

    curl_slist* headers = nullptr;
    headers = curl_slist_append(headers, QByteArray("Accept: ").append(wire::kAccept).constData());
    headers = curl_slist_append(headers, QByteArray("Content-Type: ").append(wire::kContentType).constData());
    headers = curl_slist_append(headers,
                                QByteArray("If-Modified-Since: ").append(wire::kIfModifiedSince).constData());
    headers = curl_slist_append(headers, "Connection: close");
    // An empty "Expect:" stops libcurl from adding "Expect: 100-continue" to larger POST bodies
    // and waiting for the server's go-ahead.
    headers = curl_slist_append(headers, "Expect:");
    if (!m_session.isEmpty())
        headers = curl_slist_append(headers, ("Pragma: dssession=" + m_session.toLatin1()).constData());
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers);

    const QByteArray method = verb.toLatin1();
    // Setting POSTFIELDS makes libcurl send a POST; other verbs with a body, such as PUT, need
    // CUSTOMREQUEST. Without a body GET is the default, so only other verbs, such as DELETE, set
    // it. libcurl does not copy the body, so it must outlive perform, which it does because the
    // caller owns it.
    if (body) {
        curl_easy_setopt(c, CURLOPT_POSTFIELDS, body->constData());
        curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(body->size()));
        if (method != "POST") curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, method.constData());
    } else if (method != "GET") {
        curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, method.constData());
    }
    // libcurl writes a readable reason into err on failure. When it stays empty, the generic text
    // for the code is used instead.
    char err[CURL_ERROR_SIZE] = {};
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, err);
    const CURLcode rc = curl_easy_perform(c);
    // The header list must stay alive until curl_easy_perform returns, so it is freed only
    // afterwards, on both the success and the failure path.
    curl_slist_free_all(headers);
    if (rc != CURLE_OK) {
        const QString why = QString::fromLocal8Bit(*err ? err : curl_easy_strerror(rc));
        // The detail reads "host:port – reason". It names m_host as configured, without the
        // brackets added for the URL.
        throw Error(brakPolaczenia(QStringLiteral("%1:%2 – %3").arg(m_host).arg(m_port).arg(why)));
    }
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &a.status);
    return a;
}

QJsonArray RestConnection::callOnce(const QString& verb, const QByteArray& path, const QByteArray* body,
                                    bool& expired) {
    const Answer a = perform(verb, path, body);
    if (!a.pragma.isEmpty()) {
        const QString id = wire::sessionIdFromPragma(a.pragma);
        if (!id.isEmpty()) m_session = id;
    }
    // This check comes before the status and error checks, so an expired session is reported as
    // such and flagged for the retry in call, whatever the HTTP status.
    const QString expiredText = serverMessage(a.body, "SessionExpired");
    if (!expiredText.isEmpty()) {
        m_session.clear();
        expired = true;
        throw ProtocolError(expiredText, int(a.status));
    }
    const QString error = serverMessage(a.body, "error");
    if (!error.isEmpty()) throw ProtocolError(error, int(a.status));
    if (a.status < 200 || a.status >= 300)
        throw ProtocolError(QStringLiteral("Serwer odpowiedział błędem HTTP %1").arg(a.status),
                            int(a.status));
    // A 2xx answer must still parse as a JSON object whose "result" is an array; anything else
    // throws with the status attached.
    QJsonParseError perr{};
    const QJsonDocument doc = QJsonDocument::fromJson(a.body, &perr);
    const QJsonValue result = doc.object().value(QStringLiteral("result"));
    if (perr.error != QJsonParseError::NoError || !result.isArray())
        throw ProtocolError(QStringLiteral("Niezrozumiała odpowiedź serwera"), int(a.status));
    return result.toArray();
}

QJsonArray RestConnection::call(const QString& verb, const QString& className, const QString& method,
                                const QStringList& urlArgs, const std::optional<QJsonArray>& body,
                                bool quotedName) {
    // The lock is recursive because the re-sign-in hook calls back into this connection on the
    // same thread while the lock is held.
    std::lock_guard lock(m_mutex);
    const QByteArray path = wire::buildPath(className, method, urlArgs, quotedName);
    // The body is serialised once, so the repeated request sends exactly the same bytes.
    const QByteArray bodyText = body ? wire::bodyOf(*body) : QByteArray();
    bool expired = false;
    try {
        return callOnce(verb, path, body ? &bodyText : nullptr, expired);
    } catch (const ProtocolError&) {
        // Only an expiry-flagged ProtocolError leads to a retry, and only when a hook exists and
        // is not itself running. Without that last condition, a call made inside the hook that
        // also found the session expired would start another sign-in. Transport Errors leave call
        // unchanged.
        if (!expired || !m_reSignIn || m_inReSignIn) throw;
    }
    // The session ran out: sign the stored user in again and repeat the call once.
    bool renewed = false;
    m_inReSignIn = true;
    try {
        // An Error thrown by the hook counts as a failed sign-in.
        renewed = m_reSignIn();
    } catch (const Error&) {
        renewed = false;
    }
    m_inReSignIn = false;
    if (!renewed) throw ProtocolError(QStringLiteral("Sesja wygasła. Zaloguj się ponownie."), 403);
    expired = false;
    // The second attempt has no retry of its own: if the session is reported expired again, that
    // ProtocolError reaches the caller.
    return callOnce(verb, path, body ? &bodyText : nullptr, expired);
}

void RestConnection::closeSession() {
    std::lock_guard lock(m_mutex);
    if (m_session.isEmpty()) return;
    try {
        // The request goes through perform, not callOnce, so its answer is never inspected.
        // m_session is still set here, so the request carries the id being closed.
        perform(QStringLiteral("GET"), QByteArray(wire::kRestPrefix) + "CloseSession/", nullptr);
    } catch (const Error&) {
        // The server is gone or unreachable; its session ends by itself.
    }
    m_session.clear();
}

QString RestConnection::platformName() {
    const QJsonArray r =
        call(QStringLiteral("GET"), wire::kAdminClass, QStringLiteral("GetPlatformName"), {});
    // An empty result, or a first element that is not a string, gives an empty name, which is
    // rejected below.
    const QString name = r.isEmpty() ? QString() : r.first().toString();
    if (name.isEmpty()) throw Error(QStringLiteral("Serwer nie podał nazwy platformy"));
    return name;
}

} // namespace vx
