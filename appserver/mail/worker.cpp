/*
 * Runs a thread that repeatedly claims due outbox rows under a random owner id, hands each to SMTP
 * or the mail folder, and records sent, failed or retry-at. Between rounds it sleeps up to pollMs
 * unless wake() or stop() signals the condition variable, or a full batch suggests more work.
 * start, stop, wake and the readers share m_stop, m_woken, m_rounds and m_dbError under m_mutex.
 * The thread keeps a named QSqlDatabase connection of its own and releases its leases before
 * removing it.
 */
#include "appserver/mail/worker.h"

#include "appserver/mail/outbox.h"
#include "dataset/errors.h"

#include <QDateTime>
#include <QRandomGenerator>
#include <QSqlError>

namespace vx::mail {

// Doubles firstDelayMs once per failure after the first, capped at maxDelayMs. With the defaults,
// attempts 1 gives 10 s and attempts 3 gives 40 s. Doubling stops at the cap, so a huge count
// cannot overflow.
qint64 retryDelayMs(const RetryPolicy& policy, int attempts) {
    qint64 delay = policy.firstDelayMs;
    for (int i = 1; i < attempts && delay < policy.maxDelayMs; ++i)
        delay *= 2;
    return std::min(delay, policy.maxDelayMs);
}

DeliveryWorker::DeliveryWorker(DbParams db, DeliverySettings delivery, RetryPolicy policy,
                               std::function<qint64()> clockMs)
    : m_db(std::move(db)), m_delivery(std::move(delivery)), m_policy(policy), m_clock(std::move(clockMs)) {
    if (!m_clock) m_clock = [] { return QDateTime::currentMSecsSinceEpoch(); };
    // "w" plus 16 hex digits. It marks this worker's leases in the outbox and names its
    // connection.
    m_owner = QStringLiteral("w%1").arg(QRandomGenerator::system()->generate64(), 16, 16, QLatin1Char('0'));
}

DeliveryWorker::~DeliveryWorker() {
    stop();
}

void DeliveryWorker::start() {
    std::lock_guard lock(m_mutex);
    // A second start while running does nothing. After a joined stop, it resets m_stop and runs
    // again.
    if (m_thread.joinable()) return;
    m_stop = false;
    m_thread = std::thread([this] { run(); });
}

void DeliveryWorker::stop() {
    {
        std::lock_guard lock(m_mutex);
        m_stop = true;
    }
    m_cv.notify_all();
    if (m_thread.joinable()) m_thread.join();
}

void DeliveryWorker::wake() {
    {
        std::lock_guard lock(m_mutex);
        // The flag stays set when nobody waits, so a wake during a round ends the next wait at
        // once.
        m_woken = true;
    }
    m_cv.notify_all();
}

int DeliveryWorker::rounds() const {
    std::lock_guard lock(m_mutex);
    return m_rounds;
}

QString DeliveryWorker::lastDatabaseError() const {
    std::lock_guard lock(m_mutex);
    return m_dbError;
}

int DeliveryWorker::deliverDue(Outbox& outbox) {
    const QList<OutboxRow> due = outbox.claimDue(m_owner, m_clock(), m_policy.leaseMs, m_policy.batch);
    for (const OutboxRow& row : due) {
        DeliveryResult r;
        if (!m_delivery.smtp.url.isEmpty()) {
            r = sendSmtp(m_delivery.smtp, row.sender, row.recipient, row.message);
        } else {
            const QString name = QStringLiteral("%1-%2.eml")
                                     .arg(QDateTime::fromMSecsSinceEpoch(row.createdAt, Qt::UTC)
                                              .toString(QStringLiteral("yyyyMMdd-HHmmss")))
                                     .arg(row.id, 8, 10, QLatin1Char('0'));
            r = writeEml(m_delivery.mailDir, name, row.message);
        }
        if (r.ok)
            outbox.markSent(row.id, m_owner, m_clock());
        else if (r.permanent)
            outbox.markFailed(row.id, m_owner, r.error);
        else
            outbox.markRetry(row.id, m_owner, m_clock() + retryDelayMs(m_policy, row.attempts + 1), r.error);
        std::lock_guard lock(m_mutex);
        if (m_stop) break; // rows not reached keep their lease until it runs out, then anyone may send them
    }
    return int(due.size());
}

void DeliveryWorker::run() {
    // Unique per worker, so several workers in one process do not share a connection.
    const QString name = QStringLiteral("vx_mail_worker_") + m_owner;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(m_db.driver, name);
        db.setDatabaseName(m_db.databaseName);
        if (!m_db.host.isEmpty()) db.setHostName(m_db.host);
        if (m_db.port > 0) db.setPort(m_db.port);
        if (!m_db.user.isEmpty()) db.setUserName(m_db.user);
        if (!m_db.password.isEmpty()) db.setPassword(m_db.password);
        db.setConnectOptions(m_db.connectOptions);
        Outbox outbox(db);

        for (;;) {
            {
                std::lock_guard lock(m_mutex);
                if (m_stop) break;
            }
            int handled = 0;
            if (m_delivery.configured()) {
                try {
                    // A failed open is thrown as Error, so it takes the same recovery path as
                    // errors raised during delivery.
                    if (!db.isOpen() && !db.open()) throw Error(db.lastError().text());
                    handled = deliverDue(outbox);
                    std::lock_guard lock(m_mutex);
                    m_dbError.clear();
                } catch (const Error& e) {
                    // The database may be restarting; drop the connection and try again next round.
                    db.close();
                    std::lock_guard lock(m_mutex);
                    m_dbError = e.message();
                }
            }
            std::unique_lock lock(m_mutex);
            // Counted even when delivery is not configured or the round failed, so rounds() keeps
            // advancing.
            ++m_rounds;
            // A full batch means more may be due right away.
            if (handled < m_policy.batch)
                m_cv.wait_for(lock, std::chrono::milliseconds(m_policy.pollMs),
                              [this] { return m_stop || m_woken; });
            m_woken = false;
        }
        // Leases of a lost connection are not released here; they expire after leaseMs.
        if (db.isOpen()) {
            try {
                outbox.releaseLeases(m_owner);
            } catch (const Error&) {
                // the leases run out by themselves
            }
        }
        db.close();
    }
    // Called after the scope ends, so neither db nor outbox still holds the connection.
    QSqlDatabase::removeDatabase(name);
}

} // namespace vx::mail
