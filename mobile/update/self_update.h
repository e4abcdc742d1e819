#pragma once
// The version check and self-update run on every connection to the application server:
// Pobieranie_FTP (the whole check), Aktualizacja (hand over to the updater), and their helpers.
#include "mobile/update/file_version.h"
#include "mobile/update/ftp_client.h"
#include "wire/wire.h"

#include <QString>
#include <QStringList>
#include <functional>

class QObject;

namespace vx::update {

class FtpWorkSink;

// Name of the updater beside the running program file.
#ifdef Q_OS_WIN
inline const QString kUpdaterFile = QStringLiteral("ZeriroDUZovazu.exe");
#else
inline const QString kUpdaterFile = QStringLiteral("ZeriroDUZovazu");
#endif
// The description of the newest version on the update site.
inline const QString kDescriptionFile = QStringLiteral("updatezip.ftp");
// Environment variable through which the updater learns which process to wait for.
inline constexpr char kClientPidVariable[] = "VEXIL_CLIENT_PID";
// The description is a few lines; anything larger is not one.
inline constexpr qint64 kMaxDescriptionSize = 1 << 20;

// Results of pobieranieFtp.
enum WynikFtp : int {
    ftpBrakPolaczenia = 0, // site unreachable, refusing, or without a description
    ftpBrakSerwera = 1,    // the application server names no update site
    ftpBezZmian = 3,       // description read; nothing newer, or the user declined
    ftpPobrano = 4,        // files fetched and the updater called
};

struct UpdateContext {
    // The remote FTPParam(aIdApp): four lines, user, password, host, port. May throw vx::Error.
    std::function<QString(const QString& aIdApp)> ftpParam;
    QString idApp = wire::kAppId;
    // Asks the user the question and returns true for Yes. The caller makes it run on the UI thread
    // and wait for the answer (see blockingOnThreadOf).
    std::function<bool(const QString& question)> ask;
    // Progress of the downloads (the client's TFtpWorkHandlers); may be null.
    FtpWorkSink* progress = nullptr;
    // Where the description and the files land and where the program file is read; empty: the
    // current directory.
    QString workingDir;
    QString programFile = kProgramFile;
    // Folder of the running program file, where the updater is looked for; empty: the folder of
    // the running executable.
    QString programDir;
    QString updaterFile = kUpdaterFile;
    // Asks the application to end; null: a queued QCoreApplication::quit.
    std::function<void()> quit;
    FtpTimeouts timeouts;
};

// The question asked before downloading a newer version.
QString pytanieONowaWersje(const QString& version);

// Text split into lines at CR LF, LF or CR; a final line break does not open another line.
QStringList splitLines(const QString& text);

// Pobieranie_FTP. Returns a WynikFtp. Errors of the remote call, an answer with fewer than four
// lines (unless the host line is empty) and a port that is not an integer propagate; everything
// that goes wrong on the FTP site is swallowed into 0 or 3, each step bounded by ctx.timeouts.
int pobieranieFtp(const UpdateContext& ctx);

// Aktualizacja: when the updater exists in programDir, starts it detached (no arguments, working
// directory workingDir, this process's id in kClientPidVariable) and calls quit. Returns whether
// the updater was started.
bool aktualizacja(const QString& programDir, const QString& updaterFile, const QString& workingDir,
                  const std::function<void()>& quit);

// Wraps ask so that it runs on receiver's thread while the calling thread waits for the answer;
// called on receiver's own thread it runs directly. A receiver that is gone answers No.
std::function<bool(const QString&)> blockingOnThreadOf(QObject* receiver,
                                                       std::function<bool(const QString&)> ask);

} // namespace vx::update
