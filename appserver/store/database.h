#pragma once
// The server's database: SQLite (one file, the default) or PostgreSQL, reached through QtSql.
// QtSql connections belong to the thread that opened them, so every thread gets its own named
// connection, opened on first use and kept for the thread's life.
#include <QByteArrayView>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>
#include <QVariantList>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

struct sqlite3;

namespace vx::store {

namespace engines {
class Statement;
}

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
    const DbUrl& url() const { return m_url; }
    // This thread's open connection; Error when the database cannot be opened. Ends this thread's
    // SharedRead first: what runs through QtSql may write.
    QSqlDatabase connection();
    // The SQLite handle behind this thread's connection (opened as connection() opens it); nullptr
    // on PostgreSQL. A statement that writes ends this thread's SharedRead before it runs.
    sqlite3* sqliteHandle();
    // Ends this thread's SharedRead on this database, if one is open.
    void endSharedRead() noexcept;

    // Runs `work` in one transaction: committed when it returns, rolled back when it throws
    // (the exception passes on). SQLite takes the write lock at the start (BEGIN IMMEDIATE) so
    // concurrent writers queue on the busy timeout instead of failing halfway.
    void transaction(const std::function<void()>& work);

private:
    friend class SharedRead;
    struct ThreadConnection;
    ThreadConnection& slot();
    ThreadConnection& current();
    QSqlDatabase open();
    DbUrl m_url;
    int m_id; // this thread's connection to it is found by it
    QString m_prefix;
};

// On SQLite, the reads that run on sqliteHandle() while it lives (the session look-up and the
// record loads of one request) share one read transaction, so SQLite takes and drops its file locks
// once for all of them rather than once per statement. It ends when it goes out of scope, or
// earlier when anything else runs on this thread's connection: a statement that writes, or any use
// of connection(); so no write ever runs on its snapshot. Nothing on PostgreSQL.
class SharedRead {
public:
    explicit SharedRead(Database& db);
    ~SharedRead() {
        if (m_began) m_db.endSharedRead();
    }
    SharedRead(const SharedRead&) = delete;
    SharedRead& operator=(const SharedRead&) = delete;

private:
    Database& m_db;
    bool m_began = false; // not when one was open already: that one ends where it was begun
};

// A statement's text with its hash, worked out where the text is made: the kept statements are
// looked up by text on every run, and a statement run on every request is better hashed once than
// per run. A QString converts to it, hashed on the spot.
class Sql {
public:
    Sql(QString text) : m_text(std::move(text)), m_hash(qHash(m_text)) {}
    Sql(const char* text) : Sql(QString::fromUtf8(text)) {}
    const QString& text() const { return m_text; }
    size_t hash() const { return m_hash; }
    bool operator==(const Sql& o) const {
        // The same statement is usually the same string, which spares comparing the texts.
        return m_hash == o.m_hash &&
               ((m_text.constData() == o.m_text.constData() && m_text.size() == o.m_text.size()) ||
                m_text == o.m_text);
    }

private:
    QString m_text;
    size_t m_hash;
};

// A value bound to a kept statement without a QVariant: an integer, a NULL, or UTF-8 text that
// lives as long as the Prepared it is bound to. Rows written a hundred at a time bind several
// values each, and a QVariant each (with the text made UTF-8 on the way) cost more than the insert.
struct Bind {
    enum class Type : char { Null, Integer, Text };
    Type type = Type::Null;
    qint64 integer = 0;
    QByteArrayView text;
    static Bind null() { return {}; }
    static Bind of(qint64 v) { return {Type::Integer, v, {}}; }
    static Bind utf8(QByteArrayView v) { return {Type::Text, 0, v}; }
};

// Prepares and runs one statement with positional bindings; Error (naming no secrets) on failure.
QSqlQuery exec(Database& db, const QString& sql, const QVariantList& binds = {});

// One of the few statements that run on nearly every request (the session look-up, the history's
// writes and the stored rows a change set changes), kept
// prepared per thread and connection instead of parsed again each time: on SQLite a compiled
// statement run through SQLite's own API, which also spares the driver's per-call bookkeeping; on
// PostgreSQL a server-side prepared statement. The constructor runs it with the bindings (integers,
// texts or nulls); read its rows while the object lives. Going out of scope resets the statement,
// so a kept statement never holds a read snapshot open between requests. Error as exec() does.
class Prepared {
public:
    Prepared(Database& db, const Sql& sql, const QVariantList& binds);
    // Bound without QVariants (see Bind); `binds` points to `count` of them.
    Prepared(Database& db, const Sql& sql, const Bind* binds, size_t count);
    ~Prepared();
    Prepared(const Prepared&) = delete;
    Prepared& operator=(const Prepared&) = delete;

    bool next(); // moves to the next row; false when there is none
    bool isNull(int column) const;
    qint64 integer(int column) const; // 0 for NULL
    QVariant value(int column) const; // invalid for NULL; a text, a number or bytes as stored

private:
    void step();
    bool startSqlite(Database& db, const Sql& sql); // false: not SQLite
    void runQuery(Database& db, const Sql& sql, const QVariantList& binds);
    std::unique_ptr<engines::Statement> m_lite; // SQLite
    bool m_liteRow = false;                     // a row is stepped onto but not yet taken by next()
    bool m_liteDone = false;                    // no further row
    std::optional<QSqlQuery> m_query;           // other engines
    QString m_key;
    quint64 m_generation = 0;
};

// The first column of the first row, or an invalid QVariant when there is no row.
QVariant scalar(Database& db, const QString& sql, const QVariantList& binds = {});

// A SQL NULL-aware read: a NULL column gives an invalid QVariant.
inline QVariant valueOf(const QSqlQuery& q, int i) {
    QVariant v = q.value(i);
    return v.isNull() ? QVariant() : v;
}

qint64 nowMs();

// Keeps the write-ahead log of a SQLite database small under a steady load. SQLite checkpoints by
// itself, but it can start the log file over only at a moment when no reader is still using it;
// under readers that never pause, that moment does not come, and the file grows without end and
// keeps its size on disk. A thread of its own checks the file's size every interval and, past the
// limit, runs a TRUNCATE checkpoint: it copies the log into the database, waits (a bounded time)
// for the readers of older snapshots to finish while new readers go to the database file, and
// empties the file. Each connection also has journal_size_limit set to the limit, so a log
// started over by SQLite itself is cut back to it.
class WalKeeper {
public:
    WalKeeper(Database& db, qint64 limitBytes, int intervalMs);
    ~WalKeeper(); // stops the thread
    WalKeeper(const WalKeeper&) = delete;
    WalKeeper& operator=(const WalKeeper&) = delete;

private:
    void run();
    Database& m_db;
    QString m_walPath;
    qint64 m_limit;
    int m_intervalMs;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_stop = false;
    std::thread m_thread;
};

// The write-ahead log size the server keeps SQLite near.
inline constexpr qint64 kWalLimitBytes = 4 << 20;

} // namespace vx::store
