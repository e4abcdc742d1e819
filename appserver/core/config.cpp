/*
 * Turns command-line arguments and an optional file of "key = value" lines into a Config, throwing
 * Error with a Polish message on any malformed input. parseConfig first collects the flags, then
 * reads the file named by --config into a fresh Config, then applies the flags. Both sources pass
 * through the one dispatcher apply(), so a flag simply overwrites what the file set. Numeric keys
 * are bounded by intValue, and list keys replace the whole list. The file also gives the canonical
 * text of IP addresses, the default thread count, the test clock and the default database URL.
 */
#include "appserver/core/config.h"

#include "dataset/convert.h"
#include "dataset/errors.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>

#include <arpa/inet.h>

#include <algorithm>
#include <cstring>
#include <thread>

namespace vx::server {

QString canonicalAddress(std::string_view text) {
    const std::string s(text);
    in_addr a4{};
    in6_addr a6{};
    char out[INET6_ADDRSTRLEN] = {};
    if (inet_pton(AF_INET, s.c_str(), &a4) == 1)
        return QString::fromLatin1(inet_ntop(AF_INET, &a4, out, sizeof out));
    if (inet_pton(AF_INET6, s.c_str(), &a6) != 1) return {};
    if (IN6_IS_ADDR_V4MAPPED(&a6)) {
        std::memcpy(&a4, a6.s6_addr + 12, 4);
        return QString::fromLatin1(inet_ntop(AF_INET, &a4, out, sizeof out));
    }
    return QString::fromLatin1(inet_ntop(AF_INET6, &a6, out, sizeof out));
}

int defaultThreads() {
    const int cores = int(std::thread::hardware_concurrency());
    // Worked values: 4 cores give 128 threads, 1 core gives 32 clamped up to 64, and 48 cores give
    // 1536 clamped to 1024. A hardware_concurrency of 0 counts as 1 core, giving 64.
    return std::clamp(32 * std::max(cores, 1), 64, 1024);
}

QDateTime Config::now() const {
    // Once clockStart is set, the clock runs from it by the wall time elapsed since clockSetAtMs.
    // If clock was set to 10:00, then 90 s later this returns 10:01:30.
    if (!clockStart.isValid()) return QDateTime::currentDateTime();
    return clockStart.addMSecs(QDateTime::currentMSecsSinceEpoch() - clockSetAtMs);
}

QString Config::dbUrl() const {
    if (!db.isEmpty()) return db;
    // Built at call time from the final dataDir, so with the defaults it gives
    // sqlite:data/vexil.sqlite.
    return QStringLiteral("sqlite:") + QDir(dataDir).filePath(QStringLiteral("vexil.sqlite"));
}

namespace {

// Bounds are inclusive, and the value is trimmed first. A non-number or an out-of-range number
// throws with the key and the raw value.
int intValue(const QString& key, const QString& v, int min, int max) {
    const auto n = parseInt(v.trimmed());
    if (!n || *n < min || *n > max)
        throw Error(QStringLiteral("Niepoprawna wartość klucza %1: %2").arg(key, v));
    return *n;
}

void apply(Config& c, const QString& key, const QString& value) {
    if (key == u"listen") {
        // The last colon splits, so "::1:8086" gives host "::1" and port 8086. A colon at index 0
        // means an empty host, which is refused like a missing colon.
        const int colon = value.lastIndexOf(u':');
        if (colon <= 0) throw Error(QStringLiteral("Klucz listen wymaga postaci HOST:PORT"));
        c.listenHost = value.left(colon);
        // Port 0 is accepted: HttpServer::bind then binds any free port.
        c.listenPort = intValue(key, value.mid(colon + 1), 0, 65535);
    } else if (key == u"db") {
        c.db = value;
    } else if (key == u"data-dir") {
        c.dataDir = value;
    } else if (key == u"session-timeout") {
        c.sessionTimeoutSec = intValue(key, value, 1, 365 * 24 * 3600);
    } else if (key == u"session-timeout-anonymous") {
        c.anonymousSessionTimeoutSec = intValue(key, value, 1, 365 * 24 * 3600);
    } else if (key == u"session-limit-address") {
        c.sessionsPerAddressMinute = intValue(key, value, 1, 1000000);
    } else if (key == u"trusted-proxies") {
        // The list is replaced rather than extended, so a flag overrides the file's list. Each
        // entry is stored canonical so it matches canonical peer addresses.
        c.trustedProxies.clear();
        for (const QString& s : value.split(u',', Qt::SkipEmptyParts)) {
            const QString a = canonicalAddress(s.trimmed().toStdString());
            if (a.isEmpty())
                throw Error(QStringLiteral("Klucz trusted-proxies: %1 nie jest adresem IP").arg(s));
            c.trustedProxies << a;
        }
    } else if (key == u"ftp-user") {
        c.ftpUser = value;
    } else if (key == u"ftp-password") {
        c.ftpPassword = value;
    } else if (key == u"ftp-host") {
        c.ftpHost = value;
    } else if (key == u"ftp-port") {
        c.ftpPort = intValue(key, value, 1, 65535);
    } else if (key == u"must-update") {
        c.mustUpdate.clear();
        for (const QString& s : value.split(u',', Qt::SkipEmptyParts))
            if (!s.trimmed().isEmpty()) c.mustUpdate << s.trimmed();
    } else if (key == u"password-cost") {
        if (value == u"interactive")
            c.passwordCost = PasswordCost::Interactive;
        else if (value == u"min")
            c.passwordCost = PasswordCost::Min;
        else
            throw Error(QStringLiteral("Klucz password-cost przyjmuje interactive lub min"));
    } else if (key == u"threads") {
        // At least 2 threads, and never more than the 1024 defaultThreads can give.
        c.threads = intValue(key, value, 2, 1024);
    } else if (key == u"read-timeout") {
        c.readTimeoutSec = intValue(key, value, 1, 600);
    } else if (key == u"connections-per-address") {
        // 0 is allowed and means no cap on connections per address.
        c.connectionsPerAddress = intValue(key, value, 0, 100000);
    } else if (key == u"smtp") {
        static const QRegularExpression smtp(QStringLiteral("^smtps?://[^/\\s]+:[0-9]{1,5}/?$"));
        if (!value.isEmpty() && !smtp.match(value).hasMatch())
            throw Error(QStringLiteral("Klucz smtp wymaga postaci smtp://HOST:PORT lub smtps://HOST:PORT"));
        c.smtpUrl = value;
    } else if (key == u"smtp-user") {
        c.smtpUser = value;
    } else if (key == u"smtp-password") {
        c.smtpPassword = value;
    } else if (key == u"mail-dir") {
        c.mailDir = value;
    } else if (key == u"mail-from") {
        c.mailFrom = value;
    } else if (key == u"mail-from-name") {
        c.mailFromName = value;
    } else if (key == u"office-mail") {
        c.officeMail = value;
    } else if (key == u"welcome-download-url") {
        c.welcomeDownloadUrl = value;
    } else if (key == u"welcome-privacy-url") {
        c.welcomePrivacyUrl = value;
    } else if (key == u"welcome-contact") {
        c.welcomeContact = value;
    } else if (key == u"mail-limit-address") {
        c.mailPerAddressHour = intValue(key, value, 1, 100000);
    } else if (key == u"mail-retry") {
        c.mailRetrySec = intValue(key, value, 1, 3600);
    } else if (key == u"trash-days") {
        c.trashDays = intValue(key, value, 1, 3650);
    } else if (key == u"history-days") {
        c.historyDays = intValue(key, value, 1, 36500);
    } else if (key == u"prune-interval") {
        c.pruneIntervalSec = intValue(key, value, 1, 7 * 24 * 3600);
    } else if (key == u"mail-limit-session") {
        c.mailPerSessionHour = intValue(key, value, 1, 100000);
    } else if (key == u"digest-check") {
        c.digestCheckSec = intValue(key, value, 1, 3600);
    } else if (key == u"clock") {
        c.clockStart = QDateTime::fromString(value.trimmed(), Qt::ISODate);
        if (!c.clockStart.isValid())
            throw Error(
                QStringLiteral("Niepoprawna wartość klucza clock (RRRR-MM-DDTGG:MM:SS): %1").arg(value));
        // The moment of parsing is recorded, so the test clock starts running when the settings
        // are read.
        c.clockSetAtMs = QDateTime::currentMSecsSinceEpoch();
    } else {
        // Any unknown key, from the file or a flag, stops parsing.
        throw Error(QStringLiteral("Nieznany klucz konfiguracji: %1").arg(key));
    }
}

void readFile(Config& c, const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly | QIODevice::Text))
        throw Error(QStringLiteral("Nie można odczytać pliku konfiguracji %1").arg(path));
    // Every physical line is counted, blank and comment lines included, so error messages point at
    // the real line of the file.
    int lineNo = 0;
    while (!f.atEnd()) {
        ++lineNo;
        const QString line = QString::fromUtf8(f.readLine()).trimmed();
        // A '#' only starts a comment at the beginning of a trimmed line; elsewhere it belongs to
        // the value.
        if (line.isEmpty() || line.startsWith(u'#')) continue;
        const int eq = line.indexOf(u'=');
        // Only the first '=' splits the line, so a value may itself contain '='. A missing '=' or
        // an empty key is refused.
        if (eq <= 0) throw Error(QStringLiteral("%1:%2: oczekiwano klucz = wartość").arg(path).arg(lineNo));
        const QString key = line.left(eq).trimmed();
        // A file cannot name another file, so config files never nest.
        if (key == u"config")
            throw Error(QStringLiteral("%1:%2: klucz config nie może być w pliku").arg(path).arg(lineNo));
        apply(c, key, line.mid(eq + 1).trimmed());
    }
}

} // namespace

