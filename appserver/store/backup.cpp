#include "appserver/store/backup.h"

#include "dataset/errors.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QThread>

#include <cstdio>
#include <fcntl.h>
#include <sqlite3.h>
#include <unistd.h>

namespace vx::store {

namespace {

QString messageOf(sqlite3* h) {
    return h ? QString::fromUtf8(sqlite3_errmsg(h)) : QStringLiteral("brak pamięci");
}

// The two connections and the temporary file of one copy; whatever is left open or unfinished is
// closed and removed when the copy does not get as far as its rename.
struct Copy {
    sqlite3* source = nullptr;
    sqlite3* copy = nullptr;
    QString temporary;
    bool renamed = false;

    ~Copy() {
        sqlite3_close_v2(copy);
        sqlite3_close_v2(source);
        if (renamed || temporary.isEmpty()) return;
        for (const char* suffix : {"", "-journal", "-wal", "-shm"})
            QFile::remove(temporary + QLatin1String(suffix));
    }
};

void run(sqlite3* h, const char* sql, const QString& what) {
    char* error = nullptr;
    if (sqlite3_exec(h, sql, nullptr, nullptr, &error) == SQLITE_OK) return;
    const QString text = error ? QString::fromUtf8(error) : messageOf(h);
    sqlite3_free(error);
    throw Error(QStringLiteral("%1: %2").arg(what, text));
}

QString quickCheck(sqlite3* h) {
    sqlite3_stmt* s = nullptr;
    QString answer;
    if (sqlite3_prepare_v2(h, "PRAGMA quick_check", -1, &s, nullptr) == SQLITE_OK &&
        sqlite3_step(s) == SQLITE_ROW)
        answer = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(s, 0)));
    else
        answer = messageOf(h);
    sqlite3_finalize(s);
    return answer;
}

// The rename is kept across a power cut only once the folder's entry is on disk too.
void syncFolder(const QString& folder) {
    const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

} // namespace

BackupResult backupSqlite(const QString& databasePath, const QString& target) {
    const QFileInfo database(databasePath);
    if (!database.isFile()) throw Error(QStringLiteral("Brak bazy danych SQLite %1").arg(databasePath));
    const QFileInfo to(target);
    const QString folder = to.absoluteDir().canonicalPath();
    if (target.isEmpty() || folder.isEmpty())
        throw Error(QStringLiteral("Brak katalogu na kopię: %1").arg(to.absolutePath()));
    if (to.isDir()) throw Error(QStringLiteral("%1 jest katalogiem, a nie plikiem kopii").arg(target));
    // Renamed over the live database or one of its journals, the copy would destroy what it copies.
    const QString copyPath = QDir(folder).filePath(to.fileName());
    for (const char* suffix : {"", "-wal", "-shm", "-journal"})
        if (copyPath == database.canonicalFilePath() + QLatin1String(suffix))
            throw Error(QStringLiteral("Kopia nie może zastąpić pliku bazy danych %1").arg(copyPath));

    Copy c;
    // mkstemp creates the file for its owner alone, whatever the umask; SQLite gives the copy's
    // own journal the same rights.
    QByteArray pattern = QFile::encodeName(copyPath + QStringLiteral(".part-XXXXXX"));
    const int fd = ::mkstemp(pattern.data());
    if (fd < 0) throw Error(QStringLiteral("Nie można utworzyć pliku kopii w %1").arg(folder));
    ::close(fd);
    c.temporary = QFile::decodeName(pattern);

    // Read-write without create: a missing file is an error instead of a new empty database.
    if (sqlite3_open_v2(QFile::encodeName(databasePath).constData(), &c.source, SQLITE_OPEN_READWRITE,
                        nullptr) != SQLITE_OK)
        throw Error(
            QStringLiteral("Nie można otworzyć bazy danych %1: %2").arg(databasePath, messageOf(c.source)));
    sqlite3_busy_timeout(c.source, 30000);
    if (sqlite3_open_v2(pattern.constData(), &c.copy, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK)
        throw Error(
            QStringLiteral("Nie można otworzyć pliku kopii %1: %2").arg(c.temporary, messageOf(c.copy)));
    sqlite3_busy_timeout(c.copy, 30000);

    sqlite3_backup* backup = sqlite3_backup_init(c.copy, "main", c.source, "main");
    if (!backup) throw Error(QStringLiteral("Kopia bazy nie powiodła się: %1").arg(messageOf(c.copy)));
    // All pages in one step, that is in one read transaction of the source. Copied a few pages
    // at a time, the copy would start over after every write the server commits in between and
    // under a steady load never finish.
    int rc = SQLITE_OK;
    const QDeadlineTimer deadline(60000);
    while ((rc = sqlite3_backup_step(backup, -1)) == SQLITE_BUSY || rc == SQLITE_LOCKED) {
        if (deadline.hasExpired()) break;
        QThread::msleep(50);
    }
    const int finished = sqlite3_backup_finish(backup);
    if (rc != SQLITE_DONE || finished != SQLITE_OK)
        throw Error(QStringLiteral("Kopia bazy nie powiodła się: %1").arg(messageOf(c.copy)));

    // The copied header says WAL, as the server's database does: the copy is made one file.
    run(c.copy, "PRAGMA journal_mode=DELETE", QStringLiteral("Nie można zamknąć dziennika kopii"));
    if (const QString check = quickCheck(c.copy); check != u"ok")
        throw Error(QStringLiteral("Kopia bazy jest uszkodzona: %1").arg(check));
    sqlite3_close_v2(c.copy);
    c.copy = nullptr;

    if (::rename(pattern.constData(), QFile::encodeName(copyPath).constData()) != 0)
        throw Error(QStringLiteral("Nie można zapisać kopii jako %1").arg(copyPath));
    c.renamed = true;
    syncFolder(folder);
    return BackupResult{QFileInfo(copyPath).size()};
}

} // namespace vx::store
