/*
 * Keeps one PostgreSQL cluster per process in a temporary directory and hands out fresh databases
 * from it. instance() builds the cluster on first call: the constructor runs initdb, then pg_ctl
 * start on a free port. createDatabase issues createdb over TCP, and the destructor stops the
 * cluster when statics are destroyed. As root, the directory is given to postgres and the tools
 * run through runuser.
 */
#include "testkit/postgres.h"

#include "testkit/ports.h"

#include <QFile>
#include <QProcess>
#include <stdexcept>
#include <unistd.h>

namespace vx::test {

namespace {

const QString kPgBin = QStringLiteral("/usr/lib/postgresql/15/bin/");

// Runs a PostgreSQL tool; the server refuses root, so as root the tools run as postgres.
bool runPg(const QString& tool, const QStringList& args, QString* output = nullptr, bool asOwner = true) {
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    if (asOwner && ::getuid() == 0)
        p.start(QStringLiteral("runuser"), QStringList{QStringLiteral("-u"), QStringLiteral("postgres"),
                                                       QStringLiteral("--"), kPgBin + tool} +
                                               args);
    else
        p.start(kPgBin + tool, args);
    // Each tool gets two minutes, with standard error merged into the captured output so failure
    // messages show both streams.
    const bool finished = p.waitForFinished(120000);
    if (output) *output = QString::fromLocal8Bit(p.readAll());
    return finished && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

} // namespace

PgCluster& PgCluster::instance() {
    static PgCluster c;
    return c;
}

PgCluster::PgCluster() {
    if (!m_dir.isValid()) throw std::runtime_error("no temporary directory for PostgreSQL");
    // The tools run as postgres when invoked as root, so that user must own the directory before
    // initdb writes into it.
    if (::getuid() == 0)
        QProcess::execute(QStringLiteral("chown"),
                          {QStringLiteral("-R"), QStringLiteral("postgres:postgres"), m_dir.path()});
    QString out;
    const QString data = m_dir.filePath(QStringLiteral("data"));
    if (!runPg(QStringLiteral("initdb"),
               {QStringLiteral("-D"), data, QStringLiteral("-U"), QStringLiteral("postgres"),
                QStringLiteral("--auth=trust"), QStringLiteral("--no-sync"), QStringLiteral("-E"),
                QStringLiteral("UTF8"), QStringLiteral("--no-locale")},
               &out))
        throw std::runtime_error(("initdb failed: " + out).toStdString());
    m_port = freePort();
    const QString opts =
        QStringLiteral("-p %1 -k %2 -c listen_addresses=127.0.0.1 -c fsync=off -c max_connections=200")
            .arg(m_port)
            .arg(m_dir.path());
    const QString log = m_dir.filePath(QStringLiteral("log"));
    // With -w and -t 60, pg_ctl returns only once the server accepts connections, or fails after
    // 60 s. On failure, the server log is appended to the message.
    if (!runPg(QStringLiteral("pg_ctl"),
               {QStringLiteral("-D"), data, QStringLiteral("-o"), opts, QStringLiteral("-l"), log,
                QStringLiteral("-w"), QStringLiteral("-t"), QStringLiteral("60"), QStringLiteral("start")},
               &out)) {
        QFile f(log);
        f.open(QIODevice::ReadOnly);
        throw std::runtime_error(
            ("pg_ctl start failed: " + out + QString::fromLocal8Bit(f.readAll())).toStdString());
    }
    // Set last, so only a cluster that really started is stopped; a throwing constructor never
    // reaches the destructor anyway.
    m_started = true;
}

PgCluster::~PgCluster() {
    // Immediate mode skips a clean shutdown, since the data is discarded with the directory.
    if (m_started)
        runPg(QStringLiteral("pg_ctl"),
              {QStringLiteral("-D"), m_dir.filePath(QStringLiteral("data")), QStringLiteral("-m"),
               QStringLiteral("immediate"), QStringLiteral("-w"), QStringLiteral("stop")});
}

QString PgCluster::createDatabase() {
    // Names run vx1, vx2, … in request order. createdb runs as the current user with -U postgres,
    // which trust authentication admits.
    const QString name = QStringLiteral("vx%1").arg(++m_next);
    QString out;
    if (!runPg(QStringLiteral("createdb"),
               {QStringLiteral("-h"), QStringLiteral("127.0.0.1"), QStringLiteral("-p"),
                QString::number(m_port), QStringLiteral("-U"), QStringLiteral("postgres"), name},
               &out, false))
        throw std::runtime_error(("createdb failed: " + out).toStdString());
    return name;
}

} // namespace vx::test
