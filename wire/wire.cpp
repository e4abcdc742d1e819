/*
 * Implements the REST convention both ends share. Paths are built by percent-encoding each segment
 * and parsed by splitting on '/' before decoding, so buildPath and parsePath, and likewise bodyOf
 * and parseBody, round-trip each other. effectiveMethod combines the HTTP verb with an unquoted
 * name to get the method that runs. resultBody writes answers with a hand-written compact JSON
 * writer for plain values and falls back to QJsonDocument for anything that writer refuses, giving
 * the same bytes either way.
 */
#include "wire/wire.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QStringDecoder>

#include <charconv>
#include <cmath>

namespace vx::wire {

// Besides the characters toPercentEncoding keeps by default, ! ~ * ' ( ) stay as they are.
// Everything else is encoded, '/' included: "Łódź/Bałuty 5" becomes
// "%C5%81%C3%B3d%C5%BA%2FBa%C5%82uty%205".
QByteArray encodeSegment(const QString& text) {
    return text.toUtf8().toPercentEncoding("!~*'()");
}

// Every segment, the last argument included, ends with '/', so an empty argument still leaves its
// own "//". With no arguments the path ends right after the method's slash.
QByteArray buildPath(const QString& className, const QString& method, const QStringList& args, bool quoted) {
    QByteArray p(kRestPrefix);
    p += encodeSegment(className) + '/';
    // The quotes are written as %22 around the encoded name; parsePath strips them after decoding
    // and sets quoted.
    p += quoted ? "%22" + encodeSegment(method) + "%22/" : encodeSegment(method) + '/';
    for (const QString& a : args)
        p += encodeSegment(a) + '/';
    return p;
}

namespace {
// Each '%' is checked before decoding and must be followed by two hex digits, so a truncated "%4"
// or a non-hex "%zz" is refused rather than handed to fromPercentEncoding.
std::optional<QString> decodeSegment(QByteArrayView seg) {
    bool plain = true; // ASCII with nothing encoded: the common case, taken as it stands
    for (qsizetype i = 0; i < seg.size(); ++i) {
        if (uchar(seg[i]) >= 0x80) plain = false;
        if (seg[i] != '%') continue;
        plain = false;
        if (i + 2 >= seg.size() || !isxdigit(uchar(seg[i + 1])) || !isxdigit(uchar(seg[i + 2])))
            return std::nullopt;
    }
    // Pure ASCII without escapes reads the same as Latin-1 or as UTF-8, so the decoder is skipped.
    if (plain) return QString::fromLatin1(seg);
    const QByteArray raw = QByteArray::fromPercentEncoding(seg.toByteArray());
    // Stateless decoding plus hasError refuses bytes that are not valid UTF-8 after unescaping,
    // such as a lone %C5 or a raw 0xC5, instead of letting them become replacement characters.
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
    // A query string is not part of the call and is cut off before splitting.
    if (const auto q = rest.indexOf('?'); q >= 0) rest = rest.first(q);
    // Dropping one trailing slash makes ".../X/" and ".../X" the same, while ".../X//" keeps one
    // empty argument.
    if (rest.endsWith('/')) rest.chop(1);
    const QList<QByteArrayView> segs = [&] {
        QList<QByteArrayView> out;
        qsizetype start = 0;
        // Running on to i == size closes the last segment, and consecutive slashes give empty
        // segments, which become empty arguments.
        for (qsizetype i = 0; i <= rest.size(); ++i) {
            if (i == rest.size() || rest[i] == '/') {
                out.push_back(rest.sliced(start, i - start));
                start = i + 1;
            }
        }
        return out;
    }();
    // Class and method are both required; "/datasnap/rest/" alone yields a single empty segment
    // and is refused.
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
    // A quoted name runs as given, whatever the verb.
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
    // For example, POST on "rejestr" gives "update" + "R" + "ejestr" = "updateRejestr".
    return prefix + path.method.left(1).toUpper() + path.method.mid(1);
}

// A single object or array is written as itself, and parseBody reads such a value back as a
// one-element list.
QByteArray bodyOf(const QJsonArray& values) {
    if (values.size() == 1) {
        const QJsonValue v = values.first();
        if (v.isObject()) return QJsonDocument(v.toObject()).toJson(QJsonDocument::Compact);
        if (v.isArray()) return QJsonDocument(v.toArray()).toJson(QJsonDocument::Compact);
        // A bare scalar: wrap it in an array to serialise, then strip the brackets.
        const QByteArray a = QJsonDocument(QJsonArray{v}).toJson(QJsonDocument::Compact);
        // mid(1, size - 2) removes the surrounding '[' and ']', so ["tekst"] leaves the quoted
        // string "tekst".
        return a.mid(1, a.size() - 2);
    }
    // Zero or several values go under _parameters, for example {"_parameters":["a",5]}.
    return QJsonDocument(QJsonObject{{QStringLiteral("_parameters"), values}}).toJson(QJsonDocument::Compact);
}

std::optional<QJsonArray> parseBody(const QByteArray& body) {
    // Wrapping admits bare scalars ("text", 5, null) as well as objects and arrays.
    QJsonParseError err{};
    const QJsonDocument doc = QJsonDocument::fromJson("[" + body + "]", &err);
    // The one-element check refuses a body of several comma-separated values such as "1,2", which
    // the wrapping would otherwise turn into a valid array.
    if (err.error != QJsonParseError::NoError || !doc.isArray() || doc.array().size() != 1)
        return std::nullopt;
    const QJsonValue v = doc.array().first();
    if (v.isObject()) {
        const QJsonObject o = v.toObject();
        // Only an object whose single key is _parameters, holding an array, is unwrapped; any
        // other object, even one with _parameters among other keys, counts as one value.
        if (o.size() == 1 && o.contains(QStringLiteral("_parameters")) &&
            o.value(QStringLiteral("_parameters")).isArray())
            return o.value(QStringLiteral("_parameters")).toArray();
    }
    return QJsonArray{v};
}

namespace {
// Compact JSON exactly as QJsonDocument writes it, for what nearly every answer is made of: texts
// of printable ASCII, whole numbers, booleans and nulls, in arrays and objects. False, with `out`
// left half written, on anything else (a character to escape or encode, a fraction, a number
// past the exact range of a double), which QJsonDocument then writes.
bool writeText(QStringView text, QByteArray& out) {
    // Characters are gathered in a stack buffer and appended in blocks. The buffer is flushed when
    // fewer than two places remain, which leaves room for a backslash and its character.
    char chunk[512];
    qsizetype n = 0;
    chunk[n++] = '"';
    for (const QChar ch : text) {
        const char16_t c = ch.unicode();
        // Anything below space or above '~' (control characters, DEL, non-ASCII) needs the
        // escaping or UTF-8 encoding that QJsonDocument does, so false sends the caller to the
        // fallback.
        if (c < 0x20 || c > 0x7e) return false;
        if (n > qsizetype(sizeof chunk) - 2) {
            out.append(chunk, n);
            n = 0;
        }
        // Only '"' and '\' are escaped; '/' stays as it is, matching QJsonDocument's output for
        // "c/d" in the tests.
        if (c == '"' || c == '\\') chunk[n++] = '\\';
        chunk[n++] = char(c);
    }
    out.append(chunk, n).append('"');
    return true;
}

bool writeValue(const QJsonValue& v, QByteArray& out);

bool writeArray(const QJsonArray& a, QByteArray& out) {
    out.append('[');
    for (qsizetype i = 0; i < a.size(); ++i) {
        if (i) out.append(',');
        if (!writeValue(a.at(i), out)) return false;
    }
    out.append(']');
    return true;
}

bool writeValue(const QJsonValue& v, QByteArray& out) {
    switch (v.type()) {
    case QJsonValue::Null:
        out.append("null");
        return true;
    case QJsonValue::Bool:
        out.append(v.toBool() ? "true" : "false");
        return true;
    case QJsonValue::Double: {
        const double d = v.toDouble();
        // A number is written as an integer only when its magnitude is below 2^53 and it has no
        // fraction. 0.5 and 1e16 go to QJsonDocument, and so does NaN, because the negated
        // comparison is true for it.
        if (!(std::abs(d) < 9007199254740992.0) || d != std::trunc(d)) return false; // 2^53
        char digits[24];
        // 24 characters hold any qint64 in decimal; to_chars returns the end pointer, so the
        // length is ptr - digits.
        out.append(digits, std::to_chars(digits, digits + sizeof digits, qint64(d)).ptr - digits);
        return true;
    }
    case QJsonValue::String:
        return writeText(v.toString(), out);
    case QJsonValue::Array:
        return writeArray(v.toArray(), out);
    case QJsonValue::Object: {
        const QJsonObject o = v.toObject();
        out.append('{');
        for (auto it = o.begin(); it != o.end(); ++it) {
            if (it != o.begin()) out.append(',');
            // Keys go through writeText too, so a key with a non-ASCII letter, such as
            // MIEJSCOWOŚĆ, sends the whole answer to the fallback.
            if (!writeText(it.key(), out)) return false;
            out.append(':');
            if (!writeValue(it.value(), out)) return false;
        }
        out.append('}');
        return true;
    }
    // Undefined values and any other type are refused.
    default:
        return false;
    }
}
} // namespace

QByteArray resultBody(const QJsonArray& values) {
    // Every answer of the server passes here: the object's compact form is written around the
    // array's without building the object, and most answers without QJsonDocument's conversions.
    QByteArray out("{\"result\":");
    // On false, out holds a partly written array, so the fallback builds the body afresh rather
    // than appending to it.
    if (writeArray(values, out)) return out.append('}');
    return "{\"result\":" + QJsonDocument(values).toJson(QJsonDocument::Compact) + '}';
}

// Error bodies go through QJsonDocument, so the message is escaped whatever characters it
// contains.
QByteArray errorBody(const QString& message) {
    return QJsonDocument(QJsonObject{{QStringLiteral("error"), message}}).toJson(QJsonDocument::Compact);
}

QByteArray sessionExpiredBody(const QString& message) {
    return QJsonDocument(QJsonObject{{QStringLiteral("SessionExpired"), message}})
        .toJson(QJsonDocument::Compact);
}

// Both run on every request: built and read in place rather than through temporary lists.
QByteArray sessionPragma(const QString& id, qint64 expiresMs) {
    char expires[24];
    const char* end = std::to_chars(expires, expires + sizeof expires, expiresMs).ptr;
    QByteArray out;
    // 48 covers "dssession=" (10 characters), ",dssessionexpires=" (18) and up to 20 digits of a
    // qint64.
    out.reserve(id.size() + 48);
    // The id is appended as Latin-1, the same encoding sessionIdFromPragma reads it back with.
    out.append("dssession=").append(id.toLatin1()).append(",dssessionexpires=");
    return out.append(expires, end - expires);
}

// Walks the comma-separated parts, trims each one and returns the text after the first part that
// starts with dssession=. For "no-cache, dssession=XYZ ,dssessionexpires=5" the second part gives
// "XYZ"; when no part matches, the result is empty.
QString sessionIdFromPragma(QByteArrayView pragma) {
    for (;;) {
        const qsizetype comma = pragma.indexOf(',');
        const QByteArrayView part = (comma < 0 ? pragma : pragma.first(comma)).trimmed();
        // 10 is the length of "dssession=". A "dssessionexpires=" part does not match, because its
        // eleventh character is 'e' rather than '='.
        if (part.startsWith("dssession=")) return QString::fromLatin1(part.sliced(10));
        if (comma < 0) return {};
        pragma = pragma.sliced(comma + 1);
    }
}

QByteArray basicAuthorization() {
    // The "user:password" pair of the fixed credential is base64-encoded and put after "Basic ".
    return "Basic " + (QByteArray(kCredentialUser) + ':' + kCredentialPassword).toBase64();
}

} // namespace vx::wire
