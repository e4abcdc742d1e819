#pragma once
// The durable outbox: every mail is a row before anyone tries to send it, so a crash, a restart or
// an unreachable mail server loses nothing. Several server instances may share one outbox; a
// worker leases a row before sending it, so two instances do not send the same mail at once.
#include <QByteArray>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>
#include <optional>

namespace vx::mail {

// Statements creating the outbox and rate tables (idempotent), for the server's migrations.
QStringList outboxMigration(bool postgres);

enum class OutboxStatus { Pending = 0, Sent = 1, Failed = 2 };

struct OutgoingMail {
    int kind = 0;
    QString sender;
    QString recipient;
    QString subject;    // for an operator looking at the table
    QByteArray message; // the complete Internet message
};

struct OutboxRow {
    qint64 id = 0;
    qint64 createdAt = 0; // ms since the epoch, UTC
    int kind = 0;
    QString sender;
    QString recipient;
    QString subject;
    QByteArray message; // empty once sent: delivered mails keep their envelope, not their content
    OutboxStatus status = OutboxStatus::Pending;
    int attempts = 0;
    qint64 nextAttemptAt = 0;
    QString lastError;
};

// All calls work on the connection given (one per thread, as QtSql requires) and throw vx::Error
// when the database fails.
class Outbox {
public:
    explicit Outbox(QSqlDatabase db) : m_db(std::move(db)) {}

    qint64 enqueue(const OutgoingMail& mail, qint64 nowMs);

    // Leases up to `limit` due pending rows for `leaseMs` to `owner`; returns them. A row leased by
    // someone else is skipped until that lease runs out.
    QList<OutboxRow> claimDue(const QString& owner, qint64 nowMs, qint64 leaseMs, int limit);
    void markSent(qint64 id, const QString& owner, qint64 nowMs);
    void markRetry(qint64 id, const QString& owner, qint64 nextAttemptAt, const QString& error);
    void markFailed(qint64 id, const QString& owner, const QString& error);

    // Gives back every pending row `owner` still leases (a worker shutting down).
    void releaseLeases(const QString& owner);

    std::optional<OutboxRow> row(qint64 id);
    int count(OutboxStatus status);

private:
    QSqlDatabase m_db;
};

} // namespace vx::mail
