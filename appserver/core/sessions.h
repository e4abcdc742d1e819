#pragma once
// Sessions live in the database, so any server instance on the same database can serve any
// request. A session starts unbound; a successful sign-in binds it to one tenant and user.
#include "appserver/store/database.h"

#include <QString>
#include <optional>

namespace vx::server {

struct Session {
    QString id;
    int idInst = 0; // 0: not signed in
    int idTuh = -1;
    int grupa = -1; // the user's role, read afresh with every request
    bool bound() const { return idInst > 0 && idTuh >= 0 && grupa >= 0; }
};

class SessionStore {
public:
    SessionStore(store::Database& db, int timeoutSec);
    qint64 timeoutMs() const { return m_timeoutMs; }

    Session create();
    // The live session of that id (its use renewed), or nothing when unknown or expired.
    std::optional<Session> resume(const QString& id);
    void bind(Session& s, int idInst, int idTuh, int grupa);
    void unbind(Session& s);

private:
    store::Database& m_db;
    qint64 m_timeoutMs;
};

} // namespace vx::server
