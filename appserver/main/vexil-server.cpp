// vexil-server: the application server. Reads its settings, brings the database schema up to
// date and serves the REST methods until SIGTERM or SIGINT.
#include "appserver/core/config.h"
#include "appserver/core/http.h"
#include "appserver/core/passwords.h"
#include "appserver/core/registry.h"
#include "appserver/core/sessions.h"
#include "appserver/mail/mailer.h"
#include "appserver/mail/worker.h"
#include "appserver/methods/digest.h"
#include "appserver/methods/export.h"
#include "appserver/methods/methods.h"
#include "appserver/methods/schema.h"
#include "appserver/methods/trash.h"
#include "appserver/store/backup.h"
#include "appserver/store/database.h"
#include "appserver/store/migrations.h"
#include "dataset/errors.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>

#include <malloc.h>
#include <sqlite3.h>
#include <sys/stat.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <pthread.h>
#include <thread>

namespace {

vx::mail::DbParams workerDbParams(const vx::store::DbUrl& url) {
    vx::mail::DbParams p;
    if (url.engine == vx::store::Engine::Sqlite) {
        p.driver = QStringLiteral("QSQLITE");
        p.databaseName = url.path;
        p.connectOptions = QStringLiteral("QSQLITE_BUSY_TIMEOUT=30000");
    } else {
        p.driver = QStringLiteral("QPSQL");
        p.databaseName = url.database;
        p.host = url.host;
        p.port = url.port;
        p.user = url.user;
        p.password = url.password;
    }
    return p;
}

// What the server writes is its own user's alone: the database and its journal files hold
// password hashes and sessions, the mail folder the PINs and temporary passwords. New files get
// that from the umask; files and folders left by an earlier run are tightened at start.
void keepPrivate(const QString& path, bool folder) {
    const QByteArray p = QFile::encodeName(path);
    struct stat st {};
    if (::lstat(p.constData(), &st) != 0 || S_ISLNK(st.st_mode) || (st.st_mode & 077) == 0) return;
    if (::chmod(p.constData(), folder ? 0700 : 0600) != 0)
        std::fprintf(stderr, "vexil-server: cannot restrict the access rights of %s\n", p.constData());
}

void keepFolderPrivate(const QString& dir, const QStringList& files) {
    keepPrivate(dir, true);
    for (const QString& name : QDir(dir).entryList(files, QDir::Files | QDir::Hidden))
        keepPrivate(QDir(dir).filePath(name), false);
}

vx::mail::MailerConfig mailerConfig(const vx::server::Config& c) {
    vx::mail::MailerConfig m;
    m.deliveryConfigured = c.mailDeliveryConfigured();
    m.mailFrom = c.mailFrom.trimmed();
    m.fromName = c.mailFromName;
    m.officeAddress = c.officeMail.trimmed();
    if (!c.welcomeDownloadUrl.isEmpty()) m.links.downloadUrl = c.welcomeDownloadUrl;
    if (!c.welcomePrivacyUrl.isEmpty()) m.links.privacyUrl = c.welcomePrivacyUrl;
    if (!c.welcomeContact.isEmpty()) m.links.contactEmail = c.welcomeContact;
    m.limits.perAddressPerHour = c.mailPerAddressHour;
    m.limits.perSessionPerHour = c.mailPerSessionHour;
    return m;
}

// "--backup FILE" (or "--backup=FILE") taken out of the arguments; the rest are the server's
// settings, which name the database to copy.
std::optional<QString> takeBackupTarget(QStringList& args) {
    std::optional<QString> target;
    for (int i = 0; i < args.size(); ++i) {
        if (args[i].startsWith(u"--backup=")) {
            target = args.takeAt(i--).mid(9);
        } else if (args[i] == u"--backup") {
            if (i + 1 >= args.size()) throw vx::Error(QStringLiteral("Brak wartości flagi --backup"));
            target = args[i + 1];
            args.remove(i--, 2);
        }
    }
    if (target && target->isEmpty()) throw vx::Error(QStringLiteral("Brak wartości flagi --backup"));
    return target;
}

// "--export FIRM-LOGIN FILE" taken out of the arguments: the firm's data as a workbook.
std::optional<std::pair<QString, QString>> takeExport(QStringList& args) {
    std::optional<std::pair<QString, QString>> out;
    for (int i = 0; i < args.size(); ++i) {
        if (args[i] != u"--export") continue;
        if (i + 2 >= args.size() || args[i + 1].isEmpty() || args[i + 2].isEmpty())
            throw vx::Error(
                QStringLiteral("--export wymaga loginu firmy i nazwy pliku: --export LOGIN PLIK.xlsx"));
        out = std::pair(args[i + 1], args[i + 2]);
        args.remove(i--, 3);
    }
    return out;
}

// An operator's readable copy of one firm: it reads the database the settings name (while the
// server may run) and writes only the file.
int exportFirm(const vx::server::Config& config, const QString& login, const QString& target) {
    vx::store::Database db(vx::store::parseDbUrl(config.dbUrl()));
    const int idInst = vx::methods::exportFirm(db, login, target);
    std::fprintf(stderr, "vexil-server: dane firmy %d zapisane w %s\n", idInst, target.toUtf8().constData());
    return 0;
}

// A copy of the database the settings name, taken from a process of its own while the server
// may be running: it reads the database and writes nothing else.
int backup(const vx::server::Config& config, const QString& target) {
    const vx::store::DbUrl url = vx::store::parseDbUrl(config.dbUrl());
    if (url.engine != vx::store::Engine::Sqlite)
        throw vx::Error(QStringLiteral("--backup kopiuje tylko bazę SQLite; bazę PostgreSQL kopiuje pg_dump "
                                       "(pg_dump -Fc -f PLIK BAZA), a odtwarza pg_restore"));
    const vx::store::BackupResult copy = vx::store::backupSqlite(url.path, target);
    std::fprintf(stderr, "vexil-server: kopia bazy %s zapisana w %s (%lld B)\n",
                 url.path.toUtf8().constData(), target.toUtf8().constData(),
                 static_cast<long long>(copy.bytes));
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    // Every request allocates and frees a few hundred kilobytes (compression state, bundles). With
    // glibc's defaults each free trims the thread's heap by madvise, a TLB shootdown on every core
    // that halved the request rate under load; freed memory is kept for reuse instead.
    mallopt(M_TRIM_THRESHOLD, 64 << 20);
    mallopt(M_MMAP_THRESHOLD, 16 << 20);
    // SQLite's memory statistics take a global mutex on every allocation, and nothing reads them.
    sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);

