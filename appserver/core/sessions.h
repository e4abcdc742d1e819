#pragma once
// Sessions live in the database, so any server instance on the same database can serve any
// request. A session starts unbound; a successful sign-in binds it to one tenant and user.
//
// Anyone holding the program's fixed credential can open sessions, so their number is bounded:
// a session that never signed in ends after a short inactivity of its own, and each client
// address may start only so many sessions a minute. Both are kept in the database, so they hold
// across several servers on one PostgreSQL.
#include "appserver/store/database.h"

#include <QString>
#include <atomic>
#include <mutex>
#include <optional>
#include <unordered_map>

namespace vx::server {

struct Session {
    QString id;
    bool tenantBound = false; // the session names a tenant: the long inactivity timeout applies
    int idInst = 0;           // 0: not signed in
    int idTuh = -1;
    int grupa = -1; // the user's role, read afresh with every request
    bool bound() const { return idInst > 0 && idTuh >= 0 && grupa >= 0; }
};

struct SessionSettings {
    int timeoutSec = 12 * 3600;    // inactivity that ends a signed-in session
    int anonymousTimeoutSec = 600; // inactivity that ends a session never signed in (at most timeoutSec)
    int startsPerMinute = 120;     // new sessions one client address may start within a minute
};

class SessionStore {
public:
    SessionStore(store::Database& db, const SessionSettings& settings);
    // The inactivity timeout that applies to the session now, as announced to the client.
    qint64 timeoutMs(const Session& s) const { return s.tenantBound ? m_timeoutMs : m_anonymousMs; }

    // A new session for the client at `address` (the key rate limits count it by), or nothing when
    // that address has started its share of sessions within the last minute; nothing is stored then.
    std::optional<Session> create(const QString& address);
    // The live session of that id (its use renewed), or nothing when unknown or expired.
    std::optional<Session> resume(const QString& id);
    void bind(Session& s, int idInst, int idTuh, int grupa);
    void unbind(Session& s);
    // Signs the session of that id out and forgets it; an unknown id is not an error.
    void close(const QString& id);

private:
    bool allowStart(const QString& address, qint64 now);
    void sweepWhenDue(qint64 now);

    store::Database& m_db;
    qint64 m_timeoutMs;
    qint64 m_anonymousMs;
    int m_startsPerMinute;
    std::atomic<qint64> m_lastSweep{0};
    // Addresses the database refused lately, with when to ask it again: a client that goes on
    // asking costs one database write a second instead of one per request.
    std::mutex m_refusedMutex;
    std::unordered_map<QString, qint64> m_refusedUntil;
};

} // namespace vx::server
