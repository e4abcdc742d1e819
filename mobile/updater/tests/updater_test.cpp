// The updater as the client starts it: a real process, in a folder of its own beside a program
// file that leaves a note when it runs.
#include "mobile/update/file_version.h"
#include "mobile/update/self_update.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace vx::update;

namespace {

// Each test runs the built updater as a real process: from its own programDir, in a separate
// working directory.
class UpdaterTest : public ::testing::Test {
protected:
    void SetUp() override {
        updater = QDir(programDir.path()).filePath(kUpdaterFile);
        ASSERT_TRUE(QFile::copy(QStringLiteral(VX_UPDATER), updater));
        note = QDir(work.path()).filePath(QStringLiteral("program-ran"));
    }

    void installProgram() {
        const QString program = QDir(programDir.path()).filePath(kProgramFile);
        QFile file(program);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // The fake program writes its working directory, its argument count and the client-pid
        // variable ("none" when unset) to the note file.
        file.write("#!/bin/sh\necho \"$(pwd) $# ${" + QByteArray(kClientPidVariable) + ":-none}\" > '" +
                   note.toLocal8Bit() + "'\n");
        file.close();
        QFile::setPermissions(program, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }

    // The variable is removed first, so the test runner's own environment cannot leak a pid in. An
    // empty clientPid means the updater is started as if by hand.
    void start(const QString& clientPid) {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.remove(QString::fromLatin1(kClientPidVariable));
        if (!clientPid.isEmpty()) environment.insert(QString::fromLatin1(kClientPidVariable), clientPid);
        process.setProcessEnvironment(environment);
        process.setWorkingDirectory(work.path());
        process.start(updater, {});
        ASSERT_TRUE(process.waitForStarted(10000));
    }

    int finish() {
        EXPECT_TRUE(process.waitForFinished(20000)) << "the updater did not end";
        // A crashed or killed updater reports -1, so it cannot pass as exit code 0.
        return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    }

    // The program is started detached, so its note may appear after the updater has ended. This
    // polls for up to 15 s.
    bool programRan() {
        QDeadlineTimer deadline(15000);
        while (!QFileInfo::exists(note) && !deadline.hasExpired())
            QThread::msleep(20);
        return QFileInfo::exists(note);
    }

    QString noteText() {
        QFile file(note);
        return file.open(QIODevice::ReadOnly) ? QString::fromLocal8Bit(file.readAll()).trimmed() : QString();
    }

    QTemporaryDir programDir, work;
    QString updater, note;
    QProcess process;
};

TEST_F(UpdaterTest, WithNoClientToWaitForStartsTheProgramAtOnce) {
    installProgram();
    start(QString());
    EXPECT_EQ(finish(), 0);
    ASSERT_TRUE(programRan());
    // In the working directory it inherited, without arguments, without the client's id.
    const QStringList parts = noteText().split(QLatin1Char(' '));
    ASSERT_EQ(parts.size(), 3);
    EXPECT_EQ(QFileInfo(parts[0]).canonicalFilePath(), QFileInfo(work.path()).canonicalFilePath());
    EXPECT_EQ(parts[1], QStringLiteral("0"));
    // "none" shows that startProgram removed the client's variable.
    EXPECT_EQ(parts[2], QStringLiteral("none"));
}

TEST_F(UpdaterTest, WaitsUntilTheClientHasEnded) {
    installProgram();
    QProcess client;
    client.start(QStringLiteral("/bin/sleep"), {QStringLiteral("600")});
    ASSERT_TRUE(client.waitForStarted(10000));
    start(QString::number(client.processId()));

    // The updater must still be waiting after 700 ms while the sleep process lives, with no note
    // written yet.
    EXPECT_FALSE(process.waitForFinished(700)) << "ended while the client still ran";
    EXPECT_FALSE(QFileInfo::exists(note)) << "started the program while the client still ran";

    client.kill();
    client.waitForFinished(10000);
    EXPECT_EQ(finish(), 0);
    EXPECT_TRUE(programRan());
}

TEST_F(UpdaterTest, AClientThatEndedButWasNotReapedCountsAsEnded) {
    installProgram();
    const pid_t client = fork();
    ASSERT_GE(client, 0);
    if (client == 0) _exit(0);
    // Once it has exited it is a zombie: it answers kill(pid, 0) until reaped, and WNOWAIT leaves it so.
    siginfo_t info{};
    // waitid with WNOWAIT waits for the child's exit without reaping it, so it stays a zombie
    // while the updater runs.
    ASSERT_EQ(waitid(P_PID, id_t(client), &info, WEXITED | WNOWAIT), 0);
    start(QString::number(client));
    EXPECT_EQ(finish(), 0);
    EXPECT_TRUE(programRan());
    // Reaps the child once the test has used it.
    waitpid(client, nullptr, 0);
}

TEST_F(UpdaterTest, WithoutAProgramFileStartsNothing) {
    start(QString());
    // Exit code 1, exitNoProgram, when no program file sits beside the updater.
    EXPECT_EQ(finish(), 1);
    EXPECT_FALSE(QFileInfo::exists(note));
}

TEST_F(UpdaterTest, CarriesTheProjectVersion) {
    // The built updater's file version must equal the project version it was built with.
    EXPECT_EQ(fileVersion(updater), QStringLiteral(VX_PROJECT_VERSION));
}

} // namespace
