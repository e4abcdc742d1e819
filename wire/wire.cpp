#include "wire/wire.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QStringDecoder>

namespace vx::wire {

QByteArray encodeSegment(const QString& text) {
    return text.toUtf8().toPercentEncoding("!~*'()");
}

QByteArray buildPath(const QString& className, const QString& method, const QStringList& args, bool quoted) {
    QByteArray p(kRestPrefix);
    p += encodeSegment(className) + '/';
    p += quoted ? "%22" + encodeSegment(method) + "%22/" : encodeSegment(method) + '/';
    for (const QString& a : args)
        p += encodeSegment(a) + '/';
    return p;
}

namespace {
std::optional<QString> decodeSegment(QByteArrayView seg) {
    for (qsizetype i = 0; i < seg.size(); ++i) {
        if (seg[i] != '%') continue;
        if (i + 2 >= seg.size() || !isxdigit(uchar(seg[i + 1])) || !isxdigit(uchar(seg[i + 2])))
            return std::nullopt;
    }
    const QByteArray raw = QByteArray::fromPercentEncoding(seg.toByteArray());
    auto decoder = QStringDecoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString s = decoder(raw);
    if (decoder.hasError()) return std::nullopt;
    return s;
}
} // namespace

std::optional<ParsedPath> parsePath(QByteArrayView path) {
    const QByteArrayView prefix(kRestPrefix);
    if (!path.startsWith(prefix)) return std::nullopt;
    QByteArrayView rest = path.sliced(prefix.size());
    if (const auto q = rest.indexOf('?'); q >= 0) rest = rest.first(q);
    if (rest.endsWith('/')) rest.chop(1);
    const QList<QByteArrayView> segs = [&] {
        QList<QByteArrayView> out;
        qsizetype start = 0;
        for (qsizetype i = 0; i <= rest.size(); ++i) {
            if (i == rest.size() || rest[i] == '/') {
                out.push_back(rest.sliced(start, i - start));
                start = i + 1;
            }
        }
        return out;
    }();
    if (segs.size() < 2) return std::nullopt;
    ParsedPath r;
    const auto cls = decodeSegment(segs[0]);
    auto method = decodeSegment(segs[1]);
    if (!cls || !method || cls->isEmpty() || method->isEmpty()) return std::nullopt;
    r.className = *cls;
    if (method->size() >= 2 && method->startsWith(u'"') && method->endsWith(u'"')) {
        r.quoted = true;
        *method = method->mid(1, method->size() - 2);
    }
    r.method = *method;
    for (qsizetype i = 2; i < segs.size(); ++i) {
        const auto a = decodeSegment(segs[i]);
        if (!a) return std::nullopt;
        r.args << *a;
    }
    return r;
}

QString effectiveMethod(const QString& verb, const ParsedPath& path) {
    if (path.quoted || path.method.isEmpty()) return path.method;
    QString prefix;
    if (verb == u"POST")
        prefix = QStringLiteral("update");
    else if (verb == u"PUT")
        prefix = QStringLiteral("accept");
    else if (verb == u"DELETE")
        prefix = QStringLiteral("cancel");
    else
        return path.method;
    return prefix + path.method.left(1).toUpper() + path.method.mid(1);
}

QByteArray bodyOf(const QJsonArray& values) {
    if (values.size() == 1) {
        const QJsonValue v = values.first();
        if (v.isObject()) return QJsonDocument(v.toObject()).toJson(QJsonDocument::Compact);
        if (v.isArray()) return QJsonDocument(v.toArray()).toJson(QJsonDocument::Compact);
        // A bare scalar: wrap it in an array to serialise, then strip the brackets.
        const QByteArray a = QJsonDocument(QJsonArray{v}).toJson(QJsonDocument::Compact);
        return a.mid(1, a.size() - 2);
    }
    return QJsonDocument(QJsonObject{{QStringLiteral("_parameters"), values}}).toJson(QJsonDocument::Compact);
}

std::optional<QJsonArray> parseBody(const QByteArray& body) {
    // Wrapping admits bare scalars ("text", 5, null) as well as objects and arrays.
    QJsonParseError err{};
    const QJsonDocument doc = QJsonDocument::fromJson("[" + body + "]", &err);
    if (err.error != QJsonParseError::NoError || !doc.isArray() || doc.array().size() != 1)
        return std::nullopt;
    const QJsonValue v = doc.array().first();
    if (v.isObject()) {
        const QJsonObject o = v.toObject();
        if (o.size() == 1 && o.contains(QStringLiteral("_parameters")) &&
            o.value(QStringLiteral("_parameters")).isArray())
            return o.value(QStringLiteral("_parameters")).toArray();
    }
    return QJsonArray{v};
}

QByteArray resultBody(const QJsonArray& values) {
    // The object's compact form written around the array's, without building the object: every
    // answer of the server passes here.
    return "{\"result\":" + QJsonDocument(values).toJson(QJsonDocument::Compact) + '}';
}

QByteArray errorBody(const QString& message) {
    return QJsonDocument(QJsonObject{{QStringLiteral("error"), message}}).toJson(QJsonDocument::Compact);
}

QByteArray sessionExpiredBody(const QString& message) {
    return QJsonDocument(QJsonObject{{QStringLiteral("SessionExpired"), message}})
        .toJson(QJsonDocument::Compact);
}

QByteArray sessionPragma(const QString& id, qint64 expiresMs) {
    return "dssession=" + id.toLatin1() + ",dssessionexpires=" + QByteArray::number(expiresMs);
}

QString sessionIdFromPragma(QByteArrayView pragma) {
    for (QByteArrayView part : QByteArray(pragma.toByteArray()).split(',')) {
        part = part.trimmed();
        if (part.startsWith("dssession=")) return QString::fromLatin1(part.sliced(10));
    }
    return {};
}

QByteArray basicAuthorization() {
    return "Basic " + (QByteArray(kCredentialUser) + ':' + kCredentialPassword).toBase64();
}

} // namespace vx::wire
