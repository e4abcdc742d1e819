#include "sink.h"

#include "outbox.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QSqlError>
#include <QSqlQuery>
#include <QThread>
#include <QUuid>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

namespace mailtest {

namespace {
const QString kPython = QStringLiteral("/usr/bin/python3"); // Debian's, the one with aiosmtpd

bool canConnect(int port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(quint16(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    ::close(fd);
    return ok;
}
} // namespace

int freePort()
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = 0;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0)
        throw std::runtime_error("no free port");
    ::close(fd);
    return ntohs(a.sin_port);
}

bool eventually(const std::function<bool()>& done)
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < 30000) {
        if (done())
            return true;
        QThread::msleep(20);
    }
    return done();
}

SmtpSink::SmtpSink(int port) : m_port(port)
{
    m_proc.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_proc.start(kPython, {QStringLiteral(SMTP_SINK_SCRIPT), QStringLiteral("--port"), QString::number(port),
                           QStringLiteral("--dir"), m_dir.path()});
    if (!m_proc.waitForStarted(10000))
        throw std::runtime_error("cannot start the SMTP sink");
    if (!eventually([&] { return m_proc.state() != QProcess::Running || canConnect(port); }) ||
        m_proc.state() != QProcess::Running)
        throw std::runtime_error("the SMTP sink did not come up");
}

SmtpSink::~SmtpSink()
{
    m_proc.terminate();
    if (!m_proc.waitForFinished(10000)) {
        m_proc.kill();
        m_proc.waitForFinished(5000);
    }
}

QList<QJsonObject> SmtpSink::received() const
{
    QList<QJsonObject> out;
    const QDir dir(m_dir.path());
    for (const QString& f : dir.entryList({QStringLiteral("*.json")}, QDir::Files, QDir::Name)) {
        QFile file(dir.filePath(f));
        file.open(QIODevice::ReadOnly);
        out.append(QJsonDocument::fromJson(file.readAll()).object());
    }
    return out;
}

QList<QJsonObject> SmtpSink::waitFor(int n) const
{
    QList<QJsonObject> got;
    eventually([&] { return (got = received()).size() >= n; });
    return got;
}

QJsonObject decodeEml(const QString& path)
{
    QProcess p;
    p.start(kPython, {QStringLiteral(SMTP_SINK_SCRIPT), QStringLiteral("--decode"), path});
    if (!p.waitForFinished(30000) || p.exitCode() != 0)
        throw std::runtime_error("cannot decode " + path.toStdString());
    return QJsonDocument::fromJson(p.readAllStandardOutput()).object();
}

ScratchDb::ScratchDb() : m_name(QUuid::createUuid().toString())
{
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_name);
    db.setDatabaseName(path());
    db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=10000"));
    if (!db.open())
        throw std::runtime_error(db.lastError().text().toStdString());
    QSqlQuery(db).exec(QStringLiteral("PRAGMA journal_mode=WAL"));
    for (const QString& s : vx::mail::outboxMigration(false)) {
        QSqlQuery q(db);
        if (!q.exec(s))
            throw std::runtime_error(q.lastError().text().toStdString());
    }
}

QSqlDatabase ScratchDb::another()
{
    const QString name = QUuid::createUuid().toString();
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
    db.setDatabaseName(path());
    db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=10000"));
    db.open();
    m_others.append(name);
    return db;
}

ScratchDb::~ScratchDb()
{
    for (const QString& n : m_others)
        QSqlDatabase::database(n, false).close();
    QSqlDatabase::database(m_name, false).close();
    for (const QString& n : m_others)
        QSqlDatabase::removeDatabase(n);
    QSqlDatabase::removeDatabase(m_name);
}

} // namespace mailtest
