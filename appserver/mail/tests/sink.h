#pragma once
// Test peers and fixtures of the mail tests: a real SMTP server (aiosmtpd, the test kit's
// smtp_sink.py) on a loopback port and a scratch database holding the outbox.
#include <QJsonObject>
#include <QList>
#include <QProcess>
#include <QSqlDatabase>
#include <QString>
#include <QTemporaryDir>

#include "appserver/mail/worker.h"
#include "testkit/mail.h"
#include "testkit/ports.h"

#include <functional>
#include <memory>
#include <ostream>

// Readable QString output in test failures (defined once when several test headers meet).
#ifndef VX_TEST_QSTRING_PRINTTO
#define VX_TEST_QSTRING_PRINTTO
inline void PrintTo(const QString& s, std::ostream* os) {
    *os << '"' << s.toStdString() << '"';
}
#endif

namespace mailtest {

using vx::test::freePort;

class SmtpSink {
public:
    explicit SmtpSink(int port); // starts it and waits until it accepts connections
    ~SmtpSink();                 // stops it
    int port() const { return m_port; }
    QString url() const { return QStringLiteral("smtp://127.0.0.1:%1").arg(m_port); }
    // Messages received so far, in order, as decoded by Python's e-mail parser.
    QList<QJsonObject> received() const;
    // Waits (polling, generous deadline) until at least `n` messages arrived.
    QList<QJsonObject> waitFor(int n) const;

private:
    int m_port;
    QTemporaryDir m_dir;
    QProcess m_proc;
};

// Polls `done` every 20 ms until it holds or ~30 s pass; returns whether it held.
inline bool eventually(const std::function<bool()>& done) {
    return vx::test::waitUntil(done);
}

// Waits until each worker has finished two more delivery rounds than when called: by then every
// mail that was due has reached the SMTP peer, and so has any second copy of one. False when a
// worker stalls.
bool afterTwoMoreRounds(std::initializer_list<const vx::mail::DeliveryWorker*> workers);

enum class Engine { Sqlite, Postgres };
inline const char* engineName(Engine e) {
    return e == Engine::Sqlite ? "SQLite" : "PostgreSQL";
}

// A scratch database with the outbox tables, and a connection to it for this thread: an SQLite
// file, or a fresh database on a private PostgreSQL 15 server started once per test run.
class ScratchDb {
public:
    explicit ScratchDb(Engine engine = Engine::Sqlite);
    ~ScratchDb();
    QSqlDatabase db() const { return QSqlDatabase::database(m_name); }
    vx::mail::DbParams params() const { return m_params; }
    QString path() const { return m_params.databaseName; }
    // A second, independent connection (as another server instance would have).
    QSqlDatabase another();

private:
    QSqlDatabase open(const QString& name);
    QTemporaryDir m_dir;
    vx::mail::DbParams m_params;
    QString m_name;
    QStringList m_others;
};

} // namespace mailtest
