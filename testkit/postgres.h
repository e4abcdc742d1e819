#pragma once
// One throwaway PostgreSQL 15 cluster per test process on a free loopback port, created on first
// use (initdb, trust authentication, no fsync) and stopped when the process ends. Each test takes
// a fresh database of it. Throws std::runtime_error when the cluster cannot be started.
#include <QString>
#include <QTemporaryDir>

namespace vx::test {

class PgCluster {
public:
    static PgCluster& instance();
    int port() const { return m_port; }
    QString createDatabase(); // a new empty database; answers its name
    ~PgCluster();

private:
    PgCluster();
    QTemporaryDir m_dir{QStringLiteral("/tmp/vx-pg-XXXXXX")};
    int m_port = 0;
    int m_next = 0;
    bool m_started = false;
};

} // namespace vx::test
