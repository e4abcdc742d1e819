#pragma once
// The weekly inspection digest: for each firm with a schedule, once a week at the firm's weekday
// and hour (default Monday 7:00, or switched off), a Polish mail in text and HTML to its owner and
// administrators and to its office address, listing the inspections overdue and due within 7 days.
//
// Several servers may share one PostgreSQL: a firm's week is claimed by a row written in the same
// transaction that puts the firm's mails into the durable outbox, so exactly one server queues
// them, and the outbox's worker delivers them (retrying while the mail server refuses).
#include "appserver/core/config.h"
#include "appserver/store/database.h"

#include <QDate>
#include <QDateTime>
#include <QString>
#include <QStringList>

#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace vx::methods {

// The outbox's kind of a digest mail (the client's mail kinds are 1–4).
inline constexpr int kDigestMailKind = 10;
// Rows listed in one mail; the rest are counted ("i N więcej").
inline constexpr int kDigestRows = 200;

struct Digest {
    int overdue = 0; // due before today
    int soon = 0;    // due today or within 7 days
    int total = 0;   // overdue + soon; 0: nothing to send
    QString subject, text, html;
};

// The digest of one firm as of `today`.
Digest prepareDigest(store::Database& db, int idInst, QDate today);
// The firm's active owner and administrators (their e-mail, else their login when it is an
// address) and its office address, each once; never anyone of another firm.
QStringList digestRecipients(store::Database& db, int idInst);

// The Monday of the week of `day`, as a Julian day number: the week's key of a claim.
qint64 weekKey(QDate day);

class DigestScheduler {
public:
    // `onQueued` is called after a round queued mails (typically DeliveryWorker::wake).
    DigestScheduler(store::Database& db, const server::Config& config, std::function<void()> onQueued);
    ~DigestScheduler(); // stops the thread
    DigestScheduler(const DigestScheduler&) = delete;
    DigestScheduler& operator=(const DigestScheduler&) = delete;

    void start(); // a round now and then every config.digestCheckSec
    // One round at `now`: claims and queues the digest of every firm whose time this week has
    // come and whose week nobody claimed yet; answers the number of firms whose mails it queued.
    int runOnce(const QDateTime& now);

private:
    void run();
    bool sendOne(int idInst, const QDateTime& now, qint64 week);

    store::Database& m_db;
    const server::Config& m_config;
    std::function<void()> m_onQueued;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_stop = false;
    std::thread m_thread;
};

} // namespace vx::methods
