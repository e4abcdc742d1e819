/*
 * Validates a client mail request, applies the rate limits, builds the mail from the server's
 * templates and stores it in the outbox in one transaction, then fires the queued callback. The
 * checks run first: kind, recipient address, delivery configuration and sender, then the checks
 * for each kind. Only requests that pass them reach the rate limiter. For kinds 3 and 4 the
 * password issuer runs inside the transaction, so a password made for a mail that is never queued
 * is rolled back with it.
 */
#include "appserver/mail/mailer.h"

#include "appserver/mail/mailerror.h"
#include "appserver/mail/mime.h"
#include "appserver/mail/outbox.h"

#include <QDateTime>
#include <QSqlError>

namespace vx::mail {

Mailer::Mailer(MailerConfig config) : m_config(std::move(config)) {}

qint64 Mailer::now() const {
    return m_config.clockMs ? m_config.clockMs() : QDateTime::currentMSecsSinceEpoch();
}

int Mailer::mailMain(QSqlDatabase db, const MailRequest& req, const TemporaryPasswordIssuer& issue) const {
    if (req.kind < 1 || req.kind > 4)
        throw MailRefused(QStringLiteral("Nieznany rodzaj wiadomości: %1.").arg(req.kind));
    const MailKind kind = MailKind(req.kind);
    // The address is trimmed and lower-cased, so the office comparison, the rate-limit key and the
    // queued recipient agree whatever case the client sent.
    const QString address = req.address.trimmed().toLower();
    if (!isValidAddress(address)) throw MailRefused(QStringLiteral("Niepoprawny adres e-mail odbiorcy."));

    if (!m_config.deliveryConfigured) return NoDelivery;
    if (!isValidAddress(m_config.mailFrom)) return NoSender;

    // Only what the templates need is taken from the request; everything else in it is ignored.
    QString pin;
    const QString office = m_config.officeAddress.trimmed().toLower();
    switch (kind) {
    case MailKind::Pin: {
        const auto p = wire::pinFromMailBody(req.body);
        if (!p)
            throw MailRefused(
                QStringLiteral("Serwer wysyła wyłącznie własne wiadomości: treść kodu weryfikacyjnego "
                               "musi mieć postać \"Kod weryfikacyjny aplikacji: \" i cztery cyfry."));
        pin = *p;
        break;
    }
    case MailKind::Welcome:
        // Sign-up sends the welcome again to the maker's office; the office's copy was queued with
        // the welcome itself (or no office is configured), so this request has nothing left to do.
        if (address == office || address == wire::kOfficeAddress) return Queued;
        break;
    case MailKind::LoginParams:
        if (req.sessionTenant <= 0)
            throw MailRefused(
                QStringLiteral("Parametry logowania może wysłać tylko zalogowany użytkownik konta."));
        break;
    case MailKind::Reminder:
        break;
    }

    const qint64 t = now();
    // The hit runs before the transaction, so each of its statements commits on its own. A request
    // that then ends in NoSuchUser, or whose commit fails, still counts against the limits.
    // Reaching a limit throws MailRefused, and no transaction has been opened by then.
    RateLimiter(db, m_config.limits).hit(address, req.sessionId, t);

    if (!db.transaction())
        throw Error(QStringLiteral("Błąd bazy danych poczty: %1").arg(db.lastError().text()));
    try {
        Composed mail;
        switch (kind) {
        case MailKind::Pin:
            mail = pinMail(pin);
            break;
        case MailKind::Welcome:
            mail = welcomeMail(address, m_config.links);
            break;
        case MailKind::Reminder:
        case MailKind::LoginParams: {
            const auto password =
                issue ? issue(address, kind == MailKind::LoginParams ? req.sessionTenant : 0) : std::nullopt;
            if (!password) {
                // The catch below only handles throws, so this early return must end the
                // transaction itself.
                db.rollback();
                return NoSuchUser;
            }
            mail = kind == MailKind::Reminder ? reminderMail(address, *password)
                                              : loginParamsMail(address, *password);
            break;
        }
        }

        Outbox outbox(db);
        const auto queue = [&](const QString& to) {
            MessageParts parts;
            parts.fromAddress = m_config.mailFrom;
            parts.fromName = m_config.fromName;
            parts.to = to;
            parts.subject = mail.subject;
            parts.body = mail.body;
            parts.date = QDateTime::fromMSecsSinceEpoch(t, Qt::UTC);
            outbox.enqueue({req.kind, m_config.mailFrom, to, mail.subject, buildMessage(parts)}, t);
        };
        queue(address);
        // Only a welcome gets a copy, and only for a valid office address that differs from the
        // recipient. The copy is a separate row with its own built message, so it has its own
        // Message-ID.
        if (kind == MailKind::Welcome && isValidAddress(office) && office != address) queue(office);

        if (!db.commit())
            throw Error(QStringLiteral("Błąd bazy danych poczty: %1").arg(db.lastError().text()));
    } catch (...) {
        db.rollback();
        throw;
    }
    // The callback runs only after the commit, so whatever it wakes can already see the new rows.
    if (m_onQueued) m_onQueued();
    return Queued;
}

} // namespace vx::mail
