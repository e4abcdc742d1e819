/*
 * Builds a firm's weekly mail of overdue and soon-due inspections and picks its recipients. A
 * background thread queues that mail at most once per firm per week. The thread calls runOnce
 * every digestCheckSec seconds. runOnce selects firms that have a positive schedule interval, no
 * claim for the current week, digests switched on, and a chosen weekday and hour that have passed.
 * sendOne then claims the week and enqueues one mail per recipient in a single transaction. The
 * digest_claims row is what stops a second send, across rounds and across servers sharing the
 * database.
 */
#include "appserver/methods/digest.h"

#include "appserver/mail/mime.h"
#include "appserver/mail/outbox.h"
#include "appserver/methods/firm.h"
#include "appserver/methods/inspections.h"
#include "appserver/pdf/worksheet.h"
#include "dataset/errors.h"

#include <QSqlQuery>
#include <QTimeZone>

#include <cstdio>

namespace vx::methods {

namespace {

// This sets the horizon for "soon". The subject and headings spell out 7 as literal text, so they
// do not follow this constant.
constexpr int kSoonDays = 7;

// For example, number "00042-24" with town "Lublin" and no street gives "00042-24, Lublin".
QString place(const DueRow& r) {
    QStringList parts{r.numerId};
    if (!r.miejscowosc.isEmpty()) parts << r.miejscowosc;
    if (!r.ulica.isEmpty()) parts << r.ulica;
    return parts.join(QStringLiteral(", "));
}

QString lastDone(const DueRow& r) {
    return r.ostatnio.isValid() ? r.ostatnio.toString(Qt::ISODate) : QStringLiteral("nigdy");
}

} // namespace

// Moves back to the Monday of the day's week (dayOfWeek is 1 for Monday, 7 for Sunday) and takes
// its Julian day. For example, a Wednesday (3) moves back two days. All seven days of a week give
// the same key, which serves both as the claim key and to find that Monday.
qint64 weekKey(QDate day) {
    return day.addDays(1 - day.dayOfWeek()).toJulianDay();
}

Digest prepareDigest(store::Database& db, int idInst, QDate today) {
    DueFilter filter;
    filter.horizonDays = kSoonDays;
    // At most kDigestRows rows are returned, but total and overdue count every due row; the
    // difference is shown as "i N więcej".
    const DueList due = dueRows(db, idInst, today, filter, kDigestRows);
    Digest d;
    d.total = due.total;
    d.overdue = due.overdue;
    d.soon = due.total - due.overdue;
    // With nothing due, the digest is left without subject or body. sendOne then looks up no
    // recipients and queues nothing, yet the week is still claimed.
    if (d.total == 0) return d;

    const QString firm = firmName(db, idInst);
    const QString date = today.toString(Qt::ISODate);
    d.subject = QStringLiteral("Przeglądy: zaległe %1, w ciągu 7 dni %2").arg(d.overdue).arg(d.soon);
    if (!firm.isEmpty()) d.subject += QStringLiteral(" — ") + firm;

    QStringList text{QStringLiteral("Zestawienie przeglądów%1 na dzień %2.")
                         .arg(firm.isEmpty() ? QString() : QStringLiteral(" firmy ") + firm, date),
                     QString(), QStringLiteral("Zaległe: %1").arg(d.overdue),
                     QStringLiteral("W ciągu 7 dni: %1").arg(d.soon)};
    // The firm name is HTML-escaped here but not in the plain-text copy.
    QString html =
        QStringLiteral("<!DOCTYPE html><html lang=\"pl\"><head><meta charset=\"utf-8\"></head><body>"
                       "<p>Zestawienie przeglądów%1 na dzień %2.</p><p>Zaległe: <b>%3</b><br>W ciągu 7 dni: "
                       "<b>%4</b></p>")
            .arg(firm.isEmpty() ? QString() : QStringLiteral(" firmy ") + firm.toHtmlEscaped(), date)
            .arg(d.overdue)
            .arg(d.soon);
    // The rows come in due-date order, the overdue ones first.
    bool headedSoon = false, headedLate = false;
    for (const DueRow& r : due.rows) {
        const bool late = r.zalegle > 0;
        // A section opens at the first overdue row and again at the first row that is not overdue,
        // closing any table already open. For example, rows late, late, soon give a "Zaległe"
        // table of two rows followed by a "W ciągu 7 dni" table of one.
        if ((late && !headedLate) || (!late && !headedSoon)) {
            if (headedLate || headedSoon) html += QStringLiteral("</table>");
            const QString heading = late ? QStringLiteral("Zaległe") : QStringLiteral("W ciągu 7 dni");
            text << QString() << heading + u':';
            html += QStringLiteral("<h3>%1</h3><table border=\"1\" cellpadding=\"4\" cellspacing=\"0\">"
                                   "<tr><th>Słup</th><th>Miejscowość</th><th>Ulica</th><th>Przegląd</th>"
                                   "<th>Termin</th><th>Ostatnio</th></tr>")
                        .arg(heading);
            (late ? headedLate : headedSoon) = true;
        }
        text << QStringLiteral("- %1 — %2, termin %3 (%4), ostatnio: %5")
                    .arg(place(r), r.zadanie, r.termin.toString(Qt::ISODate), pdf::lateness(r.zalegle),
                         lastDone(r));
        html +=
            QStringLiteral("<tr><td>%1</td><td>%2</td><td>%3</td><td>%4</td><td>%5 (%6)</td><td>%7</td></tr>")
                .arg(r.numerId.toHtmlEscaped(), r.miejscowosc.toHtmlEscaped(), r.ulica.toHtmlEscaped(),
                     r.zadanie.toHtmlEscaped(), r.termin.toString(Qt::ISODate), pdf::lateness(r.zalegle),
                     lastDone(r));
    }
    // This closes the table of the last section opened.
    html += QStringLiteral("</table>");
    // For example, a total of 60 against 50 listed rows adds "i 10 więcej" to both copies.
    if (due.total > due.rows.size()) {
        const QString more = QStringLiteral("i %1 więcej").arg(due.total - due.rows.size());
        text << more;
        html += QStringLiteral("<p>%1</p>").arg(more);
    }
    const QString footer =
        QStringLiteral("Wiadomość wysłana automatycznie przez serwer Vexil. Dzień i godzinę "
                       "wysyłki albo jej wyłączenie ustawia właściciel lub administrator firmy.");
    text << QString() << footer;
    html += QStringLiteral("<p style=\"color:#666666\">%1</p></body></html>").arg(footer);
    d.text = text.join(QStringLiteral("\r\n"));
    d.html = html;
    return d;
}

// Recipients are active users (akt <> 0) of groups 0 and 1, in key order, each by e-mail, or by
// login when the e-mail is not a valid address. The firm's office address is added last. take()
// returns true for an address already listed, so a duplicate e-mail does not fall back to the
// login; duplicates are compared without regard to case.
QStringList digestRecipients(store::Database& db, int idInst) {
    QStringList out;
    auto take = [&out](const QString& address) {
        const QString a = address.trimmed();
        if (!mail::isValidAddress(a)) return false;
        for (const QString& o : out)
            if (o.compare(a, Qt::CaseInsensitive) == 0) return true;
        out << a;
        return true;
    };
    QSqlQuery q =
        store::exec(db,
                    QStringLiteral("SELECT email, login FROM tuh WHERE id_inst = ? AND grupa IN (0, 1) "
                                   "AND akt <> 0 ORDER BY id_tuh"),
                    {idInst});
    while (q.next())
        if (!take(q.value(0).toString())) take(q.value(1).toString());
    take(firmSettings(db, idInst).emailBiura);
    return out;
}

DigestScheduler::DigestScheduler(store::Database& db, const server::Config& config,
                                 std::function<void()> onQueued)
    : m_db(db), m_config(config), m_onQueued(std::move(onQueued)) {}

// The flag is set under the mutex before notifying, so the wait's predicate cannot miss it. join()
// lets a round in progress finish first.
DigestScheduler::~DigestScheduler() {
    {
        std::lock_guard lock(m_mutex);
        m_stop = true;
    }
    m_wake.notify_all();
    if (m_thread.joinable()) m_thread.join();
}

void DigestScheduler::start() {
    // start() may be called only once: assigning to a joinable std::thread calls std::terminate.
    m_thread = std::thread([this] { run(); });
}

void DigestScheduler::run() {
    std::unique_lock lock(m_mutex);
    while (!m_stop) {
        // The mutex guards only m_stop and the wait. The round runs unlocked so the destructor can
        // set the flag meanwhile.
        lock.unlock();
        try {
            const int queued = runOnce(m_config.now());
            // With a set clock (tests) every round is told, so a test can wait for rounds.
            if (m_config.clockStart.isValid())
                std::fprintf(stderr, "vexil-server: przeglądy tygodniowe sprawdzone (%d)\n", queued);
        } catch (const Error& e) {
            // The database may be restarting; the next round tries again.
            std::fprintf(stderr, "vexil-server: przeglądy tygodniowe: %s\n",
                         e.message().toUtf8().constData());
        }
        lock.lock();
        // The predicate ends the wait early once m_stop is set, including when it was set during
        // the round.
        m_wake.wait_for(lock, std::chrono::seconds(m_config.digestCheckSec), [this] { return m_stop; });
    }
}

int DigestScheduler::runOnce(const QDateTime& now) {
    const QDate today = now.date();
    const qint64 week = weekKey(today);
    const QDate monday = QDate::fromJulianDay(week);
    // Default-constructed settings supply the values COALESCE uses for firms that have no
    // firm_settings row.
    const FirmSettings defaults;
    // Firms with a schedule whose week nobody has claimed; whose time has come is decided here.
    QList<int> due;
    {
        QSqlQuery q = store::exec(
            m_db,
            QStringLiteral(
                "SELECT t.id_inst, COALESCE(f.digest_on, ?), COALESCE(f.digest_weekday, ?), "
                "COALESCE(f.digest_hour, ?) FROM tenants t "
                "LEFT JOIN firm_settings f ON f.id_inst = t.id_inst "
                "WHERE NOT EXISTS (SELECT 1 FROM digest_claims c WHERE c.id_inst = t.id_inst AND c.week = ?) "
                "AND EXISTS (SELECT 1 FROM inspection_schedule h WHERE h.id_inst = t.id_inst AND h.dni > 0) "
                "ORDER BY t.id_inst"),
            {defaults.digestOn ? 1 : 0, defaults.digestWeekday, defaults.digestHour, week});
        while (q.next()) {
            if (q.value(1).toInt() == 0) continue;
            // The slot is Monday plus (weekday − 1) days at the set hour, in now's time zone. For
            // example, weekday 3 and hour 7 give Wednesday 07:00. A firm stays due from then until
            // the week ends, so a server that was down at that time still sends later in the week.
            const QDateTime slot(monday.addDays(q.value(2).toInt() - 1), QTime(q.value(3).toInt(), 0),
                                 now.timeZone());
            if (now >= slot) due << q.value(0).toInt();
        }
    }
    int queued = 0;
    // An Error from one firm leaves runOnce, and run() reports it. Firms after it in key order
    // wait for the next round.
    for (int idInst : due)
        if (sendOne(idInst, now, week)) ++queued;
    // The callback fires only when at least one firm had mail queued in this round.
    if (queued && m_onQueued) m_onQueued();
    return queued;
}

bool DigestScheduler::sendOne(int idInst, const QDateTime& now, qint64 week) {
    // The digest and recipients are built before the transaction, so servers that lose the claim
    // also build them.
    const Digest d = prepareDigest(m_db, idInst, now.date());
    const QStringList to = d.total > 0 ? digestRecipients(m_db, idInst) : QStringList();
    bool claimed = false;
    m_db.transaction([&] {
        // The claim first: of servers racing for the firm's week, one inserts it, the others wait
        // for its commit and insert nothing.
        claimed = store::exec(
                      m_db,
                      QStringLiteral("INSERT INTO digest_claims (id_inst, week, claimed_ms) VALUES (?, ?, ?) "
                                     "ON CONFLICT (id_inst, week) DO NOTHING"),
                      {idInst, week, now.toMSecsSinceEpoch()})
                      .numRowsAffected() == 1;
        // A server that lost the claim leaves the transaction without enqueuing anything.
        if (!claimed) return;
        // The outbox writes through the transaction's connection, so the mails commit together
        // with the claim.
        mail::Outbox outbox(m_db.connection());
        for (const QString& address : to) {
            mail::MessageParts parts;
            parts.fromAddress = m_config.mailFrom.trimmed();
            parts.fromName = m_config.mailFromName;
            parts.to = address;
            parts.subject = d.subject;
            parts.body = d.text;
            parts.html = d.html;
            parts.date = now;
            outbox.enqueue(
                {kDigestMailKind, parts.fromAddress, address, d.subject, mail::buildMessage(parts)},
                store::nowMs());
        }
    });
    // Returns true only when this call made the claim and there was at least one recipient. A
    // claimed week with no valid address returns false, and that week is not tried again.
    return claimed && !to.isEmpty();
}

} // namespace vx::methods
