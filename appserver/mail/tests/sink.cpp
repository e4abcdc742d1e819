/*
 * Test kit for the mail tests. SmtpSink runs an external Python SMTP server that saves each
 * received mail as a JSON file in its own temporary directory, and reading those files is how the
 * tests see what arrived. ScratchDb builds a throwaway SQLite file or PostgreSQL database, applies
 * the outbox migration and hands out named connections; it removes them when destroyed.
 * afterTwoMoreRounds waits on the workers' round counters.
 */
#include "appserver/mail/tests/sink.h"

#include "appserver/mail/outbox.h"
#include "testkit/postgres.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QSqlError>
#include <QSqlQuery>
#include <QThread>
#include <QUuid>

#include <stdexcept>

namespace mailtest {

bool afterTwoMoreRounds(std::initializer_list<const vx::mail::DeliveryWorker*> workers) {
    // The round running now may have read the outbox before the call; the one after it has not.
    QList<int> from;
    for (const auto* w : workers)
        from.append(w->rounds());
    // Each worker must reach its own starting count plus 2; the index pairs every worker with the
    // count taken for it above.
    return eventually([&] {
        int i = 0;
        for (const auto* w : workers)
            if (w->rounds() < from[i++] + 2) return false;
        return true;
    });
}

// Starts the script with the port and the output directory. It then waits until the port accepts
// connections or the process exits, and it throws if the process is no longer running.
SmtpSink::SmtpSink(int port) : m_port(port) {
    m_proc.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_proc.start(vx::test::python(), {vx::test::smtpSinkScript(), QStringLiteral("--port"),
                                      QString::number(port), QStringLiteral("--dir"), m_dir.path()});
    if (!m_proc.waitForStarted(10000)) throw std::runtime_error("cannot start the SMTP sink");
    if (!eventually([&] { return m_proc.state() != QProcess::Running || vx::test::canConnect(port); }) ||
        m_proc.state() != QProcess::Running)
        throw std::runtime_error("the SMTP sink did not come up");
}

// Asks the process to stop, and kills it if it is still running after ten seconds.
SmtpSink::~SmtpSink() {
    m_proc.terminate();
    if (!m_proc.waitForFinished(10000)) {
        m_proc.kill();
        m_proc.waitForFinished(5000);
    }
}

QList<QJsonObject> SmtpSink::received() const {
    QList<QJsonObject> out;
    const QDir dir(m_dir.path());
    // The name order of the JSON files is the order in which the tests index the received mails.
    for (const QString& f : dir.entryList({QStringLiteral("*.json")}, QDir::Files, QDir::Name)) {
        QFile file(dir.filePath(f));
        file.open(QIODevice::ReadOnly);
        out.append(QJsonDocument::fromJson(file.readAll()).object());
    }
    return out;
}

QList<QJsonObject> SmtpSink::waitFor(int n) const {
    QList<QJsonObject> got;
    // The result of eventually is ignored, so after a timeout the last, possibly shorter, list is
    // returned and the caller's size assertion reports the shortfall.
    eventually([&] { return (got = received()).size() >= n; });
    return got;
}

// The connection name is a fresh UUID, so several scratch databases and their connections never
// collide in QSqlDatabase's registry.
ScratchDb::ScratchDb(Engine engine) : m_name(QUuid::createUuid().toString()) {
    if (engine == Engine::Sqlite) {
        m_params = {QStringLiteral("QSQLITE"),
                    m_dir.filePath(QStringLiteral("mail.sqlite")),
                    {},
                    -1,
                    {},
                    {},
                    QStringLiteral("QSQLITE_BUSY_TIMEOUT=10000")};
    } else {
        vx::test::PgCluster& pg = vx::test::PgCluster::instance();
        m_params = {QStringLiteral("QPSQL"),
                    pg.createDatabase(),
                    QStringLiteral("127.0.0.1"),
                    pg.port(),
                    QStringLiteral("postgres"),
                    {},
                    {}};
    }
    QSqlDatabase db = open(m_name);
    // WAL mode together with the busy timeout lets the test's connection read while the worker
    // writes to the same SQLite file.
    if (engine == Engine::Sqlite) QSqlQuery(db).exec(QStringLiteral("PRAGMA journal_mode=WAL"));
    for (const QString& s : vx::mail::outboxMigration(engine == Engine::Postgres)) {
        QSqlQuery q(db);
        if (!q.exec(s)) throw std::runtime_error(q.lastError().text().toStdString());
    }
}

QSqlDatabase ScratchDb::open(const QString& name) {
    // Host, port and user are set only when given, so the SQLite parameters leave them unset.
    QSqlDatabase db = QSqlDatabase::addDatabase(m_params.driver, name);
    db.setDatabaseName(m_params.databaseName);
    if (!m_params.host.isEmpty()) db.setHostName(m_params.host);
    if (m_params.port > 0) db.setPort(m_params.port);
    if (!m_params.user.isEmpty()) db.setUserName(m_params.user);
    db.setConnectOptions(m_params.connectOptions);
    if (!db.open()) throw std::runtime_error(db.lastError().text().toStdString());
    return db;
}

// A further named connection to the same database stands in for a second server instance; its name
// is kept for cleanup.
QSqlDatabase ScratchDb::another() {
    const QString name = QUuid::createUuid().toString();
    m_others.append(name);
    return open(name);
}

// Every connection is closed before any is removed, and removeDatabase comes last for each name,
// after its handle has been closed.
ScratchDb::~ScratchDb() {
    for (const QString& n : m_others)
        QSqlDatabase::database(n, false).close();
    QSqlDatabase::database(m_name, false).close();
    for (const QString& n : m_others)
        QSqlDatabase::removeDatabase(n);
    QSqlDatabase::removeDatabase(m_name);
}

} // namespace mailtest
