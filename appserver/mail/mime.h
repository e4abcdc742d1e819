#pragma once
// Internet message text (RFC 5322 + MIME) of one plain-text mail.
#include <QByteArray>
#include <QDateTime>
#include <QString>

namespace vx::mail {

// A plain address "local@domain.tld": no display name, no comments, no blanks or line breaks, at
// most 254 characters. Anything that could smuggle a header or a second recipient fails.
bool isValidAddress(const QString& address);

// RFC 2047 "encoded-words" (UTF-8, base64) for a header value, folded so no line exceeds 76
// characters; pure printable ASCII comes back as it is.
QByteArray encodeHeaderText(const QString& text);

struct MessageParts {
    QString fromAddress;
    QString fromName; // display name of the sender, may hold Polish letters
    QString to;
    QString subject;
    QString body;      // lines separated by "\r\n" or "\n"
    QString html;      // empty: a text mail; else the same content as HTML beside the text
    QDateTime date;    // any time zone
    QString messageId; // without angle brackets; empty: one is made up from random bits
};

// CRLF line ends, Date, Message-ID, From, To, Subject, MIME-Version, text/plain UTF-8 in base64;
// with `html`, multipart/alternative of the text and the HTML, each UTF-8 in base64.
// Addresses must be valid (isValidAddress): callers check them before, so a bad one is a bug and
// throws vx::Error.
QByteArray buildMessage(const MessageParts& parts);

} // namespace vx::mail
