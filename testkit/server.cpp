/*
 * Runs the server binary as a child process for one test and gives the test direct SQL access to
 * the server's database. The constructor picks the backend: either a fresh database from the
 * shared PostgreSQL cluster, or the SQLite file under the data directory. start() launches the
 * server and reads its chosen port from that run's log. restart refuses while the process still
 * runs, so kill or terminate must come first. row, scalar, exec and fingerprint share one lazily
 * opened connection per object.
 */
#include "testkit/server.h"

#include "testkit/ports.h"
#include "testkit/postgres.h"

#include <QFile>
#include <QRegularExpression>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QUrl>
#include <atomic>
#include <stdexcept>

namespace vx::test {

namespace {
// Qt's connection registry is process-wide, so every object needs its own connection name.
std::atomic<int> g_connections{0};
}

ServerProcess::ServerProcess(Backend backend, const QStringList& extraArgs)
    : m_backend(backend), m_extraArgs(extraArgs) {
    if (backend == Backend::Postgres) {
        PgCluster& pg = PgCluster::instance();
        m_dbUrl =
            QStringLiteral("postgresql://postgres@127.0.0.1:%1/%2").arg(pg.port()).arg(pg.createDatabase());
    }
    start();
}

void ServerProcess::restart(const QStringList& extraArgs) {
    if (m_proc.state() != QProcess::NotRunning) throw std::runtime_error("restart of a running server");
    // An empty list keeps the previous run's extra arguments.
    if (!extraArgs.isEmpty()) m_extraArgs = extraArgs;
    start();
}

void ServerProcess::kill() {
    m_proc.kill();
    // The wait makes state() read NotRunning afterwards, which restart requires.
    m_proc.waitForFinished(15000);
}

void ServerProcess::start() {
    // Port 0 lets the server pick its port; the loop below finds it in the log.
    QStringList args{QStringLiteral("--listen"),        QStringLiteral("127.0.0.1:0"),
                     QStringLiteral("--data-dir"),      m_dir.filePath(QStringLiteral("data")),
                     QStringLiteral("--password-cost"), QStringLiteral("min"),
                     QStringLiteral("--threads"),       QStringLiteral("24")};
    if (m_backend == Backend::Postgres) args << QStringLiteral("--db") << m_dbUrl;
    args << m_extraArgs;
    // Cleared so a port from the previous run cannot end the wait early.
    m_port = 0;
    // Each run logs to its own file, so the port read below is this run's.
    m_logName = QStringLiteral("server%1.log").arg(++m_runs);
    m_proc.setStandardErrorFile(m_dir.filePath(m_logName));
    m_proc.setStandardOutputFile(QProcess::nullDevice());
    // Another build of the server may stand in (a benchmark comparing two builds on one machine).
    const QString other = qEnvironmentVariable("VEXIL_SERVER_BIN");
    m_proc.start(other.isEmpty() ? QStringLiteral(VEXIL_SERVER_BIN) : other, args);
    if (!m_proc.waitForStarted(10000)) throw std::runtime_error("vexil-server did not start");
    static const QRegularExpression listening(QStringLiteral("listening on 127\\.0\\.0\\.1:(\\d+)"));
    // Polls for up to 30 s and stops at the first port found or when the process exits. If the
    // process died, m_port stays 0 and the error carries the log.
    waitUntil([&] {
        const auto m = listening.match(QString::fromUtf8(log()));
        if (m.hasMatch()) m_port = m.captured(1).toInt();
        return m_port != 0 || m_proc.state() == QProcess::NotRunning;
    });
    if (m_port == 0) throw std::runtime_error(("vexil-server did not listen: " + log()).toStdString());
}

ServerProcess::~ServerProcess() {
    // Asks the server to stop first, and kills it if it is still running after 10 s.
    if (m_proc.state() != QProcess::NotRunning) {
        m_proc.terminate();
        if (!m_proc.waitForFinished(10000)) m_proc.kill();
        m_proc.waitForFinished(5000);
    }
    if (!m_connName.isEmpty()) {
        // The false argument keeps database() from reopening the connection just to close it.
        QSqlDatabase::database(m_connName, false).close();
        QSqlDatabase::removeDatabase(m_connName);
    }
}

QString ServerProcess::dbUrl() const {
    return m_backend == Backend::Postgres ? m_dbUrl : "sqlite:" + m_dir.filePath("data/vexil.sqlite");
}

QByteArray ServerProcess::log() const {
    QFile f(m_dir.filePath(m_logName));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

int ServerProcess::requests(const QString& method) const {
    // The method name is escaped and must be followed by a space and a number. So requests("Foo")
    // counts "POST TServerMethods1.Foo 200" but not a line for FooBar.
    const QRegularExpression line(QStringLiteral("^(GET|POST|PUT|DELETE) TServerMethods1\\.%1 \\d+")
                                      .arg(QRegularExpression::escape(method)),
                                  QRegularExpression::MultilineOption);
    int n = 0;
    for (auto it = line.globalMatch(QString::fromUtf8(log())); it.hasNext(); it.next())
        ++n;
    return n;
}

void ServerProcess::terminate(int* exitCode) {
    m_proc.terminate();
    const bool done = m_proc.waitForFinished(15000);
    *exitCode = done && m_proc.exitStatus() == QProcess::NormalExit ? m_proc.exitCode() : -1;
}

QSqlDatabase ServerProcess::db() {
    // The connection opens on first use; later calls find it again by name.
    if (m_connName.isEmpty()) {
        m_connName = QStringLiteral("vx_testkit_%1").arg(g_connections.fetch_add(1));
        QSqlDatabase d;
        if (m_backend == Backend::Sqlite) {
            d = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_connName);
            d.setDatabaseName(m_dir.filePath(QStringLiteral("data/vexil.sqlite")));
            // Queries wait up to 10 s for locks the running server holds, instead of failing at
            // once.
            d.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=10000"));
        } else {
            const QUrl u(m_dbUrl);
            d = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), m_connName);
            d.setHostName(u.host());
            d.setPort(u.port());
            d.setUserName(u.userName());
            // The URL path "/vx3" becomes database "vx3".
            d.setDatabaseName(u.path().mid(1));
        }
        if (!d.open()) throw std::runtime_error(("test connection: " + d.lastError().text()).toStdString());
    }
    return QSqlDatabase::database(m_connName);
}

