#pragma once
// What the self-update tests share: a real FTP peer on loopback, waiting with the event loop
// running, and running work on a worker thread while this (UI) thread keeps serving it.
#include <QByteArray>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QStringList>
#include <QThread>
#include <functional>
#include <stdexcept>

namespace vx::update::test {

// Debian's pyftpdlib, run by /usr/bin/python3 (another python3 on PATH may lack it).
class FtpPeer {
public:
    explicit FtpPeer(const QStringList& arguments) {
        m_process.setProgram(QStringLiteral("/usr/bin/python3"));
        m_process.setArguments(QStringList{QStringLiteral(VX_FTP_PEER_SCRIPT)} + arguments);
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start();
        if (!m_process.waitForStarted(10000)) throw std::runtime_error("the FTP peer does not start");
        QDeadlineTimer deadline(20000);
        QByteArray line;
        while (!line.endsWith('\n') && !deadline.hasExpired()) {
            if (!m_process.waitForReadyRead(int(deadline.remainingTime()))) break;
            line += m_process.readLine();
        }
        if (!line.startsWith("PORT ")) throw std::runtime_error("the FTP peer reported no port");
        m_port = line.mid(5).trimmed().toInt();
    }
    // A site serving root to the test user.
    static QStringList site(const QString& root, const QStringList& extra = {}) {
        return QStringList{QStringLiteral("--root"),     root,
                           QStringLiteral("--user"),     QStringLiteral("vexil"),
                           QStringLiteral("--password"), QStringLiteral("haslo")} +
               extra;
    }
    ~FtpPeer() {
        m_process.kill();
        m_process.waitForFinished(5000);
    }
    int port() const { return m_port; }

private:
    QProcess m_process;
    int m_port = 0;
};

inline bool waitFor(const std::function<bool()>& condition, int ms = 15000) {
    QDeadlineTimer deadline(ms);
    while (!condition()) {
        if (deadline.hasExpired()) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(5);
    }
    return true;
}

// Runs work on a new thread; this thread keeps its event loop running until the work is done.
template <typename Work> auto onWorker(Work work) -> decltype(work()) {
    using Result = decltype(work());
    Result result{};
    std::exception_ptr failure;
    QThread* thread = QThread::create([&] {
        try {
            result = work();
        } catch (...) {
            failure = std::current_exception();
        }
    });
    QEventLoop loop;
    QObject::connect(thread, &QThread::finished, &loop, &QEventLoop::quit);
    thread->start();
    if (!thread->isFinished()) loop.exec();
    thread->wait();
    delete thread;
    if (failure) std::rethrow_exception(failure);
    return result;
}

inline QByteArray randomBytes(qsizetype size) {
    QByteArray bytes(size, '\0');
    for (qsizetype i = 0; i < size; ++i)
        bytes[i] = char(QRandomGenerator::global()->bounded(256));
    return bytes;
}

inline void writeFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        throw std::runtime_error("cannot write a test file");
}

inline QByteArray readFile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Leftover temporary downloads (".<name>.XXXXXX.part") in dir.
inline QStringList partFiles(const QString& dir) {
    return QDir(dir).entryList({QStringLiteral("*.part")}, QDir::Files | QDir::Hidden);
}

} // namespace vx::update::test
