#include "appserver/tests/testkit.h"

#include "wire/wire.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QThread>
#include <QUuid>
#include <arpa/inet.h>
#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <csignal>

namespace vx::test {

std::string backendName(const testing::TestParamInfo<Backend>& info) {
    return info.param == Backend::Sqlite ? "Sqlite" : "Postgres";
}

int freePort() {
    const int s = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof a;
    ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &len);
    ::close(s);
    return ntohs(a.sin_port);
}

namespace {

const QString kPgBin = QStringLiteral("/usr/lib/postgresql/15/bin/");

// Runs a PostgreSQL tool, as the postgres user when we are root (the server refuses root).
bool runPg(const QString& tool, const QStringList& args, QString* output = nullptr, bool asOwner = true) {
    QProcess p;
    if (asOwner && ::getuid() == 0)
        p.start("runuser", QStringList{"-u", "postgres", "--", kPgBin + tool} + args);
    else
        p.start(kPgBin + tool, args);
    const bool finished = p.waitForFinished(120000);
    if (output) *output = QString::fromLocal8Bit(p.readAllStandardOutput() + p.readAllStandardError());
    return finished && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

std::atomic<int> g_connections{0};

} // namespace

PgCluster& PgCluster::instance() {
    static PgCluster c;
    return c;
}

PgCluster::PgCluster() {
    if (!m_dir.isValid()) throw std::runtime_error("no temporary directory for PostgreSQL");
    if (::getuid() == 0) {
        QProcess::execute("chown", {"-R", "postgres:postgres", m_dir.path()});
    }
    QString out;
    const QString data = m_dir.filePath("data");
    if (!runPg("initdb",
               {"-D", data, "-U", "postgres", "--auth=trust", "--no-sync", "-E", "UTF8", "--no-locale"},
               &out))
        throw std::runtime_error(("initdb failed: " + out).toStdString());
    m_port = freePort();
    const QString opts =
        QStringLiteral("-p %1 -k %2 -c listen_addresses=127.0.0.1 -c fsync=off -c max_connections=200")
            .arg(m_port)
            .arg(m_dir.path());
    if (!runPg("pg_ctl", {"-D", data, "-o", opts, "-l", m_dir.filePath("log"), "-w", "-t", "60", "start"},
               &out)) {
        QFile log(m_dir.filePath("log"));
        log.open(QIODevice::ReadOnly);
        throw std::runtime_error(
            ("pg_ctl start failed: " + out + QString::fromLocal8Bit(log.readAll())).toStdString());
    }
    m_started = true;
}

PgCluster::~PgCluster() {
    if (m_started) runPg("pg_ctl", {"-D", m_dir.filePath("data"), "-m", "immediate", "-w", "stop"});
}

QString PgCluster::createDatabase() {
    const QString name = QStringLiteral("vx%1").arg(++m_next);
    QString out;
    if (!runPg("createdb", {"-h", "127.0.0.1", "-p", QString::number(m_port), "-U", "postgres", name}, &out,
               false))
        throw std::runtime_error(("createdb failed: " + out).toStdString());
    return name;
}

// --- client ------------------------------------------------------------------------------------

Answer Client::raw(const std::string& verb, const std::string& path, const std::string& body,
                   std::optional<std::string> authorization, bool sendSession) {
    httplib::Client cli("127.0.0.1", m_port);
    cli.set_url_encode(false);
    cli.set_read_timeout(60, 0);
    httplib::Headers h{
        {"Accept", wire::kAccept}, {"If-Modified-Since", wire::kIfModifiedSince}, {"Connection", "close"}};
    h.emplace("Authorization", authorization ? *authorization : wire::basicAuthorization().toStdString());
    if (authorization && authorization->empty()) h.erase("Authorization");
    if (sendSession && !m_session.isEmpty()) h.emplace("Pragma", ("dssession=" + m_session).toStdString());
    httplib::Result r = verb == "GET"    ? cli.Get(path.c_str(), h)
                        : verb == "POST" ? cli.Post(path.c_str(), h, body, wire::kContentType)
                        : verb == "PUT"  ? cli.Put(path.c_str(), h, body, wire::kContentType)
                                         : cli.Delete(path.c_str(), h, body, wire::kContentType);
    Answer a;
    if (!r) {
        if (!m_tolerateNoAnswer) ADD_FAILURE() << "request failed: " << httplib::to_string(r.error());
        return a;
    }
    a.status = r->status;
    a.body = QJsonDocument::fromJson(QByteArray::fromStdString(r->body)).object();
    a.pragma = QString::fromStdString(r->get_header_value("Pragma"));
    a.wwwAuthenticate = QString::fromStdString(r->get_header_value("WWW-Authenticate"));
    const QString id = wire::sessionIdFromPragma(a.pragma.toUtf8());
    if (!id.isEmpty()) m_session = id;
    if (a.body.contains("SessionExpired")) m_session.clear();
    return a;
}

Answer Client::get(const QString& method, const QStringList& args) {
    return raw("GET", wire::buildPath(wire::kServerClass, method, args).toStdString());
}

Answer Client::post(const QString& method, const QJsonArray& body, bool quoted) {
    return raw("POST", wire::buildPath(wire::kServerClass, method, {}, quoted).toStdString(),
               wire::bodyOf(body).toStdString());
}

QJsonArray Client::call(const QString& method, const QStringList& args) {
    const Answer a = get(method, args);
    EXPECT_TRUE(a.ok()) << method.toStdString() << ": " << a.status << " " << a.error().toStdString();
    return a.result();
}

QString Client::text(const QString& method, const QStringList& args) {
    const QJsonArray r = call(method, args);
    if (r.isEmpty()) return {};
    const QJsonValue v = r.last();
    return v.isString() ? v.toString()
           : v.isBool() ? (v.toBool() ? "true" : "false")
                        : QString::number(v.toDouble());
}

MemTable Client::load(const QString& method, const QStringList& args, const QString& tableName) {
    const QJsonArray r = call(method, args);
    MemTable t(tableName);
    t.setCachedUpdates(true);
    if (r.isEmpty() || !r.last().isObject()) {
        ADD_FAILURE() << method.toStdString() << " answered no bundle";
        return t;
    }
    TFDJSONDataSets b = TFDJSONDataSets::fromJson(r.last().toObject());
    updateDataSet(b, t);
    return t;
}

QString Client::apply(const QString& method, MemTable& table) {
    const Answer a = post(method, QJsonArray{deltasOf(table).toJson()});
    if (a.status == 200) return {};
    EXPECT_EQ(a.status, 500);
    EXPECT_FALSE(a.error().isEmpty());
    return a.error();
}

// --- server ------------------------------------------------------------------------------------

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
    if (!extraArgs.isEmpty()) m_extraArgs = extraArgs;
    start();
}

