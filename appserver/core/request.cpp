/*
 * Runs the checks of a request in a fixed order, and the first that fails becomes the Refusal. An
 * absent credential gives 401 with a credential prompt, a wrong one 403, a bad path 400 or 404,
 * and an unknown method 404. Only after parseHead passes does parseParams add the body values to
 * the path arguments and fit them to the method's input count.
 */
#include "appserver/core/request.h"

#include "wire/wire.h"

namespace vx::server {

namespace {

Refusal refuse(int status, const QString& message) {
    return {status, wire::errorBody(message), false};
}

// The expected value is built once, on the first call; whitespace around the header is ignored.
bool credentialMatches(std::string_view header) {
    static const QByteArray expected = wire::basicAuthorization();
    return QByteArrayView(header.data(), qsizetype(header.size())).trimmed() == expected;
}

bool isCloseSession(std::string_view verb, std::string_view target) {
    if (verb != "GET") return false;
    // The query is dropped first, so CloseSession?x=1 still matches, with or without a trailing
    // slash.
    target = target.substr(0, target.find('?'));
    const std::string_view prefix = wire::kRestPrefix;
    if (target.substr(0, prefix.size()) != prefix) return false;
    target.remove_prefix(prefix.size());
    return target == "CloseSession" || target == "CloseSession/";
}

} // namespace

RequestHead parseHead(const Registry& registry, std::string_view verb, std::string_view target,
                      std::optional<std::string_view> authorization, std::string_view pragma) {
    RequestHead h;
    h.what = QByteArrayLiteral("-");
    if (!authorization) {
        h.refusal = Refusal{401, wire::errorBody(QStringLiteral("Wymagane uwierzytelnienie")), true};
        return h;
    }
    if (!credentialMatches(*authorization)) {
        h.refusal = refuse(403, QStringLiteral("Niepoprawne dane uwierzytelniające"));
        return h;
    }
    // Checked before the path is decoded, so closing a session needs no registered method.
    if (isCloseSession(verb, target)) {
        h.what = QByteArrayLiteral("CloseSession");
        h.closeSession = true;
        h.sessionId = wire::sessionIdFromPragma(QByteArrayView(pragma.data(), qsizetype(pragma.size())));
        return h;
    }
    const auto path = wire::parsePath(QByteArrayView(target.data(), qsizetype(target.size())));
    if (!path) {
        // rfind at position 0 is a prefix test: a malformed path under the REST prefix is 400,
        // anything else 404.
        const bool ours = target.rfind(wire::kRestPrefix, 0) == 0;
        h.refusal = ours ? refuse(400, QStringLiteral("Niepoprawna ścieżka żądania"))
                         : refuse(404, QStringLiteral("Nie znaleziono zasobu"));
        return h;
    }
    const QString name = wire::effectiveMethod(QString::fromUtf8(verb.data(), qsizetype(verb.size())), *path);
    h.method = registry.find(path->className, name);
    if (!h.method) {
        // The asked-for name goes into the log even though no method answers it.
        h.what = (path->className + u'.' + name).toUtf8();
        h.refusal = refuse(404, QStringLiteral("Nieznana metoda %1.%2").arg(path->className, name));
        return h;
    }
    h.what = h.method->label;
    h.args = path->args;
    h.sessionId = wire::sessionIdFromPragma(QByteArrayView(pragma.data(), qsizetype(pragma.size())));
    return h;
}

RequestParams parseParams(const Method& method, const QStringList& pathArgs, std::string_view body) {
    RequestParams r;
    for (const QString& a : pathArgs)
        r.params << QJsonValue(a);
    if (!body.empty()) {
        const auto values = wire::parseBody(QByteArray(body.data(), qsizetype(body.size())));
        if (!values) {
            r.refusal = refuse(400, QStringLiteral("Treść żądania nie jest poprawnym JSON"));
            return r;
        }
        for (const QJsonValue& v : *values)
            r.params << v;
    }
    // Checked before padding: with 2 inputs, one path argument and two body values the count is 3,
    // so the request is refused with 500.
    if (r.params.size() > method.inputs) {
        r.refusal = refuse(500, QStringLiteral("Metoda %1 przyjmuje %2 parametrów, podano %3")
                                    .arg(method.name)
                                    .arg(method.inputs)
                                    .arg(r.params.size()));
        return r;
    }
    // With 3 inputs and one path argument but no body, two empty texts are appended.
    while (r.params.size() < method.inputs)
        r.params << QJsonValue(QString());
    return r;
}

} // namespace vx::server
