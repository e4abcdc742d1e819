#pragma once
// The REST convention both ends share: how a remote method call becomes a URL and a body, and how
// its answer, error and session come back. Client (mobile/core) and server (appserver/) use only this.
#include <QByteArray>
#include <QJsonArray>
#include <QJsonValue>
#include <QString>
#include <QStringList>
#include <optional>

namespace vx::wire {

inline const QString kAppId = QStringLiteral("612U4");
inline const QString kServerClass = QStringLiteral("TServerMethods1");
inline const QString kAdminClass = QStringLiteral("DSAdmin");
inline constexpr char kRestPrefix[] = "/datasnap/rest/";
// The fixed connection credential: it identifies the program to the server, not the person.
inline constexpr char kCredentialUser[] = "5A3F9C1E";
inline constexpr char kCredentialPassword[] = "7B2D-4E8A1C6F3B90";
inline constexpr char kIfModifiedSince[] = "Mon, 1 Oct 1990 05:00:00 GMT";
inline constexpr char kContentType[] = "text/plain;charset=UTF-8";
inline constexpr char kAccept[] = "application/JSON";
inline constexpr char kBasicRealm[] = "Basic realm=\"REST\"";

// Percent-encodes a text as a URI component (UTF-8; only A–Z a–z 0–9 - _ . ! ~ * ' ( ) stay).
QByteArray encodeSegment(const QString& text);

// "/datasnap/rest/<Class>/<Method>/" then each argument encoded and followed by "/". A quoted
// method name ("%22Name%22") makes the server call exactly that name whatever the verb.
QByteArray buildPath(const QString& className, const QString& method, const QStringList& args,
                     bool quoted = false);

struct ParsedPath {
    QString className;
    QString method; // without quotes
    bool quoted = false;
    QStringList args; // decoded; an empty segment is the empty text
};
// Splits the path on '/' first and decodes each segment afterwards, so an encoded slash stays
// inside its argument; the final slash is optional. Nothing when the path is not under the prefix
// or a segment is not valid percent-encoded UTF-8.
std::optional<ParsedPath> parsePath(QByteArrayView path);

// The method the server runs for a verb: an unquoted name under POST/PUT/DELETE gets the prefix
// "update"/"accept"/"cancel" (the first letter of the name upper-cased).
QString effectiveMethod(const QString& verb, const ParsedPath& path);

// Request bodies: one value as itself, several as {"_parameters":[…]}.
QByteArray bodyOf(const QJsonArray& values);
// The values a body carries: a {"_parameters": […]} object gives its array, anything else is one
// value. Nothing when the body is not JSON.
std::optional<QJsonArray> parseBody(const QByteArray& body);

// Answers.
QByteArray resultBody(const QJsonArray& values); // {"result":[…]}
QByteArray errorBody(const QString& message);    // {"error":"…"}
QByteArray sessionExpiredBody(const QString& message);

// Sessions: "dssession=<id>,dssessionexpires=<ms>" on answers, "dssession=<id>" on requests.
QByteArray sessionPragma(const QString& id, qint64 expiresMs);
QString sessionIdFromPragma(QByteArrayView pragma);

// Basic authentication header value of the fixed credential.
QByteArray basicAuthorization();

} // namespace vx::wire