void ServerProcess::kill() {
    m_proc.kill();
    m_proc.waitForFinished(15000);
}

void ServerProcess::start() {
    QStringList args{"--listen",        "127.0.0.1:0", "--data-dir", m_dir.filePath("data"),
                     "--password-cost", "min",         "--threads",  "24"};
    if (m_backend == Backend::Postgres) args << "--db" << m_dbUrl;
    args << m_extraArgs;
    m_port = 0;
    // Each run logs to its own file, so the port read below is this run's.
    m_logName = QStringLiteral("server%1.log").arg(++m_runs);
    m_proc.setStandardErrorFile(m_dir.filePath(m_logName));
    m_proc.setStandardOutputFile(QProcess::nullDevice());
    m_proc.start(VEXIL_SERVER_BIN, args);
    if (!m_proc.waitForStarted(10000)) throw std::runtime_error("vexil-server did not start");
    for (int i = 0; i < 600 && m_port == 0; ++i) {
        const QByteArray l = log();
        const int at = l.indexOf("listening on 127.0.0.1:");
        if (at >= 0) {
            const QByteArray rest = l.mid(at + 23);
            m_port = rest.left(rest.indexOf('\n')).toInt();
            break;
        }
        if (m_proc.state() == QProcess::NotRunning) break;
        QThread::msleep(20);
    }
    if (m_port == 0) throw std::runtime_error(("vexil-server did not listen: " + log()).toStdString());
}

ServerProcess::~ServerProcess() {
    if (m_proc.state() != QProcess::NotRunning) {
        m_proc.terminate();
        if (!m_proc.waitForFinished(10000)) m_proc.kill();
        m_proc.waitForFinished(5000);
    }
    if (!m_connName.isEmpty()) {
        QSqlDatabase::database(m_connName, false).close();
        QSqlDatabase::removeDatabase(m_connName);
    }
}

