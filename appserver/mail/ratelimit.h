#pragma once
// Mails per recipient address and per session within a sliding hour, counted in the database so
// that every server instance sees the same counts.
#include <QSqlDatabase>
#include <QString>

namespace vx::mail {

struct RateLimits {
    int perAddressPerHour = 5;
    int perSessionPerHour = 20;
};

class RateLimiter {
public:
    RateLimiter(QSqlDatabase db, RateLimits limits) : m_db(std::move(db)), m_limits(limits) {}

    // Counts one mail to `address` (compared case-insensitively) asked for by `sessionId` (empty:
    // not counted per session) at `nowMs`, or throws MailRefused when either limit is reached; a
    // refused request is not counted. Under simultaneous requests the limit may be passed by at
    // most the number of requests racing.
    void hit(const QString& address, const QString& sessionId, qint64 nowMs);

private:
    QSqlDatabase m_db;
    RateLimits m_limits;
};

} // namespace vx::mail
