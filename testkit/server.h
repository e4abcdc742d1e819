#pragma once
// A real vexil-server process for a test: on a free loopback port (the server picks it and logs
// it), on a fresh SQLite file or a fresh database of the throwaway PostgreSQL cluster, with its
// request log and direct SQL on its database for checks behind the server's back. Failures throw
// std::runtime_error (a test framework reports them as the test's failure).
#include <QProcess>
#include <QSqlDatabase>
#include <QStringList>
#include <QTemporaryDir>
#include <QVariant>
#include <QVariantList>

namespace vx::test {

enum class Backend { Sqlite, Postgres };

class ServerProcess {
public:
    explicit ServerProcess(Backend backend = Backend::Sqlite, const QStringList& extraArgs = {});
    ~ServerProcess();
    ServerProcess(const ServerProcess&) = delete;
    ServerProcess& operator=(const ServerProcess&) = delete;

    int port() const { return m_port; }
    Backend backend() const { return m_backend; }
    QString dataDir() const { return m_dir.path(); } // scratch folder of this server (removed with it)
    // The server's database as its --db value; another server given it shares the database.
    QString dbUrl() const;
    QByteArray log() const;
    qint64 pid() const { return m_proc.processId(); } // 0 when not running
    // Requests of the remote method (TServerMethods1.<method>) in the log so far.
    int requests(const QString& method) const;
    void terminate(int* exitCode); // SIGTERM and wait
    void kill();                   // SIGKILL and wait: a crash, nothing flushed or closed
    // Starts the program again on the same database (after terminate or kill); it listens on a
    // new port. `extraArgs` replace the ones given at construction when not empty.
    void restart(const QStringList& extraArgs = {});

    // Direct SQL on the server's database (own connection); the first row / value.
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

} // namespace vx::test
