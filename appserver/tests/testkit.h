#pragma once
// Test support: a real vexil-server process on a free loopback port, on a fresh SQLite file or a
// fresh database of a throwaway PostgreSQL cluster; an HTTP client speaking the REST convention
// with its own session; direct SQL on the server's database for checks behind the server's back.
#include "dataset/memtable.h"
#include "dataset/transport.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QProcess>
#include <QSqlDatabase>
#include <QStringList>
#include <QTemporaryDir>
#include <QVariantList>
#include <gtest/gtest.h>
#include <memory>
#include <optional>

// Readable QString output in test failures (defined once when several test headers meet).
#ifndef VX_TEST_QSTRING_PRINTTO
#define VX_TEST_QSTRING_PRINTTO
inline void PrintTo(const QString& s, std::ostream* os) {
    *os << '"' << s.toStdString() << '"';
}
#endif

namespace vx::test {

enum class Backend { Sqlite, Postgres };
std::string backendName(const testing::TestParamInfo<Backend>& info);
inline void PrintTo(Backend b, std::ostream* os) {
    *os << (b == Backend::Sqlite ? "SQLite" : "PostgreSQL");
}

// One PostgreSQL 15 cluster per test process, created on first use and removed at exit.
// Fails the test loudly when it cannot be started.
class PgCluster {
public:
    static PgCluster& instance();
    int port() const { return m_port; }
    QString createDatabase(); // a new empty database; returns its name
    ~PgCluster();

private:
    PgCluster();
    QTemporaryDir m_dir;
    int m_port = 0;
    int m_next = 0;
    bool m_started = false;
};

struct Answer {
    int status = 0;
    QJsonObject body;
    QString pragma;
    QString wwwAuthenticate;
    QJsonArray result() const { return body.value("result").toArray(); }
    QString error() const { return body.value("error").toString(); }
    bool ok() const { return status == 200 && body.contains("result"); }
};

class Client {
public:
    explicit Client(int port) : m_port(port) {}
    // GET …/TServerMethods1/<method>/<args>/ with the session kept between calls.
    Answer get(const QString& method, const QStringList& args = {});
    // POST …/"<method>"/ with the values as the body (one bare, several as _parameters).
    Answer post(const QString& method, const QJsonArray& body, bool quoted = true);
    // Any request, for the convention tests: raw path and body, optional credential.
    Answer raw(const std::string& verb, const std::string& path, const std::string& body = {},
               std::optional<std::string> authorization = std::nullopt, bool sendSession = true);
    QString& session() { return m_session; }
    // A request that gets no answer (server gone) gives status 0 instead of failing the test.
    void setTolerateNoAnswer(bool on) { m_tolerateNoAnswer = on; }

    // Shortcuts that fail the test on an error answer.
    QJsonArray call(const QString& method, const QStringList& args = {});
    QString text(const QString& method, const QStringList& args = {}); // the last result value as text
    MemTable load(const QString& method, const QStringList& args, const QString& tableName = "mtTest");
    // Posts a table's change log with the method; the error text ("" on success).
    QString apply(const QString& method, MemTable& table);

private:
    int m_port;
    QString m_session;
    bool m_tolerateNoAnswer = false;
};

// A loopback TCP port nobody listens on right now.
int freePort();

class ServerProcess {
public:
    ServerProcess(Backend backend, const QStringList& extraArgs = {});
    ~ServerProcess();
    int port() const { return m_port; }
    Backend backend() const { return m_backend; }
    QString dataDir() const { return m_dir.path(); } // scratch folder of this server (removed with it)
    QByteArray log();
    void terminate(int* exitCode); // SIGTERM and wait
    void kill();                   // SIGKILL and wait: a crash, nothing flushed or closed
    // Starts the program again on the same database (after terminate or kill); it listens on a
    // new port. `extraArgs` replace the ones given at construction when not empty.
    void restart(const QStringList& extraArgs = {});

    // Direct SQL on the server's database (own connection).
    QVariantList row(const QString& sql, const QVariantList& binds = {});
    QVariant scalar(const QString& sql, const QVariantList& binds = {});
    void exec(const QString& sql, const QVariantList& binds = {});
    // Counts of every data table and a digest of their rows: equal before and after a refused call.
    QString fingerprint();

private:
    void start();
    QSqlDatabase db();
    Backend m_backend;
    QStringList m_extraArgs;
    QTemporaryDir m_dir;
    QString m_dbUrl;
    QString m_connName;
    QProcess m_proc;
    int m_port = 0;
    int m_runs = 0;
    QString m_logName;
};

// A signed-in account: the owner's client and the tenant key.
struct Account {
    std::unique_ptr<Client> client;
    int idInst = 0;
    QString login, password;
};
Account createAccount(int port, const QString& login, const QString& password = "Tajne#Haslo1");
// Adds a user of the role to the account (as its owner) and returns a client signed in as them.
std::unique_ptr<Client> addUser(ServerProcess& s, Account& owner, const QString& login, int grupa);

// A single-record template table loaded with key 0 and ready for an append.
MemTable emptyRecord(Client& c, const QString& method, int idInst, const QString& name);
int newId(Client& c, const QString& code);
// Adds one record through a single-record load and its change-posting method ("GetPolaRSR",
// "ApplyChangesPolaRSR", "RSR") and answers its new key; fails the test on a refusal.
int addRecord(Client& c, int idInst, const QString& load, const QString& post, const QString& code,
              const QList<QPair<QString, QVariant>>& values);

// A server per test on the parameter's backend.
class ServerTest : public testing::TestWithParam<Backend> {
protected:
    void SetUp() override;
    void TearDown() override;
    virtual QStringList serverArgs() const { return {}; }
    std::unique_ptr<ServerProcess> server;
};

} // namespace vx::test
