#include "mobile/start/tests/LiveServer.h"

#include "mobile/core/RestConnection.h"
#include "mobile/server/ClientClassesUnit1.h"
#include "wire/wire.h"

#include <QFile>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QThread>
#include <atomic>
#include <stdexcept>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace vx::test {

namespace {
std::atomic<int> g_connections{0};
}

LiveServer::LiveServer(const QStringList& extraArgs) {
    QStringList args{"--listen",        "127.0.0.1:0", "--data-dir", m_dir.filePath("data"),
                     "--password-cost", "min"};
    args << extraArgs;
    m_proc.setStandardErrorFile(m_dir.filePath("server.log"));
    m_proc.setStandardOutputFile(QProcess::nullDevice());
    m_proc.start(QStringLiteral(VEXIL_SERVER_BIN), args);
    if (!m_proc.waitForStarted(10000)) throw std::runtime_error("vexil-server did not start");
    static const QRegularExpression listening(QStringLiteral("listening on 127\\.0\\.0\\.1:(\\d+)"));
    for (int i = 0; i < 1000 && m_port == 0; ++i) {
        const auto m = listening.match(QString::fromUtf8(log()));
        if (m.hasMatch()) m_port = m.captured(1).toInt();
        if (m_port == 0) {
            if (m_proc.state() == QProcess::NotRunning) break;
            QThread::msleep(10);
        }
    }
    if (m_port == 0) throw std::runtime_error(("vexil-server did not listen: " + log()).toStdString());
}

LiveServer::~LiveServer() {
    if (!m_conn.isEmpty()) {
        QSqlDatabase::database(m_conn, false).close();
        QSqlDatabase::removeDatabase(m_conn);
    }
    if (m_proc.state() != QProcess::NotRunning) {
        m_proc.terminate();
        if (!m_proc.waitForFinished(10000)) m_proc.kill();
        m_proc.waitForFinished(5000);
    }
}

QByteArray LiveServer::log() const {
    QFile f(m_dir.filePath("server.log"));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

int LiveServer::requests(const QString& method) const {
    const QRegularExpression line(QStringLiteral("^(GET|POST|PUT|DELETE) TServerMethods1\\.%1 \\d+")
                                      .arg(QRegularExpression::escape(method)),
                                  QRegularExpression::MultilineOption);
    int n = 0;
    for (auto it = line.globalMatch(QString::fromUtf8(log())); it.hasNext(); it.next())
        ++n;
    return n;
}

QVariant LiveServer::scalar(const QString& sql, const QVariantList& binds) {
    if (m_conn.isEmpty()) {
        m_conn = QStringLiteral("start_test_%1").arg(g_connections.fetch_add(1));
        QSqlDatabase d = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_conn);
        d.setDatabaseName(m_dir.filePath("data/vexil.sqlite"));
        d.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=10000"));
        if (!d.open()) throw std::runtime_error(d.lastError().text().toStdString());
    }
    QSqlQuery q(QSqlDatabase::database(m_conn));
    q.prepare(sql);
    for (const QVariant& b : binds)
        q.addBindValue(b);
    if (!q.exec()) throw std::runtime_error((sql + ": " + q.lastError().text()).toStdString());
    return q.next() ? q.value(0) : QVariant();
}

void LiveServer::exec(const QString& sql, const QVariantList& binds) {
    scalar(sql, binds);
}

int LiveServer::createAccount(const QString& login, const QString& password) {
    RestConnection conn;
    conn.setHost(QStringLiteral("127.0.0.1"));
    conn.setPort(m_port);
    conn.setCredential(QString::fromLatin1(wire::kCredentialUser),
                       QString::fromLatin1(wire::kCredentialPassword));
    TServerMethodsClient client(conn, false);
    return client.UtworzKonto(wire::kAppId, login, password);
}

int closedPort() {
    // Bound and released at once: the port was free a moment ago and nobody listens on it now.
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = 0;
    socklen_t len = sizeof addr;
    int port = 0;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) == 0)
        port = ntohs(addr.sin_port);
    ::close(fd);
    return port;
}

} // namespace vx::test

#include "mobile/core/ClientModuleUnit1.h"
#include "mobile/core/FNTabela.h"
#include "mobile/platform/FormTasks.h"
#include "mobile/start/FMStart.h"

#include <QTest>

namespace vx::test {

void ProgramRun::freshProcess() {
    // With no settings file the connection settings stay as set here (only empty ones get defaults).
    ParamSerwer = host;
    ParamPort = QString::number(port);
    ParamProtokol = QStringLiteral("http");
    ParamDeviceID.clear();
    ParamSkala = 1.0;
    IDInstance = IDTuh = WynikLogowania = 0;
}

void ProgramRun::storeSettings(const QString& login, const QString& haslo, double skala) {
    freshProcess();
    ParamSkala = skala;
    TdmTabela dm;
    TPolaLUZ user;
    user.LOGIN = login;
    user.HASLO = haslo;
    ParamDeviceID = dm.GenDevId();
    dm.ZapiszParam(ParamPort, ParamSerwer, ParamProtokol, ParamDeviceID, user);
}

bool ProgramRun::start() {
    freshProcess();
    dmTabela = new TdmTabela;
    dmTabela->DataModuleCreate();
    form = new TfrmStart;
    ClientModule1 = new TClientModule1;
    finished = std::make_unique<QSignalSpy>(form.data(), &TfrmStart::polaczenieZakonczone);
    form->show();
    return QTest::qWaitFor([&] { return finished->count() >= 1; }, waitMs);
}

void ProgramRun::end() {
    if (form) {
        form->close();
        QTest::qWaitFor([&] { return form.isNull(); }, waitMs);
    }
    ui::waitForTasks();
    delete ClientModule1;
    ClientModule1 = nullptr;
    delete dmTabela;
    dmTabela = nullptr;
    finished.reset();
}

} // namespace vx::test
