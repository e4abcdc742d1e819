#include "appserver/store/database.h"

#include "appserver/store/records.h"
#include "appserver/store/sqlite_statements.h"
#include "dataset/errors.h"

#include <QDateTime>
#include <QFileInfo>
#include <QSqlError>
#include <QThread>
#include <QUrl>
#include <QUuid>
#include <atomic>
#include <span>
#include <sqlite3.h>
#include <unordered_map>

namespace vx::store {

DbUrl parseDbUrl(const QString& url) {
    DbUrl r;
    if (url.startsWith(u"sqlite:")) {
        r.engine = Engine::Sqlite;
        r.path = url.mid(7);
        if (r.path.isEmpty()) throw Error(QStringLiteral("Pusta ścieżka bazy SQLite"));
        return r;
    }
    if (url.startsWith(u"postgresql://") || url.startsWith(u"postgres://")) {
        const QUrl u(url, QUrl::StrictMode);
        if (!u.isValid() || u.path().size() < 2)
            throw Error(QStringLiteral("Niepoprawny adres bazy PostgreSQL"));
        r.engine = Engine::Postgres;
        r.host = u.host(QUrl::FullyDecoded);
        r.user = u.userName(QUrl::FullyDecoded);
        r.password = u.password(QUrl::FullyDecoded);
        r.port = u.port(5432);
        r.database = u.path(QUrl::FullyDecoded).mid(1);
        return r;
    }
    throw Error(QStringLiteral("Nieznany rodzaj bazy danych: oczekiwano sqlite:ŚCIEŻKA lub postgresql://…"));
}

namespace {
std::atomic<int> g_databases{0};

// This thread's kept PostgreSQL (and other non-SQLite) statements of Prepared, by connection name
// and text. A connection that is closed gets a new generation, so a statement taken out before it
// closed is not put back.
struct PreparedCache {
    std::unordered_map<QString, QSqlQuery> queries; // connection name, '\n', statement text
    std::unordered_map<QString, quint64> generation;
};
PreparedCache& preparedCache() {
    thread_local PreparedCache cache;
    return cache;
}

QString connectionOf(const QString& key) {
    return key.left(key.indexOf(u'\n'));
}

void forgetPrepared(const QString& connectionName) {
    PreparedCache& c = preparedCache();
    ++c.generation[connectionName];
    std::erase_if(c.queries, [&](const auto& e) { return connectionOf(e.first) == connectionName; });
}

[[noreturn]] void failed(QSqlDatabase& conn, const QSqlQuery& q) {
    const QSqlError e = q.lastError();
    // A connection the database dropped (restart, network cut) is closed, so this thread's
    // next statement opens a fresh one instead of failing for the rest of the server's life.
    if (e.type() == QSqlError::ConnectionError || !conn.isOpen()) {
        forgetPreparedStatements(conn); // the record loads' own
        forgetPrepared(conn.connectionName());
        conn.close();
    }
    throw Error(QStringLiteral("Błąd bazy danych: %1").arg(e.text()));
}

} // namespace

Database::Database(DbUrl url) : m_url(std::move(url)), m_id(g_databases.fetch_add(1)) {
    m_prefix = QStringLiteral("vxdb%1_").arg(m_id);
}

Database::~Database() = default;

struct Database::ThreadConnection {
    QSqlDatabase db;
    sqlite3* lite = nullptr;
    bool sharedRead = false; // a SharedRead's transaction is open
};

Database::ThreadConnection& Database::slot() {
    // Every request asks for its connection several times; the registry of named connections
    // takes a global lock, so each thread remembers its own, and the SQLite handle behind it.
    thread_local std::unordered_map<int, ThreadConnection> mine;
    return mine[m_id];
}

Database::ThreadConnection& Database::current() {
    ThreadConnection& c = slot();
    if (c.db.isOpen()) return c;
    c.sharedRead = false;
    c.db = open();
    c.lite = engines::sqliteHandleOf(c.db);
    return c;
}

QSqlDatabase Database::connection() {
    ThreadConnection& c = current();
    if (c.sharedRead) endSharedRead();
    return c.db;
}

sqlite3* Database::sqliteHandle() {
    return current().lite;
}

namespace {
bool runSqlite(sqlite3* h, const Sql& sql) {
    engines::Statement st(h, sql);
    return sqlite3_step(st.s) == SQLITE_DONE;
}
const Sql& beginSql() {
    static const Sql s(QStringLiteral("BEGIN"));
    return s;
}
const Sql& commitSql() {
    static const Sql s(QStringLiteral("COMMIT"));
    return s;
}
} // namespace

void Database::endSharedRead() noexcept {
    ThreadConnection& c = slot();
    if (!c.sharedRead) return;
    c.sharedRead = false;
    if (!c.db.isOpen() || !c.lite || sqlite3_get_autocommit(c.lite)) return;
    try {
        // Nothing was written in it, so there is nothing COMMIT could lose; should it still fail,
        // ROLLBACK leaves the connection out of the transaction all the same.
        if (!runSqlite(c.lite, commitSql())) sqlite3_exec(c.lite, "ROLLBACK", nullptr, nullptr, nullptr);
    } catch (...) {
        sqlite3_exec(c.lite, "ROLLBACK", nullptr, nullptr, nullptr);
    }
}

SharedRead::SharedRead(Database& db) : m_db(db) {
    Database::ThreadConnection& c = db.current();
    if (!c.lite || c.sharedRead || !sqlite3_get_autocommit(c.lite)) return;
    if (!runSqlite(c.lite, beginSql())) engines::sqliteError(c.lite);
    c.sharedRead = true;
    m_began = true;
}

QSqlDatabase Database::open() {
    const QString name = m_prefix + QString::number(quintptr(QThread::currentThreadId()));
    if (QSqlDatabase::contains(name)) {
        QSqlDatabase db = QSqlDatabase::database(name, false);
        if (db.isOpen()) return db;
    }
    QSqlDatabase db =
        QSqlDatabase::contains(name)
            ? QSqlDatabase::database(name, false)
            : QSqlDatabase::addDatabase(m_url.engine == Engine::Sqlite ? "QSQLITE" : "QPSQL", name);
    if (m_url.engine == Engine::Sqlite) {
        db.setDatabaseName(m_url.path);
        db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=30000"));
    } else {
        db.setHostName(m_url.host);
        db.setPort(m_url.port);
        db.setUserName(m_url.user);
        db.setPassword(m_url.password);
        db.setDatabaseName(m_url.database);
    }
    if (!db.open())
        throw Error(QStringLiteral("Nie można otworzyć bazy danych: %1").arg(db.lastError().text()));
    if (m_url.engine == Engine::Sqlite) {
        QSqlQuery q(db);
        const QByteArray walLimit = "PRAGMA journal_size_limit=" + QByteArray::number(kWalLimitBytes);
        for (const char* s : {"PRAGMA journal_mode=WAL", "PRAGMA foreign_keys=ON",
                              "PRAGMA synchronous=NORMAL", walLimit.constData()})
            if (!q.exec(QString::fromLatin1(s)))
                throw Error(QStringLiteral("Błąd konfiguracji bazy SQLite: %1").arg(q.lastError().text()));
    }
    return db;
}

void Database::transaction(const std::function<void()>& work) {
    exec(*this, m_url.engine == Engine::Sqlite ? QStringLiteral("BEGIN IMMEDIATE") : QStringLiteral("BEGIN"));
    try {
        work();
    } catch (...) {
        QSqlQuery q(connection());
        q.exec(QStringLiteral("ROLLBACK"));
        throw;
    }
    exec(*this, QStringLiteral("COMMIT"));
}

QSqlQuery exec(Database& db, const QString& sql, const QVariantList& binds) {
    QSqlDatabase conn = db.connection();
    QSqlQuery q(conn);
    q.setForwardOnly(true);
    // Decimals come back as doubles rather than as text to be parsed again row by row.
    q.setNumericalPrecisionPolicy(QSql::LowPrecisionDouble);
    bool ok = binds.isEmpty() ? q.exec(sql) : q.prepare(sql);
    if (ok && !binds.isEmpty()) {
        for (int i = 0; i < binds.size(); ++i)
            q.bindValue(i, binds[i]);
        ok = q.exec();
    }
    if (!ok) failed(conn, q);
    return q;
}

bool Prepared::startSqlite(Database& db, const Sql& sql) {
    sqlite3* h = db.sqliteHandle();
    if (!h) return false;
    m_lite = std::make_unique<engines::Statement>(h, sql);
    if (!sqlite3_stmt_readonly(m_lite->s)) db.endSharedRead();
    return true;
}

Prepared::Prepared(Database& db, const Sql& sql, const QVariantList& binds) {
    if (startSqlite(db, sql)) {
        m_lite->bind(binds);
        step();
        return;
    }
    runQuery(db, sql, binds);
}

Prepared::Prepared(Database& db, const Sql& sql, const Bind* binds, size_t count) {
    if (startSqlite(db, sql)) {
        m_lite->bind(std::span<const Bind>(binds, count));
        step();
        return;
    }
    QVariantList values;
    values.reserve(qsizetype(count));
    for (const Bind& b : std::span(binds, count)) {
        switch (b.type) {
        case Bind::Type::Null:
            values << QVariant(QMetaType::fromType<QString>());
            break;
        case Bind::Type::Integer:
            values << QVariant(b.integer);
            break;
        case Bind::Type::Text:
            values << QVariant(QString::fromUtf8(b.text));
            break;
        }
    }
    runQuery(db, sql, values);
}

void Prepared::runQuery(Database& db, const Sql& sql, const QVariantList& binds) {
    QSqlDatabase conn = db.connection();
    PreparedCache& c = preparedCache();
    m_key = conn.connectionName() + u'\n' + sql.text();
    m_generation = c.generation[conn.connectionName()];
    if (auto it = c.queries.find(m_key); it != c.queries.end()) {
        m_query.emplace(std::move(it->second));
        c.queries.erase(it);
    } else {
        m_query.emplace(conn);
        m_query->setForwardOnly(true);
        if (!m_query->prepare(sql.text())) failed(conn, *m_query);
    }
    for (int i = 0; i < binds.size(); ++i)
        m_query->bindValue(i, binds[i]);
    if (!m_query->exec()) failed(conn, *m_query);
}

Prepared::~Prepared() {
    if (!m_query) return; // a SQLite statement goes back by itself
    m_query->finish();
    PreparedCache& c = preparedCache();
    if (c.generation[connectionOf(m_key)] == m_generation) c.queries.try_emplace(m_key, std::move(*m_query));
}

void Prepared::step() {
    const int rc = sqlite3_step(m_lite->s);
    m_liteRow = rc == SQLITE_ROW;
    m_liteDone = rc != SQLITE_ROW;
    if (rc != SQLITE_ROW && rc != SQLITE_DONE) engines::sqliteError(sqlite3_db_handle(m_lite->s));
}

bool Prepared::next() {
    if (!m_lite) return m_query->next();
    if (m_liteRow) {
        m_liteRow = false;
        return true;
    }
    if (m_liteDone) return false;
    step();
    m_liteRow = false;
    return !m_liteDone;
}

bool Prepared::isNull(int column) const {
    return m_lite ? sqlite3_column_type(m_lite->s, column) == SQLITE_NULL : m_query->isNull(column);
}

qint64 Prepared::integer(int column) const {
    return m_lite ? sqlite3_column_int64(m_lite->s, column) : m_query->value(column).toLongLong();
}

QVariant Prepared::value(int column) const {
    if (!m_lite) return valueOf(*m_query, column);
    sqlite3_stmt* s = m_lite->s;
    switch (sqlite3_column_type(s, column)) {
    case SQLITE_INTEGER:
        return sqlite3_column_int64(s, column);
    case SQLITE_FLOAT:
        return sqlite3_column_double(s, column);
    case SQLITE_TEXT:
        return QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(s, column)),
                                 sqlite3_column_bytes(s, column));
    case SQLITE_BLOB:
        return QByteArray(static_cast<const char*>(sqlite3_column_blob(s, column)),
                          sqlite3_column_bytes(s, column));
    default:
        return {};
    }
}

