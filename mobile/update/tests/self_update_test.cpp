/*
 * Tests pobieranieFtp end to end against a real FTP peer on loopback. Each test writes a
 * description file and payload files into the site directory, starts an FtpPeer serving it, and
 * calls run(), which fills an UpdateContext and runs the check on a worker thread while this
 * thread answers the question. The return code is checked case by case: 1 when the parameters name
 * no host, 0 when the site cannot be reached or has no description, 3 when no update is taken, and
 * 4 when the update was accepted. The effects are then read back from the working directory:
 * downloaded files, leftover .part files, the updater's note and the quit count. The last two
 * tests check that aktualizacja refuses a missing or folder updater, and that blockingOnThreadOf
 * answers false once its receiver is gone.
 */
#include "mobile/update/self_update.h"

#include "dataset/convert.h"
#include "dataset/errors.h"
#include "mobile/update/ftp_progress.h"
#include "mobile/update/tests/support.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QThread>
#include <atomic>
#include <gtest/gtest.h>
#include <memory>
#include <optional>

using namespace vx::update;
using namespace vx::update::test;

namespace {

const QString kInstalled = QStringLiteral("2026.5.0.0"); // the version of VX_PROBE_FIXED_VERSION

// The whole check as the connection worker runs it: the site is a real FTP server, the installed
// program a real program file with its version, the updater a real program that leaves a note.
class PobieranieFtpTest : public ::testing::Test {
protected:
    void SetUp() override {
        // ASSERT ends the test at once if the copy fails. Otherwise the working directory holds a
        // program file whose version is kInstalled, which is what the site's version is compared
        // against.
        ASSERT_TRUE(QFile::copy(QStringLiteral(VX_PROBE_FIXED_VERSION), work.filePath(kProgramFile)));
        // A.bin is 256*1024+3 = 262147 random bytes, so any truncation or corruption fails the
        // byte-for-byte comparisons. B.txt is short UTF-8 text.
        writeFile(site.filePath(QStringLiteral("A.bin")), fileA);
        writeFile(site.filePath(QStringLiteral("B.txt")), fileB);
    }

    // As the tests use it, the description's first line is the offered version and each further
    // line names a site file to fetch, for example "2026.5.0.1\r\nA.bin\r\n".
    void describe(const QByteArray& text) { writeFile(site.filePath(kDescriptionFile), text); }

