#include "appserver/mail/tests/sink.h"

#include "appserver/mail/outbox.h"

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

bool canConnect(int port) {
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

int freePort() {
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

bool eventually(const std::function<bool()>& done) {
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < 30000) {
        if (done()) return true;
        QThread::msleep(20);
    }
    return done();
}

bool afterTwoMoreRounds(std::initializer_list<const vx::mail::DeliveryWorker*> workers) {
    // The round running now may have read the outbox before the call; the one after it has not.
    QList<int> from;
    for (const auto* w : workers)
        from.append(w->rounds());
    return eventually([&] {
        int i = 0;
        for (const auto* w : workers)
            if (w->rounds() < from[i++] + 2) return false;
        return true;
    });
}

SmtpSink::SmtpSink(int port) : m_port(port) {
    m_proc.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_proc.start(kPython, {QStringLiteral(SMTP_SINK_SCRIPT), QStringLiteral("--port"), QString::number(port),
                           QStringLiteral("--dir"), m_dir.path()});
    if (!m_proc.waitForStarted(10000)) throw std::runtime_error("cannot start the SMTP sink");
    if (!eventually([&] { return m_proc.state() != QProcess::Running || canConnect(port); }) ||
        m_proc.state() != QProcess::Running)
        throw std::runtime_error("the SMTP sink did not come up");
}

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
    for (const QString& f : dir.entryList({QStringLiteral("*.json")}, QDir::Files, QDir::Name)) {
        QFile file(dir.filePath(f));
        file.open(QIODevice::ReadOnly);
        out.append(QJsonDocument::fromJson(file.readAll()).object());
    }
    return out;
}

QList<QJsonObject> SmtpSink::waitFor(int n) const {
    QList<QJsonObject> got;
    eventually([&] { return (got = received()).size() >= n; });
    return got;
}

QJsonObject decodeEml(const QString& path) {
    QProcess p;
    p.start(kPython, {QStringLiteral(SMTP_SINK_SCRIPT), QStringLiteral("--decode"), path});
    if (!p.waitForFinished(30000) || p.exitCode() != 0)
        throw std::runtime_error("cannot decode " + path.toStdString());
    return QJsonDocument::fromJson(p.readAllStandardOutput()).object();
}

namespace {

const QString kPgBin = QStringLiteral("/usr/lib/postgresql/15/bin/");

// The PostgreSQL tools refuse to run as root; run them as the postgres account then.
bool pgTool(const QString& tool, const QStringList& args, QString* output = nullptr) {
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    if (::getuid() == 0)
        p.start(QStringLiteral("runuser"), QStringList{QStringLiteral("-u"), QStringLiteral("postgres"),
                                                       QStringLiteral("--"), kPgBin + tool} +
                                               args);
    else
        p.start(kPgBin + tool, args);
    const bool ok = p.waitForFinished(120000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    if (output) *output = QString::fromLocal8Bit(p.readAll());
    return ok;
}

// One private server for the whole test run, stopped when the process ends.
class PgServer {
public:
    PgServer() : m_port(freePort()) {
        m_dir.setAutoRemove(true);
        if (::getuid() == 0)
            QProcess::execute(QStringLiteral("chown"),
                              {QStringLiteral("-R"), QStringLiteral("postgres:postgres"), m_dir.path()});
        const QString data = m_dir.filePath(QStringLiteral("data"));
        QString out;
        if (!pgTool(QStringLiteral("initdb"),
                    {QStringLiteral("-D"), data, QStringLiteral("-U"), QStringLiteral("postgres"),
                     QStringLiteral("--auth=trust"), QStringLiteral("--no-sync"), QStringLiteral("-E"),
                     QStringLiteral("UTF8"), QStringLiteral("--no-locale")},
                    &out))
            throw std::runtime_error(("initdb: " + out).toStdString());
        const QString opts = QStringLiteral("-p %1 -k %2 -c listen_addresses=127.0.0.1 -c fsync=off")
                                 .arg(m_port)
                                 .arg(m_dir.path());
        if (!pgTool(QStringLiteral("pg_ctl"),
                    {QStringLiteral("-D"), data, QStringLiteral("-o"), opts, QStringLiteral("-l"),
                     m_dir.filePath(QStringLiteral("log")), QStringLiteral("-w"), QStringLiteral("start")},
                    &out))
            throw std::runtime_error(("pg_ctl start: " + out).toStdString());
        m_started = true;
    }
    ~PgServer() {
        if (m_started)
            pgTool(QStringLiteral("pg_ctl"),
                   {QStringLiteral("-D"), m_dir.filePath(QStringLiteral("data")), QStringLiteral("-m"),
                    QStringLiteral("immediate"), QStringLiteral("-w"), QStringLiteral("stop")});
    }
    int port() const { return m_port; }
    QString createDatabase() {
        const QString name = QStringLiteral("mail%1").arg(++m_count);
        QString out;
        if (!pgTool(QStringLiteral("createdb"),
                    {QStringLiteral("-h"), QStringLiteral("127.0.0.1"), QStringLiteral("-p"),
                     QString::number(m_port), QStringLiteral("-U"), QStringLiteral("postgres"), name},
                    &out))
            throw std::runtime_error(("createdb: " + out).toStdString());
        return name;
    }

private:
    QTemporaryDir m_dir{QStringLiteral("/tmp/vx-mail-pg-XXXXXX")};
    int m_port;
    bool m_started = false;
    int m_count = 0;
};

PgServer& pgServer() {
    static PgServer server;
    return server;
}

} // namespace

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
        PgServer& pg = pgServer();
        m_params = {QStringLiteral("QPSQL"),
                    pg.createDatabase(),
                    QStringLiteral("127.0.0.1"),
                    pg.port(),
                    QStringLiteral("postgres"),
                    {},
                    {}};
    }
    QSqlDatabase db = open(m_name);
    if (engine == Engine::Sqlite) QSqlQuery(db).exec(QStringLiteral("PRAGMA journal_mode=WAL"));
    for (const QString& s : vx::mail::outboxMigration(engine == Engine::Postgres)) {
        QSqlQuery q(db);
        if (!q.exec(s)) throw std::runtime_error(q.lastError().text().toStdString());
    }
}

QSqlDatabase ScratchDb::open(const QString& name) {
    QSqlDatabase db = QSqlDatabase::addDatabase(m_params.driver, name);
    db.setDatabaseName(m_params.databaseName);
    if (!m_params.host.isEmpty()) db.setHostName(m_params.host);
    if (m_params.port > 0) db.setPort(m_params.port);
    if (!m_params.user.isEmpty()) db.setUserName(m_params.user);
    db.setConnectOptions(m_params.connectOptions);
    if (!db.open()) throw std::runtime_error(db.lastError().text().toStdString());
    return db;
}

QSqlDatabase ScratchDb::another() {
    const QString name = QUuid::createUuid().toString();
    m_others.append(name);
    return open(name);
}

ScratchDb::~ScratchDb() {
    for (const QString& n : m_others)
        QSqlDatabase::database(n, false).close();
    QSqlDatabase::database(m_name, false).close();
    for (const QString& n : m_others)
        QSqlDatabase::removeDatabase(n);
    QSqlDatabase::removeDatabase(m_name);
}

} // namespace mailtest
