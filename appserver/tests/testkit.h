#pragma once
// Test support of the server's GoogleTest suites on top of the project's test kit (testkit/: the
// server process, free ports, the PostgreSQL cluster): an HTTP client speaking the REST convention
// with its own session, accounts and records made through it, and a server per test.
#include "dataset/memtable.h"
#include "dataset/transport.h"
#include "testkit/ports.h"
#include "testkit/server.h"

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

std::string backendName(const testing::TestParamInfo<Backend>& info);
inline void PrintTo(Backend b, std::ostream* os) {
    *os << (b == Backend::Sqlite ? "SQLite" : "PostgreSQL");
}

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
    // Connects from this loopback address (e.g. "127.0.0.2"): another client machine to the server.
    void setSourceAddress(const std::string& address) { m_source = address; }
    // Sends this header with every request (empty name: none).
    void setExtraHeader(const std::string& name, const std::string& value) { m_extra = {name, value}; }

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
    std::string m_source;
    std::pair<std::string, std::string> m_extra;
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

// One change set of columns that belong together: empties `rsr` (loaded from GetPolaRSR) and
// appends `rows` columns of the tenant on the street `marker`, keys from `firstKey` on (a writer with a
// key range of its own asks for no key mid-way).
void appendMarkedColumns(MemTable& rsr, int idInst, int firstKey, int rows, const QString& marker);

// Drops the inspections' stored due dates and the triggers that keep them, as a database of a
// server from before them holds neither (the step that makes them is forgotten too).
void dropDueDates(ServerProcess& s);

// A server per test on the parameter's backend.
class ServerTest : public testing::TestWithParam<Backend> {
protected:
    void SetUp() override;
    void TearDown() override;
    virtual QStringList serverArgs() const { return {}; }
    std::unique_ptr<ServerProcess> server;
};

} // namespace vx::test
