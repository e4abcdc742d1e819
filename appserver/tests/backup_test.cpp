// `vexil-server --backup FILE`: a copy of a running server's SQLite database, taken by a second
// process while clients post change sets, holds every change set acknowledged before it started,
// none in part, is one private file, and a server started on it carries on from it. What it
// refuses leaves nothing behind and never touches the database.
#include "appserver/tests/testkit.h"
#include "wire/wire.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QSqlError>
#include <QSqlQuery>
#include <atomic>
#include <mutex>
#include <sys/stat.h>
#include <thread>

using namespace vx;
using namespace vx::test;

namespace {

constexpr int kRowsPerSet = 20;
constexpr int kBulkRows = 40000; // a database big enough that a copy takes a while

struct Outcome {
    int exitCode = -1;
    QString output;
};

Outcome runServer(const QStringList& args) {
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(QStringLiteral(VEXIL_SERVER_BIN), args);
    p.waitForFinished(120000);
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, QString::fromUtf8(p.readAll())};
}

mode_t modeOf(const QString& path) {
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_mode & 0777 : 0;
}

// What a copy holds, read on a connection of its own.
struct Contents {
    QString integrity, journalMode;
    int bulkRows = 0;
    QMap<QString, int> rowsPerSet;
};

Contents contentsOf(const QString& file) {
    Contents c;
    const QString name = QStringLiteral("copy-") + file;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(file);
        db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY"));
        if (!db.open()) {
            c.integrity = db.lastError().text();
        } else {
            QSqlQuery q(db);
            auto text = [&](const char* sql) {
                return q.exec(QString::fromLatin1(sql)) && q.next() ? q.value(0).toString()
                                                                    : q.lastError().text();
            };
            c.integrity = text("PRAGMA integrity_check");
            c.journalMode = text("PRAGMA journal_mode");
            c.bulkRows = text("SELECT COUNT(*) FROM rsr WHERE numerid LIKE 'zapas%'").toInt();
            q.exec(QStringLiteral("SELECT ulica, COUNT(*) FROM rsr WHERE ulica LIKE 'k%' GROUP BY ulica"));
            while (q.next())
                c.rowsPerSet[q.value(0).toString()] = q.value(1).toInt();
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
    return c;
}

TEST(Backup, ACopyTakenWhileClientsWriteHoldsWhatWasAcknowledgedAndServesAgain) {
    ServerProcess s(Backend::Sqlite);
    Account acc = createAccount(s.port(), "kopia@firma.pl");
    const QString inst = QString::number(acc.idInst);
    s.exec("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < ?) "
           "INSERT INTO rsr (id_inst, id_rsr, numerid, ulica) SELECT ?, 5000000 + i, 'zapas' || i, "
           "printf('%.300c', 'u') FROM n",
           {kBulkRows, acc.idInst});

    // Two clients post change sets of kRowsPerSet columns, one marker a set, until told to stop.
    std::mutex m;
    QStringList acknowledged;
    std::atomic<bool> stop{false};
    std::vector<std::thread> writers;
    for (int n = 0; n < 2; ++n)
        writers.emplace_back([&, n] {
            Client c(s.port());
            if (c.text("Logowanie", {wire::kAppId, acc.login, acc.password, ""}) != "0") return;
            MemTable t = c.load("GetPolaRSR", {inst, "0"}, "mtPolaRSR");
            for (int set = 0; !stop; ++set) {
                const QString marker = QStringLiteral("k%1-%2").arg(n).arg(set);
                appendMarkedColumns(t, acc.idInst, (n + 1) * 1000000 + set * kRowsPerSet, kRowsPerSet,
                                    marker);
                if (!c.apply("ApplyChangesPolaRSR", t).isEmpty()) return;
                std::lock_guard lock(m);
                acknowledged << marker;
            }
        });
    auto acknowledgedNow = [&] {
        std::lock_guard lock(m);
        return acknowledged;
    };
    ASSERT_TRUE(waitUntil([&] { return acknowledgedNow().size() >= 5; }));

    // The first copy replaces an older backup that everyone could read.
    QTemporaryDir backups;
    const QString first = backups.filePath("vexil-1.sqlite");
    {
        QFile old(first);
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write("an older backup");
    }
    ::chmod(QFile::encodeName(first).constData(), 0644);

    int writtenDuringCopies = 0;
    QStringList copies;
    // Three copies at least, more (a few) until one of them overlapped an acknowledged write.
    for (int round = 1; round <= 3 || (writtenDuringCopies == 0 && round <= 10); ++round) {
        const QString copy = backups.filePath(QStringLiteral("vexil-%1.sqlite").arg(round));
        const QStringList before = acknowledgedNow();
        QElapsedTimer took;
        took.start();
        const Outcome o = runServer({"--db", s.dbUrl(), "--backup", copy});
        const qint64 ms = took.elapsed();
        writtenDuringCopies += acknowledgedNow().size() - before.size();
        ASSERT_EQ(o.exitCode, 0) << o.output.toStdString();
        std::fprintf(stderr, "copy %d: %lld bytes in %lld ms\n", round,
                     static_cast<long long>(QFileInfo(copy).size()), static_cast<long long>(ms));

        const Contents c = contentsOf(copy);
        EXPECT_EQ(c.integrity, "ok") << copy.toStdString();
        EXPECT_EQ(c.journalMode, "delete") << "one file, usable without a -wal beside it";
        EXPECT_EQ(c.bulkRows, kBulkRows);
        for (const QString& marker : before)
            EXPECT_EQ(c.rowsPerSet.value(marker), kRowsPerSet)
                << "acknowledged before the copy: " << marker.toStdString();
        for (auto it = c.rowsPerSet.begin(); it != c.rowsPerSet.end(); ++it)
            EXPECT_EQ(it.value(), kRowsPerSet) << "change set in part: " << it.key().toStdString();
        EXPECT_EQ(modeOf(copy), 0600u) << copy.toStdString();
        copies << copy;
    }
    stop = true;
    for (auto& t : writers)
        t.join();
    EXPECT_GT(writtenDuringCopies, 0) << "the clients kept writing while the copies were taken";
    EXPECT_EQ(QDir(backups.path()).entryList(QDir::Files).size(), copies.size())
        << "no temporary or journal file left";

    // Restored: a server started on the last copy signs the owner in and goes on writing.
    const Contents last = contentsOf(copies.last());
    ServerProcess restored(Backend::Sqlite, {"--db", "sqlite:" + copies.last()});
    Client c(restored.port());
    ASSERT_EQ(c.text("Logowanie", {wire::kAppId, acc.login, acc.password, ""}), "0");
    EXPECT_GT(
        addRecord(c, acc.idInst, "GetPolaRSR", "ApplyChangesPolaRSR", "RSR", {{"ULICA", "k-odtworzona"}}), 0);
    int code = -1;
    restored.terminate(&code);
    EXPECT_EQ(contentsOf(copies.last()).rowsPerSet.size(), last.rowsPerSet.size() + 1);
}

// What --backup refuses: the message says why, the exit code is not 0, the database is as it was
// and no file appears where the copy would have gone.
TEST(Backup, RefusalsLeaveNothingBehind) {
    ServerProcess s(Backend::Sqlite);
    createAccount(s.port(), "odmowa@firma.pl");
    const QString database = s.dataDir() + "/data/vexil.sqlite";
    QTemporaryDir scratch;
    const QString emptyDataDir = scratch.filePath("pusty");
    struct Case {
        const char* name;
        QStringList args;
        QString expected; // part of the message
    };
    const QList<Case> cases{
        {"PostgreSQL is copied with pg_dump",
         {"--db", "postgresql://vexil@127.0.0.1:1/vexil", "--backup", scratch.filePath("pg.sqlite")},
         "pg_dump"},
        {"no database in the data folder",
         {"--data-dir", emptyDataDir, "--backup", scratch.filePath("brak.sqlite")},
         "Brak bazy danych SQLite"},
        {"the copy would replace the database",
         {"--db", "sqlite:" + database, "--backup", database},
         "nie może zastąpić"},
        {"the copy would replace its log",
         {"--db", "sqlite:" + database, "--backup", database + "-wal"},
         "nie może zastąpić"},
        {"no such folder",
         {"--db", "sqlite:" + database, "--backup", scratch.filePath("nie/ma/kopia.sqlite")},
         "Brak katalogu"},
        {"a folder instead of a file",
         {"--db", "sqlite:" + database, "--backup", scratch.path()},
         "jest katalogiem"},
        {"no file named", {"--db", "sqlite:" + database, "--backup="}, "--backup"},
    };
    const QString before = s.fingerprint();
    for (const Case& c : cases) {
        const Outcome o = runServer(c.args);
        EXPECT_NE(o.exitCode, 0) << c.name;
        EXPECT_TRUE(o.output.contains(c.expected)) << c.name << ": " << o.output.toStdString();
    }
    EXPECT_EQ(QDir(scratch.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
              QStringList())
        << "neither a copy nor the empty data folder was created";
    EXPECT_EQ(s.fingerprint(), before);
    EXPECT_EQ(QDir(s.dataDir() + "/data").entryList({"*.part-*"}, QDir::Files), QStringList());
    Client c(s.port());
    EXPECT_TRUE(c.get("EchoString", {"x"}).ok()) << "the server runs on";
}

} // namespace
