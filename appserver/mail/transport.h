#pragma once
// Handing one finished message over: to an SMTP server, or as a file into a folder.
#include <QByteArray>
#include <QString>

namespace vx::mail {

struct SmtpSettings {
    QString url;  // smtp://host:port or smtps://host:port
    QString user; // empty: no authentication
    QString password;
    int connectTimeoutMs = 15000;
    int totalTimeoutMs = 120000;
};

struct DeliveryResult {
    bool ok = false;
    bool permanent = false; // the server refused this mail for good (5xx): retrying will not help
    QString error;
};

// One SMTP transaction (libcurl): MAIL FROM sender, RCPT TO recipient, DATA message. STARTTLS is
// used when the server offers it.
DeliveryResult sendSmtp(const SmtpSettings& smtp, const QString& sender, const QString& recipient,
                        const QByteArray& message);

// Writes `message` as `<dir>/<fileName>` atomically (a temporary file renamed into place), so a
// reader of the folder never sees half a mail. Creates the folder when missing.
DeliveryResult writeEml(const QString& dir, const QString& fileName, const QByteArray& message);

} // namespace vx::mail
