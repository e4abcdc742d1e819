/*
 * Builds the raw text of an Internet message. It checks addresses, encodes non-ASCII header text
 * as RFC 2047 words, and puts together the headers and base64 bodies with CRLF line ends.
 * buildMessage uses encodeHeaderText for the sender name and subject, and the local helpers for
 * the Date header and the wrapped body lines. When no Message-ID is given, one is made from two
 * random 64-bit numbers and the sender's domain; a multipart boundary is also random.
 */
#include "appserver/mail/mime.h"

#include "dataset/errors.h"

#include <QLocale>
#include <QRandomGenerator>
#include <QRegularExpression>

namespace vx::mail {

bool isValidAddress(const QString& address) {
    static const QRegularExpression re(QStringLiteral("^[A-Za-z0-9.!#$%&'*+/=?^_`{|}~-]{1,64}@"
                                                      "[A-Za-z0-9](?:[A-Za-z0-9-]{0,61}[A-Za-z0-9])?(?:\\.[A-"
                                                      "Za-z0-9](?:[A-Za-z0-9-]{0,61}[A-Za-z0-9])?)+$"));
    // The pattern limits the local part to 64 characters and each domain label to 63, with no
    // hyphen at either end of a label and at least two labels. The character class allows dots in
    // the local part, so a leading dot and ".." are refused by the separate tests.
    return address.size() <= 254 && re.match(address).hasMatch() && !address.startsWith(QLatin1Char('.')) &&
           !address.contains(QLatin1String(".."));
}

QByteArray encodeHeaderText(const QString& text) {
    bool plain = true;
    for (QChar c : text)
        plain &= c.unicode() >= 0x20 && c.unicode() < 0x7F;
    // ASCII text that contains "=?" is still encoded, so a reader cannot take part of it for an
    // encoded word.
    if (plain && !text.contains(QLatin1String("=?"))) return text.toLatin1();

    // Each word carries at most 39 bytes (52 base64 characters + 12 of framing), so even the first
    // line after "Subject: " stays within 76 characters; words are cut only
    // between whole characters so every word decodes on its own.
    const QByteArray utf8 = text.toUtf8();
    QList<QByteArray> words;
    qsizetype start = 0;
    while (start < utf8.size()) {
        // Example: 38 ASCII bytes followed by "ą" (two bytes). end = 39 lands on the continuation
        // byte, so it drops back to 38. The first word holds 38 bytes and the next one starts at
        // the lead byte.
        qsizetype end = std::min(start + 39, utf8.size());
        while (end < utf8.size() && end > start && (uchar(utf8.at(end)) & 0xC0) == 0x80)
            --end; // never split a multi-byte sequence
        words.append("=?UTF-8?B?" + utf8.mid(start, end - start).toBase64() + "?=");
        start = end;
    }
    return words.join("\r\n ");
}

namespace {

QByteArray rfc5322Date(const QDateTime& when) {
    const QDateTime t = when.isValid() ? when : QDateTime::currentDateTimeUtc();
    // The offset is in minutes. For example, -90 becomes "-0130": the sign is taken first, then 90
    // / 60 = 1 hour and 90 % 60 = 30 minutes.
    const int offset = t.offsetFromUtc() / 60;
    const QString zone = QStringLiteral("%1%2%3")
                             .arg(offset < 0 ? QLatin1Char('-') : QLatin1Char('+'))
                             .arg(std::abs(offset) / 60, 2, 10, QLatin1Char('0'))
                             .arg(std::abs(offset) % 60, 2, 10, QLatin1Char('0'));
    // The C locale keeps the day and month names English, which the Date format requires on any
    // system locale.
    return (QLocale::c().toString(t, QStringLiteral("ddd, dd MMM yyyy HH:mm:ss ")) + zone).toLatin1();
}

QByteArray base64Lines(const QByteArray& data) {
    const QByteArray b64 = data.toBase64();
    QByteArray out;
    // Each line holds at most 76 base64 characters plus CRLF.
    out.reserve(b64.size() + b64.size() / 76 * 2 + 2);
    for (qsizetype i = 0; i < b64.size(); i += 76)
        out += b64.mid(i, 76) + "\r\n";
    return out;
}

} // namespace

QByteArray buildMessage(const MessageParts& p) {
    if (!isValidAddress(p.fromAddress) || !isValidAddress(p.to))
        throw Error(QStringLiteral("Niepoprawny adres nadawcy lub odbiorcy wiadomości."));

    QString id = p.messageId;
    if (id.isEmpty()) {
        const quint64 a = QRandomGenerator::system()->generate64();
        const quint64 b = QRandomGenerator::system()->generate64();
        id = QStringLiteral("%1.%2@%3")
                 .arg(a, 16, 16, QLatin1Char('0'))
                 .arg(b, 16, 16, QLatin1Char('0'))
                 .arg(p.fromAddress.section(QLatin1Char('@'), 1));
    }
    QString body = p.body;
    // CRLF is first turned into LF so that existing CRLF pairs are not doubled, then every LF
    // becomes CRLF. A lone CR is left as it is.
    body.replace(QLatin1String("\r\n"), QLatin1String("\n"))
        .replace(QLatin1Char('\n'), QLatin1String("\r\n"));

    QByteArray m;
    m += "Date: " + rfc5322Date(p.date) + "\r\n";
    m += "Message-ID: <" + id.toLatin1() + ">\r\n";
    if (p.fromName.isEmpty())
        m += "From: " + p.fromAddress.toLatin1() + "\r\n";
    else {
        const QByteArray name = encodeHeaderText(p.fromName);
        const QByteArray lastLine = name.mid(name.lastIndexOf('\n') + 1);
        // Fold before the address when it would push the line past 76 characters.
        const bool fold = 6 + lastLine.size() + 3 + p.fromAddress.size() > 76;
        m += "From: " + name + (fold ? "\r\n <" : " <") + p.fromAddress.toLatin1() + ">\r\n";
    }
    m += "To: " + p.to.toLatin1() + "\r\n";
    m += "Subject: " + encodeHeaderText(p.subject) + "\r\n";
    m += "MIME-Version: 1.0\r\n";
    m += "Auto-Submitted: auto-generated\r\n";
    const auto part = [](const char* type, const QString& text) {
        return QByteArray("Content-Type: ") + type +
               "; charset=UTF-8\r\nContent-Transfer-Encoding: base64\r\n\r\n" + base64Lines(text.toUtf8());
    };
    // Without HTML the text part follows the headers directly, with no multipart wrapper.
    if (p.html.isEmpty()) return m + part("text/plain", body);
    // Base64 lines never hold "=_", so the boundary cannot occur inside a part.
    const QByteArray boundary = "=_vx_" + QByteArray::number(QRandomGenerator::system()->generate64(), 16);
    m += "Content-Type: multipart/alternative; boundary=\"" + boundary + "\"\r\n\r\n";
    m += "--" + boundary + "\r\n" + part("text/plain", body);
    m += "--" + boundary + "\r\n" + part("text/html", p.html);
    m += "--" + boundary + "--\r\n";
    return m;
}

} // namespace vx::mail
