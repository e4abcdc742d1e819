/*
 * Keeps outgoing mails as rows of mail_outbox. Each row moves from pending (0) to sent (1) or
 * failed (2) while leased to a named owner. enqueue inserts a pending row that is due at once.
 * claimDue picks due, unleased rows and takes each one with a conditional update. The mark calls
 * then finish a row or schedule a retry, but only while the caller's owner name is still on it.
 * Every statement goes through sql::exec on the connection given at construction.
 */
#include "appserver/mail/outbox.h"

#include "appserver/mail/sqlutil.h"

namespace vx::mail {

// The two dialects differ only in the auto-increment key and the binary column type. IF NOT EXISTS
// makes a rerun harmless. The mail_rate table and its index belong to RateLimiter's count queries,
// while mail_outbox_due serves claimDue's filter on status and due time.
QStringList outboxMigration(bool postgres) {
    const QString id = postgres ? QStringLiteral("BIGSERIAL PRIMARY KEY")
                                : QStringLiteral("INTEGER PRIMARY KEY AUTOINCREMENT");
    const QString blob = postgres ? QStringLiteral("BYTEA") : QStringLiteral("BLOB");
    return {
        QStringLiteral("CREATE TABLE IF NOT EXISTS mail_outbox ("
                       " id %1,"
                       " created_at BIGINT NOT NULL,"
                       " kind INTEGER NOT NULL,"
                       " sender VARCHAR(254) NOT NULL,"
                       " recipient VARCHAR(254) NOT NULL,"
                       " subject VARCHAR(200) NOT NULL,"
                       " message %2,"
                       " status INTEGER NOT NULL DEFAULT 0,"
                       " attempts INTEGER NOT NULL DEFAULT 0,"
                       " next_attempt_at BIGINT NOT NULL,"
                       " lease_until BIGINT NOT NULL DEFAULT 0,"
                       " lease_owner VARCHAR(64),"
                       " sent_at BIGINT,"
                       " last_error VARCHAR(1000))")
            .arg(id, blob),
        QStringLiteral("CREATE INDEX IF NOT EXISTS mail_outbox_due ON mail_outbox (status, next_attempt_at)"),
        QStringLiteral("CREATE TABLE IF NOT EXISTS mail_rate ("
                       " scope CHAR(1) NOT NULL,"
                       " key_text VARCHAR(254) NOT NULL,"
                       " at_ms BIGINT NOT NULL)"),
        QStringLiteral("CREATE INDEX IF NOT EXISTS mail_rate_key ON mail_rate (scope, key_text, at_ms)"),
    };
}

namespace {

// The order of these columns must match the indexes rowOf reads.
const QString kColumns = QStringLiteral("id, created_at, kind, sender, recipient, subject, message, status, "
                                        "attempts, next_attempt_at, last_error");

OutboxRow rowOf(const QSqlQuery& q) {
    OutboxRow r;
    r.id = q.value(0).toLongLong();
    r.createdAt = q.value(1).toLongLong();
    r.kind = q.value(2).toInt();
    r.sender = q.value(3).toString();
    r.recipient = q.value(4).toString();
    r.subject = q.value(5).toString();
    r.message = q.value(6).toByteArray();
    r.status = OutboxStatus(q.value(7).toInt());
    r.attempts = q.value(8).toInt();
    r.nextAttemptAt = q.value(9).toLongLong();
    r.lastError = q.value(10).toString();
    return r;
}

} // namespace

qint64 Outbox::enqueue(const OutgoingMail& mail, qint64 nowMs) {
    QSqlQuery q = sql::exec(
        m_db,
        QStringLiteral("INSERT INTO mail_outbox (created_at, kind, sender, recipient, subject, "
                       "message, status, attempts, next_attempt_at, lease_until) "
                       "VALUES (?, ?, ?, ?, ?, ?, 0, 0, ?, 0) RETURNING id"),
        {nowMs, mail.kind, mail.sender, mail.recipient, mail.subject.left(200), mail.message, nowMs});
    if (!q.next()) throw Error(QStringLiteral("Błąd bazy danych poczty: nie zapisano wiadomości w kolejce."));
    return q.value(0).toLongLong();
}

QList<OutboxRow> Outbox::claimDue(const QString& owner, qint64 nowMs, qint64 leaseMs, int limit) {
    QList<qint64> candidates;
    {
        // The select and the updates are separate statements, so another instance may take a
        // candidate in between. The repeated conditions in the update catch that. The oldest due
        // rows come first, and limit bounds how many rows one pass looks at.
        QSqlQuery q =
            sql::exec(m_db,
                      QStringLiteral("SELECT id FROM mail_outbox WHERE status = 0 AND next_attempt_at <= ? "
                                     "AND lease_until <= ? ORDER BY next_attempt_at, id LIMIT ?"),
                      {nowMs, nowMs, limit});
        while (q.next())
            candidates.append(q.value(0).toLongLong());
    }
    QList<OutboxRow> claimed;
    for (qint64 id : candidates) {
        // The conditional update is the lease: of two instances racing for a row, one changes it.
        QSqlQuery u = sql::exec(m_db,
                                QStringLiteral("UPDATE mail_outbox SET lease_until = ?, lease_owner = ? "
                                               "WHERE id = ? AND status = 0 AND lease_until <= ?"),
                                {nowMs + leaseMs, owner, id, nowMs});
        // An affected count other than 1 means the row was leased, finished or removed since the
        // select.
        if (u.numRowsAffected() != 1) continue;
        // The row is read again after the lease so the caller gets every column; a row that is
        // gone by then is skipped.
        if (auto r = row(id)) claimed.append(*r);
    }
    return claimed;
}

// The message is set to NULL once sent, and the envelope columns stay. The lease_owner condition
// means an owner whose lease was taken over by another claim changes nothing.
void Outbox::markSent(qint64 id, const QString& owner, qint64 nowMs) {
    sql::exec(m_db,
              QStringLiteral(
                  "UPDATE mail_outbox SET status = 1, sent_at = ?, attempts = attempts + 1, message = NULL, "
                  "lease_until = 0, last_error = NULL WHERE id = ? AND lease_owner = ?"),
              {nowMs, id, owner});
}

// Clearing the lease lets claimDue pick the row again once nextAttemptAt has passed. The error is
// cut to the 1000 characters of its column.
void Outbox::markRetry(qint64 id, const QString& owner, qint64 nextAttemptAt, const QString& error) {
    sql::exec(m_db,
              QStringLiteral(
                  "UPDATE mail_outbox SET attempts = attempts + 1, next_attempt_at = ?, lease_until = 0, "
                  "last_error = ? WHERE id = ? AND lease_owner = ? AND status = 0"),
              {nextAttemptAt, error.left(1000), id, owner});
}

// Status 2 is never selected by claimDue, so a failed row is not tried again.
void Outbox::markFailed(qint64 id, const QString& owner, const QString& error) {
    sql::exec(m_db,
              QStringLiteral("UPDATE mail_outbox SET status = 2, attempts = attempts + 1, lease_until = 0, "
                             "last_error = ? WHERE id = ? AND lease_owner = ? AND status = 0"),
              {error.left(1000), id, owner});
}

// lease_until 0 makes the rows claimable at once. lease_owner stays until the next claim
// overwrites it.
void Outbox::releaseLeases(const QString& owner) {
    sql::exec(m_db,
              QStringLiteral("UPDATE mail_outbox SET lease_until = 0 WHERE lease_owner = ? AND status = 0"),
              {owner});
}

std::optional<OutboxRow> Outbox::row(qint64 id) {
    QSqlQuery q =
        sql::exec(m_db, QStringLiteral("SELECT %1 FROM mail_outbox WHERE id = ?").arg(kColumns), {id});
    if (!q.next()) return std::nullopt;
    return rowOf(q);
}

int Outbox::count(OutboxStatus status) {
    QSqlQuery q =
        sql::exec(m_db, QStringLiteral("SELECT COUNT(*) FROM mail_outbox WHERE status = ?"), {int(status)});
    // A query that returns no row counts as 0.
    return q.next() ? q.value(0).toInt() : 0;
}

} // namespace vx::mail