    void installUpdater() {
        // The updater goes into programDir, not the working directory. Its note records the
        // client-pid variable, its working directory and its argument count.
        const QString updater = programDir.filePath(kUpdaterFile);
        // The note appears by a rename, so a test that sees the file also sees its whole text.
        writeFile(updater, "#!/bin/sh\necho \"$" + QByteArray(kClientPidVariable) +
                               " $(pwd) $#\" > .updater-ran && mv .updater-ran updater-ran\n");
        // Without owner-execute permission it could not be started as a program, and updaterRan
        // would wait out its timeout.
        QFile::setPermissions(updater, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }

    // The parameter text has four lines: user, password, host and port. The user and password
    // match those FtpPeer::site serves.
    QString params(int port) const { return QStringLiteral("vexil\r\nhaslo\r\n127.0.0.1\r\n%1").arg(port); }

    // Runs the check on a worker thread; this thread plays the UI thread that answers the question.
    int run(const QString& ftpParam, std::optional<bool> answer, FtpWorkSink* progress = nullptr) {
        UpdateContext ctx;
        // Records the id the check asks with, so a test can compare it, and hands back the
        // parameter text.
        ctx.ftpParam = [ftpParam, this](const QString& idApp) {
            askedIdApp = idApp;
            return ftpParam;
        };
        // The worker blocks while this lambda runs on the thread that owns uiThread. That is this
        // test thread, kept serving events by onWorker, and askedOnUiThread records it. With no
        // answer given, it answers false.
        ctx.ask = blockingOnThreadOf(&uiThread, [this, answer](const QString& question) {
            questions << question;
            askedOnUiThread = QThread::currentThread() == uiThread.thread();
            return answer.value_or(false);
        });
        ctx.progress = progress;
        ctx.workingDir = work.path();
        ctx.programDir = programDir.path();
        ctx.quit = [this] { ++quits; };
        // Short timeouts let the unreachable, silent and stalled peers end in 0 within seconds
        // instead of stalling the suite.
        ctx.timeouts = FtpTimeouts{std::chrono::milliseconds(2000), std::chrono::seconds(2),
                                   std::chrono::seconds(1), std::chrono::milliseconds(5000)};
        // onWorker rethrows whatever pobieranieFtp throws on the worker, so EXPECT_THROW in the
        // tests sees it on this thread.
        return onWorker([&] { return pobieranieFtp(ctx); });
    }

    // The updater is started detached and writes its note by itself, possibly after run has
    // returned, so this polls for up to 15 s.
    bool updaterRan() {
        return waitFor([&] { return QFileInfo::exists(work.filePath(QStringLiteral("updater-ran"))); });
    }
    QStringList workFiles() const {
        // Hidden is included, so a leftover dot-file such as ".updater-ran" or a
        // ".name.XXXXXX.part" shows up and fails the exact-list comparisons.
        return QDir(work.path()).entryList(QDir::Files | QDir::Hidden, QDir::Name);
    }

    QTemporaryDir site, work, programDir;
    // A plain QObject living on this test thread. It is the target that blockingOnThreadOf and
    // TFtpWorkHandlers deliver their calls to.
    QObject uiThread;
    const QByteArray fileA = randomBytes(256 * 1024 + 3);
    const QByteArray fileB = "druga część aktualizacji\n";
    QStringList questions;
    QString askedIdApp;
    bool askedOnUiThread = false;
    // Atomic because ctx.quit is called on the worker thread while this thread reads the count.
    std::atomic<int> quits{0};
};

TEST_F(PobieranieFtpTest, NoUpdateSiteGivesOneWithoutContactingAny) {
    // An empty host line gives 1 before any connection, which is why no peer is started. With LF
    // breaks and no port line the host is still empty, so the result is again 1.
    EXPECT_EQ(run(QStringLiteral("vexil\r\nhaslo\r\n\r\n21"), true), 1);
    EXPECT_EQ(run(QStringLiteral("vexil\nhaslo\n\n"), true), 1) << "no port line needed";
    EXPECT_EQ(askedIdApp, QStringLiteral("612U4"));
    EXPECT_TRUE(questions.isEmpty());
    EXPECT_EQ(workFiles(), QStringList{kProgramFile});
}

TEST_F(PobieranieFtpTest, BadParametersReachTheCaller) {
    // Once a host is given, a missing port line throws vx::Error and a non-numeric port throws
    // ConvertError; neither gives a return code.
    EXPECT_THROW(run(QStringLiteral("vexil\r\nhaslo\r\n"), true), vx::Error) << "no host line";
    EXPECT_THROW(run(QStringLiteral("vexil\r\nhaslo\r\n127.0.0.1"), true), vx::Error) << "no port line";
    EXPECT_THROW(run(QStringLiteral("vexil\r\nhaslo\r\n127.0.0.1\r\n21a"), true), vx::ConvertError);

    // Called directly on this thread, with no worker, because the throwing ftpParam ends the check
    // before anything is asked.
    UpdateContext failing;
    failing.ftpParam = [](const QString&) -> QString {
        throw vx::ProtocolError(QStringLiteral("Brak połączenia"), 500);
    };
    EXPECT_THROW(pobieranieFtp(failing), vx::ProtocolError);
}

TEST_F(PobieranieFtpTest, UnreachableOrRefusingSiteGivesZero) {
    describe("2026.5.0.1\r\nA.bin\r\n");
    FtpPeer peer(FtpPeer::site(site.path()));
    EXPECT_EQ(run(QStringLiteral("vexil\r\nzle\r\n127.0.0.1\r\n%1").arg(peer.port()), true), 0)
        << "wrong password";
    // 70000 lies above the largest TCP port (65535), so no connection can be made.
    EXPECT_EQ(run(QStringLiteral("vexil\r\nhaslo\r\n127.0.0.1\r\n70000"), true), 0) << "no such port";
    {
        // The inner scope kills the silent peer before the stalled one is started.
        FtpPeer silent({QStringLiteral("--silent")});
        // A peer that accepts the connection but never replies is left to the timeouts, and still
        // gives 0.
        EXPECT_EQ(run(params(silent.port()), true), 0) << "accepts, then never answers";
    }
    FtpPeer stalled(FtpPeer::site(site.path(), {QStringLiteral("--stall-list")}));
    EXPECT_EQ(run(params(stalled.port()), true), 0) << "signs in, then never answers the listing";
    EXPECT_TRUE(questions.isEmpty());
    EXPECT_EQ(workFiles(), QStringList{kProgramFile});
}

TEST_F(PobieranieFtpTest, SiteWithoutDescriptionGivesZero) {
    FtpPeer peer(FtpPeer::site(site.path()));
    EXPECT_EQ(run(params(peer.port()), true), 0);
    EXPECT_TRUE(questions.isEmpty());
    EXPECT_EQ(workFiles(), QStringList{kProgramFile});
}

struct NoQuestionCase {
    const char* name;
    const char* version;
};

// Runs the same test for each version text in the table below.
class VersionNotNewer : public PobieranieFtpTest, public ::testing::WithParamInterface<NoQuestionCase> {};

TEST_P(VersionNotNewer, GivesThreeWithoutAQuestion) {
    describe(QByteArray(GetParam().version) + "\r\nA.bin\r\n");
    FtpPeer peer(FtpPeer::site(site.path()));
    installUpdater();
    // Each case gives 3 without a question. The description is still downloaded, but A.bin, which
    // it names, is not.
    EXPECT_EQ(run(params(peer.port()), true), 3);
    EXPECT_TRUE(questions.isEmpty());
    EXPECT_EQ(readFile(work.filePath(kDescriptionFile)), readFile(site.filePath(kDescriptionFile)))
        << "the description stays in the working directory";
    EXPECT_FALSE(QFileInfo::exists(work.filePath(QStringLiteral("A.bin"))));
    EXPECT_EQ(quits, 0);
}

// The cases cover an equal version, an older one, a first part that is not four digits ("5.0."
// reads as no number, so the order is Unknown), a non-number and an empty description. Each of
// them is treated as no update.
INSTANTIATE_TEST_SUITE_P(Table, VersionNotNewer,
                         ::testing::Values(NoQuestionCase{"Equal", "2026.5.0.0"},
                                           NoQuestionCase{"Older", "2025.9.9.9"},
                                           NoQuestionCase{"Unknown", "5.0.0.1"},
                                           NoQuestionCase{"NotANumber", "nowa"},
                                           NoQuestionCase{"EmptyDescription", ""}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(PobieranieFtpTest, NewerDeclinedGivesThree) {
    describe("2026.5.0.1\r\nA.bin\r\n");
    FtpPeer peer(FtpPeer::site(site.path()));
    installUpdater();
    // Declining gives 3. The question was asked once, on the UI thread, with the exact text, and
    // nothing was fetched and nothing quit.
    EXPECT_EQ(run(params(peer.port()), false), 3);
    EXPECT_EQ(questions,
              QStringList{QStringLiteral(
                  "Dostępna jest nowa wersja programu [2026.5.0.1].\r\n Czy pobrać z serwera FTP ?")});
    EXPECT_TRUE(askedOnUiThread);
    EXPECT_FALSE(QFileInfo::exists(work.filePath(QStringLiteral("A.bin"))));
    EXPECT_EQ(quits, 0);
}

TEST_F(PobieranieFtpTest, NewerAcceptedDownloadsStartsTheUpdaterAndQuits) {
    describe("2026.5.0.1\r\nA.bin\r\nB.txt\r\n");
    FtpPeer peer(FtpPeer::site(site.path()));
    installUpdater();
    // A stale B.txt in the working directory must end up replaced by the site's copy.
    writeFile(work.filePath(QStringLiteral("B.txt")), "stara wersja");

    QList<qint64> starts, positions;
    int stops = 0;
    // The handlers deliver the display calls on uiThread. processEvents afterwards runs any calls
    // still queued before the lists are checked.
    TFtpWorkHandlers handlers(
        &uiThread, ProgressDisplay{[&](qint64 total, const QString&) { starts << total; },
                                   [&](qint64 position) { positions << position; }, [&] { ++stops; }});
    // Acceptance gives 4: both files arrive, no .part file is left, and quit is called exactly
    // once.
    EXPECT_EQ(run(params(peer.port()), true, &handlers), 4);
    QCoreApplication::processEvents();

    EXPECT_EQ(questions.size(), 1);
    EXPECT_TRUE(askedOnUiThread) << "the question belongs on the UI thread";
    EXPECT_EQ(readFile(work.filePath(QStringLiteral("A.bin"))), fileA);
    EXPECT_EQ(readFile(work.filePath(QStringLiteral("B.txt"))), fileB);
    EXPECT_TRUE(partFiles(work.path()).isEmpty());
    EXPECT_EQ(quits, 1);

    // The transfer reports no total: the display's totals are the sizes the site gave (Rozmiar).
    EXPECT_EQ(starts, (QList<qint64>{fileA.size(), fileB.size()}));
    // One stop for each of the two downloaded files.
    EXPECT_EQ(stops, 2);
    ASSERT_FALSE(positions.isEmpty());
    // Each file's progress reaches its full size, and the last position seen is B.txt's size.
    EXPECT_TRUE(positions.contains(fileA.size()));
    EXPECT_EQ(positions.last(), fileB.size());

    ASSERT_TRUE(updaterRan());
    const QList<QByteArray> note =
        readFile(work.filePath(QStringLiteral("updater-ran"))).trimmed().split(' ');
    // The note holds three fields: the pid the updater was told to wait for, its working directory
    // and its argument count.
    ASSERT_EQ(note.size(), 3);
    EXPECT_EQ(note[0], QByteArray::number(QCoreApplication::applicationPid())) << "told whom to wait for";
    // Canonical paths are compared, so that symlinked temporary directories still match.
    EXPECT_EQ(QFileInfo(QString::fromLocal8Bit(note[1])).canonicalFilePath(),
              QFileInfo(work.path()).canonicalFilePath());
    EXPECT_EQ(note[2], "0") << "started without arguments";
}

TEST_F(PobieranieFtpTest, FailedFilesAreSkippedAndTheRestStillArrives) {
    // A file the site lacks, one that stalls mid-transfer, and names that reach outside the
    // working directory, between two good ones.
    describe(
        "2026.5.0.1\r\nA.bin\r\ngone.bin\r\nstuck.bin\r\n../escape.bin\r\n/tmp/escape.bin\r\n\r\nB.txt\r\n");
    writeFile(site.filePath(QStringLiteral("stuck.bin")), randomBytes(4096));
    QDir(site.path()).mkdir(QStringLiteral("sub"));
    // The peer serves stuck.bin but stalls its transfer, so only the timeouts end that download.
    FtpPeer peer(FtpPeer::site(site.path(), {QStringLiteral("--stall-retr"), QStringLiteral("stuck.bin")}));
    installUpdater();
    // The existing copies of the failing files must stay as they were. A failed download neither
    // replaces nor deletes the previous file.
    writeFile(work.filePath(QStringLiteral("gone.bin")), "poprzedni plik");
    writeFile(work.filePath(QStringLiteral("stuck.bin")), "poprzedni plik");

    // Despite the missing, stalled and escaping names and the empty line, the result is still 4,
    // both good files arrive and the updater starts.
    EXPECT_EQ(run(params(peer.port()), true), 4);
    EXPECT_EQ(readFile(work.filePath(QStringLiteral("A.bin"))), fileA);
    EXPECT_EQ(readFile(work.filePath(QStringLiteral("B.txt"))), fileB);
    EXPECT_EQ(readFile(work.filePath(QStringLiteral("gone.bin"))), QByteArray("poprzedni plik"));
    EXPECT_EQ(readFile(work.filePath(QStringLiteral("stuck.bin"))), QByteArray("poprzedni plik"));
    EXPECT_TRUE(partFiles(work.path()).isEmpty());
    // The name "../escape.bin" must not be written outside the working directory.
    EXPECT_FALSE(QFileInfo::exists(QDir(work.path()).filePath(QStringLiteral("../escape.bin"))));
    EXPECT_TRUE(updaterRan());
    EXPECT_EQ(quits, 1);
}

TEST_F(PobieranieFtpTest, DescriptionWithOnlyTheVersionStillStartsTheUpdater) {
    describe("2026.5.0.1");
    FtpPeer peer(FtpPeer::site(site.path()));
    installUpdater();
    EXPECT_EQ(run(params(peer.port()), true), 4);
    EXPECT_TRUE(updaterRan());
    // The exact list shows that a description with only a version fetched nothing beyond itself.
    QStringList expected{kProgramFile, kDescriptionFile, QStringLiteral("updater-ran")};
    expected.sort();
    EXPECT_EQ(workFiles(), expected) << "nothing else was downloaded";
}

TEST_F(PobieranieFtpTest, MissingUpdaterKeepsTheProgramRunning) {
    describe("2026.5.0.1\r\nA.bin\r\n");
    FtpPeer peer(FtpPeer::site(site.path()));
    // Without an updater beside the program the files are still fetched and 4 is returned, but
    // quit is not called, so the program keeps running.
    EXPECT_EQ(run(params(peer.port()), true), 4);
    EXPECT_EQ(readFile(work.filePath(QStringLiteral("A.bin"))), fileA);
    EXPECT_EQ(quits, 0);
}

TEST(Aktualizacja, StartsOnlyAnUpdaterThatExistsBesideTheProgram) {
    QTemporaryDir programDir, work;
    int quits = 0;
    // A missing updater gives false, and so does a folder of that name; quit is not called in
    // either case.
    EXPECT_FALSE(aktualizacja(programDir.path(), kUpdaterFile, work.path(), [&] { ++quits; }));
    QDir(programDir.path()).mkdir(kUpdaterFile);
    EXPECT_FALSE(aktualizacja(programDir.path(), kUpdaterFile, work.path(), [&] { ++quits; })) << "a folder";
    EXPECT_EQ(quits, 0);
}

TEST(BlockingOnThreadOf, ReceiverGoneAnswersNo) {
    auto receiver = std::make_unique<QObject>();
    auto ask = blockingOnThreadOf(receiver.get(), [](const QString&) { return true; });
    // While the receiver exists, the lambda's true comes back through the worker. After the
    // receiver is deleted, ask answers false.
    EXPECT_TRUE(onWorker([&] { return ask(QStringLiteral("?")); }));
    receiver.reset();
    EXPECT_FALSE(onWorker([&] { return ask(QStringLiteral("?")); }));
}

} // namespace