QByteArray ServerProcess::log() {
    QFile f(m_dir.filePath(m_logName));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void ServerProcess::terminate(int* exitCode) {
    m_proc.terminate();
    const bool done = m_proc.waitForFinished(15000);
    *exitCode = done && m_proc.exitStatus() == QProcess::NormalExit ? m_proc.exitCode() : -1;
}

QSqlDatabase ServerProcess::db() {
    if (m_connName.isEmpty()) {
        m_connName = QStringLiteral("test%1").arg(g_connections.fetch_add(1));
        QSqlDatabase d;
        if (m_backend == Backend::Sqlite) {
            d = QSqlDatabase::addDatabase("QSQLITE", m_connName);
            d.setDatabaseName(m_dir.filePath("data/vexil.sqlite"));
            d.setConnectOptions("QSQLITE_BUSY_TIMEOUT=10000");
        } else {
            const QUrl u(m_dbUrl);
            d = QSqlDatabase::addDatabase("QPSQL", m_connName);
            d.setHostName(u.host());
            d.setPort(u.port());
            d.setUserName(u.userName());
            d.setDatabaseName(u.path().mid(1));
        }
        if (!d.open()) ADD_FAILURE() << "test connection: " << d.lastError().text().toStdString();
    }
    return QSqlDatabase::database(m_connName);
}

QVariantList ServerProcess::row(const QString& sql, const QVariantList& binds) {
    QSqlQuery q(db());
    // Without bindings the statement runs unprepared, as PostgreSQL needs for a schema change.
    bool ok = binds.isEmpty() ? q.exec(sql) : q.prepare(sql);
    for (int i = 0; i < binds.size(); ++i)
        q.bindValue(i, binds[i]);
    if (!binds.isEmpty()) ok = ok && q.exec();
    if (!ok) ADD_FAILURE() << sql.toStdString() << ": " << q.lastError().text().toStdString();
    QVariantList out;
    if (q.next())
        for (int i = 0; i < q.record().count(); ++i)
            out << (q.isNull(i) ? QVariant() : q.value(i));
    return out;
}

QVariant ServerProcess::scalar(const QString& sql, const QVariantList& binds) {
    const QVariantList r = row(sql, binds);
    return r.isEmpty() ? QVariant() : r.first();
}

void ServerProcess::exec(const QString& sql, const QVariantList& binds) {
    row(sql, binds);
}

QString ServerProcess::fingerprint() {
    QString out;
    const QList<QPair<QString, QString>> tables{
        {"tenants", "id_inst"},     {"tuh", "id_inst, id_tuh"}, {"rsr", "id_inst, id_rsr"},
        {"kwp", "id_inst, id_kwp"}, {"lwp", "id_inst, id_lwp"}, {"rzd", "id_inst, id_rzd"},
        {"pic", "id_inst, id_pic"}, {"tjm", "id_jm"},           {"lzd", "id_lzd"}};
    for (const auto& [t, order] : tables) {
        QSqlQuery q(db());
        if (!q.exec(QStringLiteral("SELECT * FROM %1 ORDER BY %2").arg(t, order)))
            ADD_FAILURE() << q.lastError().text().toStdString();
        out += t + ":";
        while (q.next()) {
            for (int i = 0; i < q.record().count(); ++i)
                out += (q.isNull(i) ? "∅" : q.value(i).toString()) + "|";
            out += ";";
        }
        out += "\n";
    }
    return out;
}

// --- accounts ----------------------------------------------------------------------------------

Account createAccount(int port, const QString& login, const QString& password) {
    Account a;
    a.client = std::make_unique<Client>(port);
    a.login = login;
    a.password = password;
    a.idInst = a.client->text("UtworzKonto", {wire::kAppId, login, password}).toInt();
    EXPECT_GT(a.idInst, 0) << login.toStdString();
    return a;
}

std::unique_ptr<Client> addUser(ServerProcess& s, Account& owner, const QString& login, int grupa) {
    MemTable t = owner.client->load("GetListaTUH", {QString::number(owner.idInst), "0"}, "mtListaTUH");
    t.append();
    t.field(u"ID_APP").setAsString(wire::kAppId);
    t.field(u"ID_INST").setAsInteger(owner.idInst);
    t.field(u"ID_TUH").setAsInteger(0);
    t.field(u"EMAIL").setAsString(login);
    t.field(u"LOGIN").setAsString(login);
    t.field(u"HASLO").setAsString("Haslo#" + login);
    t.field(u"IMIE").setAsString("Imię");
    t.field(u"NAZWISKO").setAsString("Nazwisko");
    t.field(u"ID_DZL").setAsInteger(0);
    t.field(u"GRUPA").setAsInteger(grupa);
    t.post();
    const QString err = owner.client->apply("ApplyChangesListaTUH", t);
    EXPECT_EQ(err, QString());
    auto c = std::make_unique<Client>(s.port());
    const QString code = c->text("Logowanie", {wire::kAppId, login, "Haslo#" + login, ""});
    EXPECT_GE(code.toInt(), 1) << login.toStdString();
    return c;
}

MemTable emptyRecord(Client& c, const QString& method, int idInst, const QString& name) {
    MemTable t = c.load(method, {QString::number(idInst), "0"}, name);
    EXPECT_EQ(t.recordCount(), 0);
    return t;
}

int newId(Client& c, const QString& code) {
    const QJsonArray r = c.call("GetNewId", {code});
    return r.isEmpty() ? 0 : r.last().toInt();
}

int addRecord(Client& c, int idInst, const QString& load, const QString& post, const QString& code,
              const QList<QPair<QString, QVariant>>& values) {
    MemTable t = emptyRecord(c, load, idInst, "mtPola" + code);
    const int id = newId(c, code);
    t.append();
    t.field(u"ID_INST").setAsInteger(idInst);
    t.field("ID_" + code).setAsInteger(id);
    for (const auto& [f, v] : values)
        t.field(f).setValue(v);
    t.post();
    EXPECT_EQ(c.apply(post, t), QString()) << code.toStdString();
    return id;
}

void ServerTest::SetUp() {
    server = std::make_unique<ServerProcess>(GetParam(), serverArgs());
}
void ServerTest::TearDown() {
    server.reset();
}

} // namespace vx::test