QVariant scalar(Database& db, const QString& sql, const QVariantList& binds) {
    QSqlQuery q = exec(db, sql, binds);
    if (!q.next()) return {};
    return valueOf(q, 0);
}

qint64 nowMs() {
    return QDateTime::currentMSecsSinceEpoch();
}

WalKeeper::WalKeeper(Database& db, qint64 limitBytes, int intervalMs)
    : m_db(db), m_walPath(db.url().path + QStringLiteral("-wal")), m_limit(limitBytes),
      m_intervalMs(intervalMs) {
    m_thread = std::thread([this] { run(); });
}

WalKeeper::~WalKeeper() {
    {
        std::lock_guard lock(m_mutex);
        m_stop = true;
    }
    m_wake.notify_all();
    m_thread.join();
}

void WalKeeper::run() {
    bool configured = false;
    std::unique_lock lock(m_mutex);
    while (!m_wake.wait_for(lock, std::chrono::milliseconds(m_intervalMs), [this] { return m_stop; })) {
        if (QFileInfo(m_walPath).size() <= m_limit) continue;
        lock.unlock();
        try {
            QSqlQuery q(m_db.connection());
            // Waiting for the readers holds back the writers, so the wait is short; a checkpoint
            // that could not finish is tried again at the next interval.
            if (!configured) configured = q.exec(QStringLiteral("PRAGMA busy_timeout=1000"));
            q.exec(QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)"));
        } catch (const Error&) {
            // The database cannot be opened right now; the requests report that themselves.
        }
        lock.lock();
    }
}

} // namespace vx::store
