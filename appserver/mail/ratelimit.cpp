/*
 * Counts mail requests in mail_rate over a sliding hour, per recipient address (scope "A") and per
 * session (scope "S"). A request is refused once either count has reached its limit, and each
 * allowed request adds one row per scope.
 */
#include "appserver/mail/ratelimit.h"

#include "appserver/mail/mailerror.h"
#include "appserver/mail/sqlutil.h"

namespace vx::mail {
namespace {

constexpr qint64 kHourMs = 3600 * 1000;

int recent(const QSqlDatabase& db, const char* scope, const QString& key, qint64 nowMs) {
    QSqlQuery q = sql::exec(
        db, QStringLiteral("SELECT COUNT(*) FROM mail_rate WHERE scope = ? AND key_text = ? AND at_ms > ?"),
        {QString::fromLatin1(scope), key, nowMs - kHourMs});
    return q.next() ? q.value(0).toInt() : 0;
}

} // namespace

void RateLimiter::hit(const QString& address, const QString& sessionId, qint64 nowMs) {
    const QString addr = address.trimmed().toLower();
    const QString session = sessionId.left(254);
    // Old entries are of no further use; dropping them keeps the table at one hour of traffic.
    sql::exec(m_db, QStringLiteral("DELETE FROM mail_rate WHERE at_ms <= ?"), {nowMs - kHourMs});

    // Example: with a limit of 5 and five rows younger than an hour, 5 >= 5 refuses the request.
    // Both checks come before any insert, so a refused request leaves nothing behind. An empty
    // session id skips the session limit.
    if (recent(m_db, "A", addr, nowMs) >= m_limits.perAddressPerHour)
        throw MailRefused(QStringLiteral("Przekroczono limit wiadomości na adres %1 (%2 na godzinę). "
                                         "Spróbuj ponownie później.")
                              .arg(addr)
                              .arg(m_limits.perAddressPerHour));
    if (!session.isEmpty() && recent(m_db, "S", session, nowMs) >= m_limits.perSessionPerHour)
        throw MailRefused(
            QStringLiteral("Przekroczono limit wiadomości wysyłanych w tej sesji (%1 na godzinę). "
                           "Spróbuj ponownie później.")
                .arg(m_limits.perSessionPerHour));

    // The address is stored after trimming and lower-casing, so every spelling of one address adds
    // to the same count.
    sql::exec(m_db, QStringLiteral("INSERT INTO mail_rate (scope, key_text, at_ms) VALUES ('A', ?, ?)"),
              {addr, nowMs});
    if (!session.isEmpty())
        sql::exec(m_db, QStringLiteral("INSERT INTO mail_rate (scope, key_text, at_ms) VALUES ('S', ?, ?)"),
                  {session, nowMs});
}

} // namespace vx::mail
