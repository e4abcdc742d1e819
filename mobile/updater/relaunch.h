#pragma once
// ZeriroDUZovazu: started by the client's self-update with no arguments, it waits until the client
// has ended and then starts the program file beside it again.
//
// How it knows whom to wait for: the client puts its process id into the environment variable
// VEXIL_CLIENT_PID when it starts the updater. Without it (started by hand) there is nobody to
// wait for. The program is started detached, with the updater's own working directory, which it
// inherited from the client, so the client finds its settings file where it left it.
#include <QString>
#include <chrono>

namespace vx::updater {

enum ExitCode : int {
    exitStarted = 0,       // the program file was started
    exitNoProgram = 1,     // no program file beside the updater, or it would not start
    exitClientRunning = 2, // the client was still running when the updater gave up waiting
};

// Waits until process pid has ended (a process that has ended but not been reaped counts as
// ended); false when it still runs after limit.
bool waitForExit(qint64 pid, std::chrono::milliseconds limit);

// Starts programFile in dir, detached, without arguments, in workingDir.
bool startProgram(const QString& dir, const QString& programFile, const QString& workingDir);

// The whole updater; returns its exit code.
int run(const QString& ownDir, const QString& workingDir, std::chrono::milliseconds waitLimit);

} // namespace vx::updater
