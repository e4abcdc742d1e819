#include "appserver/core/sessions.h"

#include "appserver/core/passwords.h"

#include <atomic>

namespace vx::server {

using store::exec;
using store::nowMs;

SessionStore::SessionStore(store::Database& db, int timeoutSec)
    : m_db(db), m_timeoutMs(qint64(timeoutSec) * 1000) {}

Session SessionStore::create() {
    static std::atomic<unsigned> created{0};
    const qint64 now = nowMs();
    // Expired sessions are swept now and then rather than on every request.
    if (created.fetch_add(1) % 64 == 0)
        exec(m_db, QStringLiteral("DELETE FROM sessions WHERE last_use_ms < ?"), {now - m_timeoutMs});
    Session s;
    s.id = randomToken(16);
    exec(m_db,
         QStringLiteral("INSERT INTO sessions (id, id_inst, id_tuh, last_use_ms) VALUES (?, NULL, NULL, ?)"),
         {s.id, now});
    return s;
}

std::optional<Session> SessionStore::resume(const QString& id) {
    if (id.isEmpty() || id.size() > 64) return std::nullopt;
    QSqlQuery q = exec(
        m_db,
        QStringLiteral("SELECT s.last_use_ms, s.id_inst, s.id_tuh, t.grupa, t.akt FROM sessions s "
                       "LEFT JOIN tuh t ON t.id_inst = s.id_inst AND t.id_tuh = s.id_tuh WHERE s.id = ?"),
        {id});
    if (!q.next()) return std::nullopt;
    const qint64 now = nowMs();
    const qint64 last = q.value(0).toLongLong();
    if (now - last > m_timeoutMs) {
        exec(m_db, QStringLiteral("DELETE FROM sessions WHERE id = ?"), {id});
        return std::nullopt;
    }
    Session s;
    s.id = id;
    // A user removed or switched off since signing in keeps the session but loses its rights.
    if (!q.isNull(1) && !q.isNull(3) && q.value(4).toInt() != 0) {
        s.idInst = q.value(1).toInt();
        s.idTuh = q.value(2).toInt();
        s.grupa = q.value(3).toInt();
    }
    q.finish();
    if (now - last >= 1000)
        exec(m_db, QStringLiteral("UPDATE sessions SET last_use_ms = ? WHERE id = ?"), {now, id});
    return s;
}

void SessionStore::bind(Session& s, int idInst, int idTuh, int grupa) {
    exec(m_db, QStringLiteral("UPDATE sessions SET id_inst = ?, id_tuh = ?, last_use_ms = ? WHERE id = ?"),
         {idInst, idTuh, nowMs(), s.id});
    s.idInst = idInst;
    s.idTuh = idTuh;
    s.grupa = grupa;
}

void SessionStore::unbind(Session& s) {
    exec(m_db, QStringLiteral("UPDATE sessions SET id_inst = NULL, id_tuh = NULL WHERE id = ?"), {s.id});
    s.idInst = 0;
    s.idTuh = -1;
    s.grupa = -1;
}

} // namespace vx::server
