/*
 * The updater's work. run reads the client's process id from the environment and waits for that
 * process to end with waitForExit, then startProgram starts the program file from the updater's
 * own directory. On Windows the wait uses a process handle. Elsewhere hasEnded is polled every 50
 * ms, counting a vanished process or a zombie as ended.
 */
#include "mobile/updater/relaunch.h"

#include "mobile/update/file_version.h"
#include "mobile/update/self_update.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QThread>

#ifdef Q_OS_WIN
#include <windows.h>
#else
#include <cerrno>
#include <csignal>
#endif

namespace vx::updater {
namespace {

#ifndef Q_OS_WIN
bool hasEnded(qint64 pid) {
    // ESRCH means no such process. Other failures, such as EPERM, fall through to the /proc check.
    if (::kill(pid_t(pid), 0) != 0 && errno == ESRCH) return true;
    // An ended process its parent has not reaped yet still answers kill(); its state tells.
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    // An unreadable stat file counts as still running, so the wait goes on until the limit.
    if (!stat.open(QIODevice::ReadOnly)) return false;
    const QByteArray line = stat.read(4096);
    // The process state letter sits two characters after the last ')'; Z is a zombie and X is
    // dead.
    const qsizetype close = line.lastIndexOf(')'); // the command name may hold anything
    return close >= 0 && line.size() > close + 2 && (line[close + 2] == 'Z' || line[close + 2] == 'X');
}
#endif

} // namespace

bool waitForExit(qint64 pid, std::chrono::milliseconds limit) {
    // A non-positive id names no single process, since kill would address a process group, so
    // there is nothing to wait for.
    if (pid <= 0) return true;
#ifdef Q_OS_WIN
    HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, DWORD(pid));
    if (!process) return true; // no such process any more
    const DWORD outcome = WaitForSingleObject(process, DWORD(limit.count()));
    CloseHandle(process);
    return outcome == WAIT_OBJECT_0;
#else
    QDeadlineTimer deadline(limit);
    while (!hasEnded(pid)) {
        if (deadline.hasExpired()) return false;
        QThread::msleep(50);
    }
    return true;
#endif
}

bool startProgram(const QString& dir, const QString& programFile, const QString& workingDir) {
    const QString program = QDir(dir).filePath(programFile);
    if (!QFileInfo(program).isFile()) return false;
    QProcess process;
    process.setProgram(program);
    process.setArguments({});
    process.setWorkingDirectory(workingDir);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Removing the variable keeps the restarted program from inheriting the old client's id.
    environment.remove(QString::fromLatin1(update::kClientPidVariable));
    process.setProcessEnvironment(environment);
    return process.startDetached();
}

int run(const QString& ownDir, const QString& workingDir, std::chrono::milliseconds waitLimit) {
    bool valid = false;
    const qint64 client = qEnvironmentVariable(update::kClientPidVariable).toLongLong(&valid);
    // If the variable is absent or not a number, valid stays false and the program starts without
    // waiting.
    if (valid && !waitForExit(client, waitLimit))
        return exitClientRunning; // two clients at once would be worse than none
    return startProgram(ownDir, update::kProgramFile, workingDir) ? exitStarted : exitNoProgram;
}

} // namespace vx::updater
