#include "appserver/store/database.h"

#include "appserver/store/records.h"
#include "dataset/errors.h"

#include <QDateTime>
#include <QSqlError>
#include <QThread>
#include <QUrl>
#include <QUuid>
#include <atomic>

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
}

Database::Database(DbUrl url) : m_url(std::move(url)) {
    m_prefix = QStringLiteral("vxdb%1_").arg(g_databases.fetch_add(1));
}

Database::~Database() = default;

QSqlDatabase Database::connection() {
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
        for (const char* s :
             {"PRAGMA journal_mode=WAL", "PRAGMA foreign_keys=ON", "PRAGMA synchronous=NORMAL"})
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
    if (!ok) {
        const QSqlError e = q.lastError();
        // A connection the database dropped (restart, network cut) is closed, so this thread's
        // next statement opens a fresh one instead of failing for the rest of the server's life.
        if (e.type() == QSqlError::ConnectionError || !conn.isOpen()) {
            forgetPreparedStatements(conn);
            conn.close();
        }
        throw Error(QStringLiteral("Błąd bazy danych: %1").arg(e.text()));
    }
    return q;
}

QVariant scalar(Database& db, const QString& sql, const QVariantList& binds) {
    QSqlQuery q = exec(db, sql, binds);
    if (!q.next()) return {};
    return valueOf(q, 0);
}

qint64 nowMs() {
    return QDateTime::currentMSecsSinceEpoch();
}

} // namespace vx::store