QVariantList ServerProcess::row(const QString& sql, const QVariantList& binds) {
    QSqlQuery q(db());
    // Without bindings the statement runs unprepared, as PostgreSQL needs for a schema change.
    bool ok = binds.isEmpty() ? q.exec(sql) : q.prepare(sql);
    for (int i = 0; i < binds.size(); ++i)
        q.bindValue(i, binds[i]);
    // Binds are positional. A failed prepare leaves ok false, so exec is skipped.
    if (!binds.isEmpty()) ok = ok && q.exec();
    if (!ok) throw std::runtime_error((sql + ": " + q.lastError().text()).toStdString());
    QVariantList out;
    // Only the first row is read, and a query without rows gives an empty list. SQL NULLs become
    // invalid QVariants.
    if (q.next())
        for (int i = 0; i < q.record().count(); ++i)
            out << (q.isNull(i) ? QVariant() : q.value(i));
    return out;
}

QVariant ServerProcess::scalar(const QString& sql, const QVariantList& binds) {
    const QVariantList r = row(sql, binds);
    // No row also gives an invalid QVariant, just like a NULL value.
    return r.isEmpty() ? QVariant() : r.first();
}

void ServerProcess::exec(const QString& sql, const QVariantList& binds) {
    row(sql, binds);
}

// Dumps the listed tables as text in a fixed key order, so database states can be compared as
// strings. A table with rows (1, NULL) and (2, 'x') reads "t:1|∅|;2|x|;" followed by a newline. A
// missing table throws.
QString ServerProcess::fingerprint() {
    QString out;
    const QList<QPair<QString, QString>> tables{{QStringLiteral("tenants"), QStringLiteral("id_inst")},
                                                {QStringLiteral("tuh"), QStringLiteral("id_inst, id_tuh")},
                                                {QStringLiteral("rsr"), QStringLiteral("id_inst, id_rsr")},
                                                {QStringLiteral("kwp"), QStringLiteral("id_inst, id_kwp")},
                                                {QStringLiteral("lwp"), QStringLiteral("id_inst, id_lwp")},
                                                {QStringLiteral("rzd"), QStringLiteral("id_inst, id_rzd")},
                                                {QStringLiteral("pic"), QStringLiteral("id_inst, id_pic")},
                                                {QStringLiteral("tjm"), QStringLiteral("id_jm")},
                                                {QStringLiteral("lzd"), QStringLiteral("id_lzd")},
                                                {QStringLiteral("history"), QStringLiteral("id")},
                                                {QStringLiteral("trash"), QStringLiteral("id")}};
    for (const auto& [t, order] : tables) {
        QSqlQuery q(db());
        if (!q.exec(QStringLiteral("SELECT * FROM %1 ORDER BY %2").arg(t, order)))
            throw std::runtime_error(q.lastError().text().toStdString());
        out += t + u':';
        while (q.next()) {
            for (int i = 0; i < q.record().count(); ++i)
                out += (q.isNull(i) ? QStringLiteral("∅") : q.value(i).toString()) + u'|';
            out += u';';
        }
        out += u'\n';
    }
    return out;
}

} // namespace vx::test
