#pragma once
// A real vexil-server for the widget tests: its own process on a free loopback port with a fresh
// SQLite file, its request log, direct SQL on its database, and accounts made through its
// UtworzKonto.
#include <QPointer>
#include <QProcess>
#include <QSignalSpy>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QVariant>
#include <memory>

namespace vx::test {

class LiveServer {
public:
    explicit LiveServer(const QStringList& extraArgs = {});
    ~LiveServer();
    LiveServer(const LiveServer&) = delete;
    LiveServer& operator=(const LiveServer&) = delete;

    int port() const { return m_port; }
    QByteArray log() const;
    // Requests of the remote method seen so far, by the server's request log.
    int requests(const QString& method) const;

    QVariant scalar(const QString& sql, const QVariantList& binds = {});
    void exec(const QString& sql, const QVariantList& binds = {});

    // A new tenant whose owner signs in with login and password; answers its ID_INST.
    int createAccount(const QString& login, const QString& password);

private:
    QTemporaryDir m_dir;
    QProcess m_proc;
    QString m_conn;
    int m_port = 0;
};

// A loopback port on which nothing listens.
int closedPort();

} // namespace vx::test

namespace vx {
class TfrmStart;
}

namespace vx::test {

// One run of the program inside a test: the program-wide values of a fresh process pointed at
// the test's server, then the data module, the main form and the connection module created in
// start-up order, and freed again the way main() frees them.
struct ProgramRun {
    QString host = QStringLiteral("127.0.0.1");
    int port = 0;
    int waitMs = 30000;
    QPointer<TfrmStart> form;
    std::unique_ptr<QSignalSpy> finished; // the form's connection attempts, ended

    void freshProcess();
    // The settings file as an earlier run left it: these credentials and scale, a device id.
    void storeSettings(const QString& login, const QString& haslo, double skala = 1.0);
    // Up to the result of the first connection attempt; false when it never came.
    bool start();
    void end();
};

} // namespace vx::test