Config parseConfig(const QStringList& args) {
    QList<QPair<QString, QString>> flags;
    QString configFile;
    for (int i = 0; i < args.size(); ++i) {
        QString a = args[i];
        // Help returns at once, and later arguments are not checked. An invalid argument before it
        // still throws first.
        if (a == u"--help" || a == u"-h") {
            Config c;
            c.help = true;
            return c;
        }
        if (!a.startsWith(u"--")) throw Error(QStringLiteral("Nieoczekiwany argument: %1").arg(a));
        a = a.mid(2);
        QString value;
        if (const int eq = a.indexOf(u'='); eq >= 0) {
            value = a.mid(eq + 1);
            a = a.left(eq);
        } else {
            // Without "=", the next argument is taken as the value even if it begins with "--".
            if (i + 1 >= args.size()) throw Error(QStringLiteral("Brak wartości flagi --%1").arg(a));
            value = args[++i];
        }
        // A repeated --config keeps the last one. Other flags are kept in order, so a repeated key
        // ends with its last value.
        if (a == u"config")
            configFile = value;
        else
            flags.append({a, value});
    }
    Config c;
    // The file is read before the flags are applied, which is what makes the flags win.
    if (!configFile.isEmpty()) readFile(c, configFile);
    for (const auto& [k, v] : flags)
        apply(c, k, v);
    return c;
}