    // Print-outs are painted with Qt's GUI classes; the server has no display.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");

    ::umask(077);

    // Every thread started from here on inherits the blocked signals; one thread waits for them.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGTERM);
    sigaddset(&stopSignals, SIGINT);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    // A backup paints nothing: without the GUI classes it starts no platform plug-in, whose
    // warnings would end up in every mail of a scheduled backup.
    const bool backupOnly = std::any_of(argv + 1, argv + argc, [](const char* a) {
        return std::strcmp(a, "--backup") == 0 || std::strncmp(a, "--backup=", 9) == 0 ||
               std::strcmp(a, "--export") == 0;
    });
    const std::unique_ptr<QCoreApplication> app = backupOnly ? std::make_unique<QCoreApplication>(argc, argv)
                                                             : std::make_unique<QGuiApplication>(argc, argv);
    try {
        QStringList args = QCoreApplication::arguments().mid(1);
        const std::optional<QString> backupTarget = takeBackupTarget(args);
        const auto exportArgs = takeExport(args);
        const vx::server::Config config = vx::server::parseConfig(args);
        if (config.help) {
            std::fputs(vx::server::usage().toUtf8().constData(), stdout);
            std::fputs("vexil-server [--config FILE] [--db URL] [--data-dir DIR] --backup FILE\n", stdout);
            std::fputs(
                "vexil-server [--config FILE] [--db URL] [--data-dir DIR] --export FIRM-LOGIN FILE.xlsx\n",
                stdout);
            return 0;
        }
        if (backupTarget) return backup(config, *backupTarget);
        if (exportArgs) return exportFirm(config, exportArgs->first, exportArgs->second);
        vx::server::initCrypto();
        if (config.db.isEmpty()) {
            if (!QDir().mkpath(config.dataDir))
                throw vx::Error(QStringLiteral("Nie można utworzyć katalogu danych %1").arg(config.dataDir));
            keepPrivate(config.dataDir, true);
        }
        const vx::store::DbUrl dbUrl = vx::store::parseDbUrl(config.dbUrl());
        if (dbUrl.engine == vx::store::Engine::Sqlite)
            for (const char* suffix : {"", "-wal", "-shm", "-journal"})
                keepPrivate(dbUrl.path + QLatin1String(suffix), false);
        if (!config.mailDir.isEmpty()) keepFolderPrivate(config.mailDir, {QStringLiteral("*")});
        vx::store::Database db(dbUrl);
        vx::store::migrate(db, vx::methods::serverMigrations());
        std::optional<vx::store::WalKeeper> walKeeper;
        if (dbUrl.engine == vx::store::Engine::Sqlite) walKeeper.emplace(db, vx::store::kWalLimitBytes, 1000);

        // Mail: MailMain writes into the outbox; the worker, on a connection of its own, sends
        // what is due and is woken by every new mail.
        vx::mail::DeliverySettings delivery;
        delivery.smtp.url = config.smtpUrl;
        delivery.smtp.user = config.smtpUser;
        delivery.smtp.password = config.smtpPassword;
        delivery.mailDir = config.mailDir;
        vx::mail::RetryPolicy retry;
        retry.firstDelayMs = qint64(config.mailRetrySec) * 1000;
        vx::mail::DeliveryWorker worker(workerDbParams(dbUrl), delivery, retry);
        vx::mail::Mailer mailer(mailerConfig(config));
        mailer.setOnQueued([&worker] { worker.wake(); });
        worker.start();
        // The weekly inspection digest goes through the same outbox; without a way to deliver or a
        // sender it is not prepared at all (nothing would leave the outbox).
        std::optional<vx::methods::DigestScheduler> digests;
        if (config.mailDeliveryConfigured() && !config.mailFrom.trimmed().isEmpty()) {
            digests.emplace(db, config, [&worker] { worker.wake(); });
            digests->start();
        }

        // The trash and the history are pruned by every server; each entry is erased by one.
        vx::methods::trash::Pruner pruner(db, {config.trashDays, config.historyDays},
                                          config.pruneIntervalSec);

        vx::server::Registry registry;
        vx::methods::registerAll(registry, mailer);
        vx::server::SessionSettings sessionSettings;
        sessionSettings.timeoutSec = config.sessionTimeoutSec;
        sessionSettings.anonymousTimeoutSec = config.anonymousSessionTimeoutSec;
        sessionSettings.startsPerMinute = config.sessionsPerAddressMinute;
        vx::server::SessionStore sessions(db, sessionSettings);
        vx::server::HttpServer server(config, registry, db, sessions);
        if (!server.bind()) return 1;
        std::fprintf(stderr, "vexil-server listening on %s:%d\n", config.listenHost.toUtf8().constData(),
                     server.port());
        std::fflush(stderr);

        std::thread waiter([&] {
            int sig = 0;
            sigwait(&stopSignals, &sig);
            std::fprintf(stderr, "vexil-server stopping (signal %d)\n", sig);
            server.stop();
        });
        server.run();
        // Stopped by something other than a signal: release the waiter.
        pthread_kill(waiter.native_handle(), SIGTERM);
        waiter.join();
        // A mail being handed over is finished or its lease given back before the process ends.
        digests.reset();
        worker.stop();
        std::fprintf(stderr, "vexil-server stopped\n");
        return 0;
    } catch (const vx::Error& e) {
        std::fprintf(stderr, "vexil-server: %s\n", e.message().toUtf8().constData());
        return 2;
    }
}
