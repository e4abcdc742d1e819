#include "appserver/core/sessions.h"

#include "appserver/core/passwords.h"
#include "dataset/errors.h"

#include <algorithm>

namespace vx::server {

using store::exec;
using store::nowMs;
using store::Prepared;

namespace {
constexpr qint64 kMinuteMs = 60 * 1000;
constexpr qint64 kSweepEveryMs = 1000;
constexpr qint64 kRefusedRecheckMs = 1000;
constexpr size_t kMaxRefusedKept = 10000;
} // namespace

SessionStore::SessionStore(store::Database& db, const SessionSettings& settings)
    : m_db(db), m_timeoutMs(qint64(settings.timeoutSec) * 1000),
      m_anonymousMs(qint64(std::min(settings.anonymousTimeoutSec, settings.timeoutSec)) * 1000),
      m_startsPerMinute(settings.startsPerMinute) {}

void SessionStore::sweepWhenDue(qint64 now) {
    qint64 last = m_lastSweep.load();
    if (now - last < kSweepEveryMs || !m_lastSweep.compare_exchange_strong(last, now)) return;
    exec(
        m_db,
        QStringLiteral("DELETE FROM sessions WHERE last_use_ms < ? AND (id_inst IS NULL OR last_use_ms < ?)"),
        {now - m_anonymousMs, now - m_timeoutMs});
    exec(m_db, QStringLiteral("DELETE FROM session_starts WHERE window_ms < ?"), {now - 2 * kMinuteMs});
}

// The count is kept per address and minute, and a start is allowed while the starts of the
// current minute plus the previous minute's, weighted by how much of it still lies within the last
// 60 seconds, stay within the limit: a sliding minute, so a burst across the turn of a minute does
// not get twice the limit. Refused attempts count too: a client that keeps asking stays refused.
bool SessionStore::allowStart(const QString& address, qint64 now) {
    if (m_startsPerMinute <= 0) return true;
    {
        std::lock_guard lock(m_refusedMutex);
        if (auto it = m_refusedUntil.find(address); it != m_refusedUntil.end()) {
            if (now < it->second) return false;
            m_refusedUntil.erase(it);
        }
    }
    const qint64 window = now - now % kMinuteMs;
    qint64 n = 0, previous = 0;
    {
        Prepared p(
            m_db,
            QStringLiteral(
                "INSERT INTO session_starts (address, window_ms, n, prev_n) VALUES (?, ?, 1, 0) "
                "ON CONFLICT (address) DO UPDATE SET "
                "prev_n = CASE WHEN session_starts.window_ms = excluded.window_ms THEN session_starts.prev_n "
                "WHEN session_starts.window_ms = excluded.window_ms - 60000 THEN session_starts.n ELSE 0 "
                "END, "
                "n = CASE WHEN session_starts.window_ms = excluded.window_ms THEN session_starts.n + 1 ELSE "
                "1 END, "
                "window_ms = excluded.window_ms RETURNING n, prev_n"),
            {address.left(64), window});
        if (!p.next()) throw Error(QStringLiteral("Licznik nowych sesji nie zwrócił wartości"));
        n = p.integer(0);
        previous = p.integer(1);
    }
    if (previous * (kMinuteMs - (now - window)) + n * kMinuteMs <= qint64(m_startsPerMinute) * kMinuteMs)
        return true;
    std::lock_guard lock(m_refusedMutex);
    if (m_refusedUntil.size() >= kMaxRefusedKept) m_refusedUntil.clear();
    m_refusedUntil[address] = now + kRefusedRecheckMs;
    return false;
}

std::optional<Session> SessionStore::create(const QString& address) {
    const qint64 now = nowMs();
    sweepWhenDue(now);
    if (!allowStart(address, now)) return std::nullopt;
    Session s;
    s.id = randomToken(16);
    Prepared(
        m_db,
        QStringLiteral("INSERT INTO sessions (id, id_inst, id_tuh, last_use_ms) VALUES (?, NULL, NULL, ?)"),
        {s.id, now});
    return s;
}

std::optional<Session> SessionStore::resume(const QString& id) {
    if (id.isEmpty() || id.size() > 64) return std::nullopt;
    const qint64 now = nowMs();
    Session s;
    s.id = id;
    qint64 last = 0;
    {
        static const store::Sql lookUp(
            QStringLiteral("SELECT s.last_use_ms, s.id_inst, s.id_tuh, t.grupa, t.akt FROM sessions s "
                           "LEFT JOIN tuh t ON t.id_inst = s.id_inst AND t.id_tuh = s.id_tuh "
                           "WHERE s.id = ?"));
        Prepared p(m_db, lookUp, {id});
        if (!p.next()) return std::nullopt;
        last = p.integer(0);
        s.tenantBound = !p.isNull(1);
        // A user removed or switched off since signing in keeps the session but loses its rights.
        if (s.tenantBound && !p.isNull(3) && p.integer(4) != 0) {
            s.idInst = int(p.integer(1));
            s.idTuh = int(p.integer(2));
            s.grupa = int(p.integer(3));
        }
    }
    if (now - last > timeoutMs(s)) {
        close(id);
        return std::nullopt;
    }
    // The last use is written only when it has moved on by a step small against the timeout, so
    // a client calling every few seconds does not write on each call.
    if (now - last >= std::clamp<qint64>(timeoutMs(s) / 100, 1000, 60 * 1000)) {
        static const store::Sql touch(QStringLiteral("UPDATE sessions SET last_use_ms = ? WHERE id = ?"));
        Prepared(m_db, touch, {now, id});
    }
    return s;
}

void SessionStore::bind(Session& s, int idInst, int idTuh, int grupa) {
    exec(m_db, QStringLiteral("UPDATE sessions SET id_inst = ?, id_tuh = ?, last_use_ms = ? WHERE id = ?"),
         {idInst, idTuh, nowMs(), s.id});
    s.tenantBound = true;
    s.idInst = idInst;
    s.idTuh = idTuh;
    s.grupa = grupa;
}

void SessionStore::unbind(Session& s) {
    exec(m_db, QStringLiteral("UPDATE sessions SET id_inst = NULL, id_tuh = NULL WHERE id = ?"), {s.id});
    s.tenantBound = false;
    s.idInst = 0;
    s.idTuh = -1;
    s.grupa = -1;
}

void SessionStore::close(const QString& id) {
    if (id.isEmpty() || id.size() > 64) return;
    Prepared(m_db, QStringLiteral("DELETE FROM sessions WHERE id = ?"), {id});
}

} // namespace vx::server
