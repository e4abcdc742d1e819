#pragma once
// Test peers and fixtures of the mail tests: a real SMTP server (aiosmtpd) on a loopback port and
// a scratch SQLite database holding the outbox.
#include <QJsonObject>
#include <QList>
#include <QProcess>
#include <QSqlDatabase>
#include <QString>
#include <QTemporaryDir>

#include <functional>
#include <memory>
#include <ostream>

inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

namespace mailtest {

// A loopback TCP port nobody listens on right now.
int freePort();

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

// Decodes an .eml file with the same parser as the sink.
QJsonObject decodeEml(const QString& path);

// Polls `done` every 20 ms until it holds or ~30 s pass; returns whether it held.
bool eventually(const std::function<bool()>& done);

// A scratch SQLite database file with the outbox tables, and a connection to it for this thread.
class ScratchDb {
public:
    ScratchDb();
    ~ScratchDb();
    QSqlDatabase db() const { return QSqlDatabase::database(m_name); }
    QString path() const { return m_dir.filePath(QStringLiteral("mail.sqlite")); }
    // A second, independent connection (as another server instance would have).
    QSqlDatabase another();

private:
    QTemporaryDir m_dir;
    QString m_name;
    QStringList m_others;
};

} // namespace mailtest
