#pragma once
// What the server does with a mail request of the client (remote method MailMain): decide the
// answer code, build the mail from the server's own template, and put it into the outbox.
#include "appserver/mail/ratelimit.h"
#include "appserver/mail/templates.h"

#include <QSqlDatabase>
#include <QString>

#include <functional>
#include <optional>

namespace vx::mail {

// Answers of MailMain.
enum MailResult {
    Queued = 1,     // "Na adres mailowy użytkownika przesłano parametry logowania"
    NoDelivery = 2, // "Brak przypisanego adresu hosta": neither SMTP nor a mail folder configured
    NoSender = 3,   // "Brak przypisanego adresu użytkownia wysyłającego."
    NoSuchUser = 4, // "Brak użytkownika w bazie danych" (kinds 3 and 4)
};

struct MailerConfig {
    bool deliveryConfigured = false; // --smtp or --mail-dir given
    QString mailFrom;                // --mail-from
    QString fromName = QStringLiteral("Vexil");
    QString officeAddress; // receives a copy of every welcome mail; empty: no copy
    WelcomeLinks links;
    RateLimits limits;
    std::function<qint64()> clockMs; // empty: the system clock
};

struct MailRequest {
    int kind = 0;
    QString body;
    QString address;
    QString sessionId;     // for the per-session limit
    int sessionTenant = 0; // the tenant the session signed in to; 0: not signed in
};

// Called for kinds 3 and 4 once the request is allowed: makes a temporary password for the user
// whose login is `login` (for kind 4 only among the users of `tenant`; 0 for kind 3: any tenant),
// stores it so that it works beside the old one for 24 hours, and returns it; nothing when there
// is no such user. Runs inside the mailer's transaction on the same connection.
using TemporaryPasswordIssuer = std::function<std::optional<QString>(const QString& login, int tenant)>;

class Mailer {
public:
    explicit Mailer(MailerConfig config);

    // Returns a MailResult code, or throws MailRefused (a request the server will not carry out,
    // with the reason for the person) or vx::Error (the database failed). `db` is the caller's
    // connection for this thread; it must not be inside a transaction.
    int mailMain(QSqlDatabase db, const MailRequest& request, const TemporaryPasswordIssuer& issue) const;

    // Called after a mail was queued (typically DeliveryWorker::wake).
    void setOnQueued(std::function<void()> callback) { m_onQueued = std::move(callback); }

private:
    qint64 now() const;

    MailerConfig m_config;
    std::function<void()> m_onQueued;
};

} // namespace vx::mail
