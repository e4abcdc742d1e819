/*
 * Runs the update check for one connection. It reads the site parameters through the remote call
 * and signs in over FTP. It fetches the description file and compares its first line with the
 * local program's version. If the user agrees, it downloads each file named on the later lines and
 * hands over to the updater. The result advances from ftpBrakPolaczenia to ftpBezZmian to
 * ftpPobrano as steps succeed, and any FTP failure leaves the last one reached. blockingOnThreadOf
 * lets a worker thread ask the UI thread a question and wait for the answer.
 */
#include "mobile/update/self_update.h"

#include "dataset/convert.h"
#include "dataset/errors.h"
#include "mobile/update/ftp_progress.h"
#include "mobile/update/version_compare.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QProcess>
#include <QThread>

namespace vx::update {
namespace {

// A name from the description may only name a file directly in the working directory: anything
// that reaches elsewhere (separators, drive letters, "..") or cannot be a file name is skipped.
bool isPlainFileName(const QString& name) {
    // Rejecting characters below 0x20 also rejects CR and LF, so a name cannot run into the next
    // line or command.
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String("..")) return false;
    for (const QChar c : name) {
        if (c == QLatin1Char('/') || c == QLatin1Char('\\') || c == QLatin1Char(':') || c.unicode() < 0x20)
            return false;
    }
    return true;
}

QString readDescription(const QString& path) {
    QFile file(path);
    // This error propagates into pobieranieFtp's catch-all before result is raised, so an
    // unreadable description still yields ftpBrakPolaczenia.
    if (!file.open(QIODevice::ReadOnly))
        throw FtpError(QStringLiteral("Nie można odczytać pliku %1").arg(kDescriptionFile));
    // At most kMaxDescriptionSize bytes are read, so a longer file is cut there. A UTF-8 byte
    // order mark is dropped so the first line compares as a bare version.
    QByteArray bytes = file.read(kMaxDescriptionSize);
    if (bytes.startsWith("\xEF\xBB\xBF")) bytes.remove(0, 3);
    return QString::fromUtf8(bytes);
}

} // namespace

QString pytanieONowaWersje(const QString& version) {
    return QStringLiteral("Dostępna jest nowa wersja programu [") + version + QStringLiteral("].") +
           QStringLiteral("\r\n") + QStringLiteral(" Czy pobrać z serwera FTP ?");
}

QStringList splitLines(const QString& text) {
    QStringList lines;
    qsizetype start = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c != QLatin1Char('\r') && c != QLatin1Char('\n')) continue;
        lines << text.mid(start, i - start);
        // CR LF counts as a single break. Example: "a\r\nb" skips the LF, start becomes 3, and the
        // lines are "a" and "b". For "a\r\n", start equals the size, so no empty last line is
        // added.
        if (c == QLatin1Char('\r') && i + 1 < text.size() && text[i + 1] == QLatin1Char('\n')) ++i;
        start = i + 1;
    }
    if (start < text.size()) lines << text.mid(start);
    return lines;
}

