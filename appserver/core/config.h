#pragma once
// Server settings: a config file of "key = value" lines and the same keys as command-line flags
// ("--key value" or "--key=value"); flags win over the file.
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <string_view>

namespace vx::server {

// Request threads for this machine: each open connection holds one while a request is read and
// answered, so there are more of them than cores, for clients on slow lines.
int defaultThreads();

enum class PasswordCost { Interactive, Min };

struct Config {
    QString listenHost = QStringLiteral("127.0.0.1");
    int listenPort = 8086;
    QString dataDir = QStringLiteral("data");
    QString db;                            // empty: sqlite:<dataDir>/vexil.sqlite
    int sessionTimeoutSec = 12 * 3600;     // of inactivity
    int anonymousSessionTimeoutSec = 600;  // of inactivity, for a session that never signed in
    int sessionsPerAddressMinute = 120;    // new sessions one client address may start a minute
    QStringList trustedProxies;            // peers whose X-Forwarded-For names the client (load balancers)
    QString ftpUser, ftpPassword, ftpHost; // empty host: no update site
    int ftpPort = 21;
    QStringList mustUpdate; // application identifiers answered "must update" at sign-in
    PasswordCost passwordCost = PasswordCost::Interactive;
    int threads = defaultThreads();
    int readTimeoutSec = 10; // for a request's head in all, and for each wait for its body's next bytes
    int connectionsPerAddress = 16; // open connections one client address may hold; 0: no cap
    bool help = false;

    // Mail delivery: an SMTP server, or a folder receiving each mail as an .eml file; neither set:
    // MailMain answers "no delivery configured" and queues nothing.
    QString smtpUrl; // smtp://HOST:PORT or smtps://HOST:PORT
    QString smtpUser, smtpPassword;
    QString mailDir;
    QString mailFrom; // sender address; empty: MailMain answers "no sender"
    QString mailFromName = QStringLiteral("Vexil");
    QString officeMail; // receives a copy of every welcome mail; empty: no copy
    QString welcomeDownloadUrl, welcomePrivacyUrl, welcomeContact; // empty: the mail library's defaults
    int mailPerAddressHour = 5;
    int mailPerSessionHour = 20;
    int mailRetrySec = 10; // wait after a failed delivery, doubled after each further failure (to 1 hour)

    int trashDays = 30;          // deleted records are erased for good this long after the deletion
    int historyDays = 730;       // history of changes kept this long
    int pruneIntervalSec = 3600; // how often the trash and the history are pruned

    // The weekly inspection digest: how often the server looks for firms whose hour has come.
    int digestCheckSec = 60;
    // The server's clock (due dates, the digest's hour): the system's, or, for tests, one that
    // starts at `clockStart` (local time) when the settings are read and runs from there.
    QDateTime clockStart;
    qint64 clockSetAtMs = 0;
    QDateTime now() const;

    bool mailDeliveryConfigured() const { return !smtpUrl.isEmpty() || !mailDir.isEmpty(); }

    QString dbUrl() const; // db, or the default SQLite file in dataDir
};

// An IP address in its canonical text form (an IPv4-mapped IPv6 address as plain IPv4), or the
// empty text when `text` is not an IP address.
QString canonicalAddress(std::string_view text);

// Reads the flags (and the file named by --config); Error with a Polish message on an unknown
// key, a missing value or a value of the wrong form.
Config parseConfig(const QStringList& args);
QString usage();

} // namespace vx::server