QString usage() {
    return QStringLiteral(
        "vexil-server [--config FILE] [--listen HOST:PORT] [--db URL] [--data-dir DIR]\n"
        "             [--session-timeout SECONDS] [--session-timeout-anonymous SECONDS]\n"
        "             [--session-limit-address N] [--trusted-proxies ADDRESS,ADDRESS…]\n"
        "             [--ftp-host H] [--ftp-port P] [--ftp-user U]\n"
        "             [--ftp-password P] [--must-update ID,ID…] [--password-cost interactive|min]\n"
        "             [--threads N] [--read-timeout SECONDS] [--connections-per-address N]\n"
        "             [--smtp smtp://HOST:PORT] [--smtp-user U] [--smtp-password P]\n"
        "             [--mail-dir DIR] [--mail-from ADDRESS] [--mail-from-name NAME] [--office-mail "
        "ADDRESS]\n"
        "             [--welcome-download-url URL] [--welcome-privacy-url URL] [--welcome-contact ADDRESS]\n"
        "             [--mail-limit-address N] [--mail-limit-session N] [--mail-retry SECONDS]\n"
        "             [--trash-days DAYS] [--history-days DAYS] [--prune-interval SECONDS]\n"
        "             [--digest-check SECONDS] [--clock YYYY-MM-DDTHH:MM:SS]\n");
}

} // namespace vx::server
