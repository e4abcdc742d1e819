#pragma once
// The server's database: SQLite (one file, the default) or PostgreSQL, reached through QtSql.
// QtSql connections belong to the thread that opened them, so every thread gets its own named
// connection, opened on first use and kept for the thread's life.
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>
#include <QVariantList>
#include <functional>

namespace vx::store {

enum class Engine { Sqlite, Postgres };

struct DbUrl {
    Engine engine = Engine::Sqlite;
    QString path; // SQLite file
    QString host, user, password, database;
    int port = 5432;
};
// "sqlite:PATH" or "postgresql://user:pass@host:port/db" (user, password and port optional;
// percent-encoded parts are decoded). Error on anything else.
DbUrl parseDbUrl(const QString& url);

class Database {
public:
    explicit Database(DbUrl url);
    ~Database();
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;

    Engine engine() const { return m_url.engine; }
    // This thread's open connection; Error when the database cannot be opened.
    QSqlDatabase connection();

    // Runs `work` in one transaction: committed when it returns, rolled back when it throws
    // (the exception passes on). SQLite takes the write lock at the start (BEGIN IMMEDIATE) so
    // concurrent writers queue on the busy timeout instead of failing halfway.
    void transaction(const std::function<void()>& work);

private:
    DbUrl m_url;
    QString m_prefix;
};

// Prepares and runs one statement with positional bindings; Error (naming no secrets) on failure.
QSqlQuery exec(Database& db, const QString& sql, const QVariantList& binds = {});
// The first column of the first row, or an invalid QVariant when there is no row.
QVariant scalar(Database& db, const QString& sql, const QVariantList& binds = {});

// A SQL NULL-aware read: a NULL column gives an invalid QVariant.
inline QVariant valueOf(const QSqlQuery& q, int i) {
    QVariant v = q.value(i);
    return v.isNull() ? QVariant() : v;
}

qint64 nowMs();

} // namespace vx::store
