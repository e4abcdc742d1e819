#pragma once
// The delivery worker: a thread of its own with a database connection of its own, sending due
// outbox rows until stopped. Rows left pending by an earlier run (or by another instance whose
// lease ran out) are picked up like new ones.
#include "appserver/mail/transport.h"

#include <QString>

#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace vx::mail {

// What QSqlDatabase::addDatabase / setters need to open a connection.
struct DbParams {
    QString driver = QStringLiteral("QSQLITE"); // or "QPSQL"
    QString databaseName;
    QString host;
    int port = -1;
    QString user;
    QString password;
    QString connectOptions; // e.g. "QSQLITE_BUSY_TIMEOUT=5000"
};

struct DeliverySettings {
    SmtpSettings smtp; // used when smtp.url is set
    QString mailDir;   // used when set and there is no SMTP url: each mail becomes an .eml file
    // Neither set: mails stay pending in the outbox.
    bool configured() const { return !smtp.url.isEmpty() || !mailDir.isEmpty(); }
};

struct RetryPolicy {
    qint64 firstDelayMs = 10'000;  // after the first failure; doubled after each further one
    qint64 maxDelayMs = 3'600'000; // never waits longer than this between attempts
    qint64 leaseMs = 300'000;      // how long a claimed row is ours; longer than one SMTP attempt
    qint64 pollMs = 2'000;         // how often the outbox is looked at without a wake()
    int batch = 20;
};

// Delay before attempt `attempts + 1` after `attempts` failed ones.
qint64 retryDelayMs(const RetryPolicy& policy, int attempts);

class DeliveryWorker {
public:
    DeliveryWorker(DbParams db, DeliverySettings delivery, RetryPolicy policy = {},
                   std::function<qint64()> clockMs = {});
    ~DeliveryWorker(); // stops and joins
    DeliveryWorker(const DeliveryWorker&) = delete;
    DeliveryWorker& operator=(const DeliveryWorker&) = delete;

    void start();
    void stop();
    void wake(); // a mail was queued: look now instead of at the next poll

    // Number of delivery rounds run (for tests and diagnostics).
    int rounds() const;
    QString lastDatabaseError() const;

private:
    void run();
    int deliverDue(class Outbox& outbox);

    DbParams m_db;
    DeliverySettings m_delivery;
    RetryPolicy m_policy;
    std::function<qint64()> m_clock;
    QString m_owner;
    std::thread m_thread;
    mutable std::mutex m_mutex;
    std::condition_variable m_cv;
    bool m_stop = false;
    bool m_woken = false;
    int m_rounds = 0;
    QString m_dbError;
};

} // namespace vx::mail