int pobieranieFtp(const UpdateContext& ctx) {
    if (!ctx.ftpParam) throw vx::Error(QStringLiteral("Brak dostępu do parametrów serwera aktualizacji"));
    const QStringList param = splitLines(ctx.ftpParam(ctx.idApp));
    if (param.size() < 3) throw vx::Error(QStringLiteral("Niepełne parametry serwera aktualizacji"));
    // An empty host is checked before the port, so three lines are enough to report that no site
    // is configured.
    if (param[2].isEmpty()) return ftpBrakSerwera;
    if (param.size() < 4) throw vx::Error(QStringLiteral("Niepełne parametry serwera aktualizacji"));
    const int port = vx::strToInt(param[3]);

    const QDir work(ctx.workingDir.isEmpty() ? QDir::currentPath() : ctx.workingDir);
    // The client's destructor disconnects, so every return below, including from inside the try,
    // closes the control connection.
    FtpClient ftp(FtpSite{param[2], port, param[0], param[1]}, ctx.timeouts); // disconnects when it goes
    int result = ftpBrakPolaczenia;
    try {
        ftp.connect();
        // A site without the description counts as having no update, and the result stays
        // ftpBrakPolaczenia.
        if (ftp.list(kDescriptionFile).isEmpty()) return result;
        const QString descriptionPath = work.filePath(kDescriptionFile);
        // SIZE returns -1 when the site does not say, which turns off the exact-length check. The
        // byte cap still applies.
        ftp.download(kDescriptionFile, descriptionPath, nullptr, ftp.size(kDescriptionFile),
                     kMaxDescriptionSize);
        const QStringList description = splitLines(readDescription(descriptionPath));
        // From here on, a failure reports that the description was read.
        result = ftpBezZmian;

        const QString version = description.isEmpty() ? QString() : vx::trimmed(description.first());
        if (compareVersions(version, wersjaWin(work.path(), ctx.programFile)) != VersionOrder::Newer)
            return result;
        // A missing ask callback counts as the user declining.
        if (!ctx.ask || !ctx.ask(pytanieONowaWersje(version))) return result;

        try {
            for (qsizetype i = 1; i < description.size(); ++i) {
                const QString name = vx::trimmed(description[i]);
                if (!isPlainFileName(name)) continue;
                try {
                    const qint64 size = ftp.size(name);
                    // The size is told first so the progress handlers can use it when the transfer
                    // itself reports a total of 0.
                    if (ctx.progress) ctx.progress->setRozmiar(size);
                    // A failed file leaves the local one as it was; the next is still fetched.
                    ftp.download(name, work.filePath(name), ctx.progress, size);
                } catch (const std::exception&) {
                }
            }
        } catch (...) {
        }
        // Reached even when some files failed. The result becomes ftpPobrano whether or not the
        // updater was found and started.
        aktualizacja(ctx.programDir, ctx.updaterFile, work.path(), ctx.quit);
        result = ftpPobrano;
    } catch (...) {
        // The update must never stop the sign-in: the last result reached stands.
    }
    return result;
}

bool aktualizacja(const QString& programDir, const QString& updaterFile, const QString& workingDir,
                  const std::function<void()>& quit) {
    const QDir dir(programDir.isEmpty() ? QCoreApplication::applicationDirPath() : programDir);
    const QString updater = dir.filePath(updaterFile);
    if (!QFileInfo(updater).isFile()) return false;

    QProcess process;
    process.setProgram(updater);
    process.setArguments({});
    process.setWorkingDirectory(workingDir.isEmpty() ? QDir::currentPath() : workingDir);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // The updater reads this process's id from the environment to know which process to wait for.
    environment.insert(QString::fromLatin1(kClientPidVariable),
                       QString::number(QCoreApplication::applicationPid()));
    process.setProcessEnvironment(environment);
    // Started detached so the updater keeps running after this process quits. quit is called only
    // once the start succeeded.
    if (!process.startDetached()) return false;

    if (quit)
        quit();
    else if (QCoreApplication* app = QCoreApplication::instance())
        QMetaObject::invokeMethod(app, &QCoreApplication::quit, Qt::QueuedConnection);
    return true;
}

std::function<bool(const QString&)> blockingOnThreadOf(QObject* receiver,
                                                       std::function<bool(const QString&)> ask) {
    // The QPointer guard makes a destroyed receiver answer No instead of being called.
    return [guard = QPointer<QObject>(receiver), ask = std::move(ask)](const QString& question) -> bool {
        QObject* target = guard.data();
        if (!target || !ask) return false;
        bool answer = false;
        // answer is captured by reference; a blocking queued call returns only after call has run
        // on the receiver's thread. Any exception becomes No so it does not cross threads.
        auto call = [&] {
            try {
                answer = ask(question);
            } catch (...) {
                answer = false;
            }
        };
        // On the receiver's own thread the call runs directly, since a blocking queued call to the
        // current thread would deadlock.
        if (target->thread() == QThread::currentThread())
            call();
        else if (!QMetaObject::invokeMethod(target, call, Qt::BlockingQueuedConnection))
            return false;
        return answer;
    };
}

} // namespace vx::update
