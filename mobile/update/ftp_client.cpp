/*
 * Talks FTP through a single libcurl easy handle owned by FtpClient::Impl, which is created on
 * first use. Each operation calls prepare, which resets the handle's options but keeps its control
 * connection, then adds its own options and runs one transfer. A successful transfer marks the
 * client connected, so operations do not depend on calling connect first. Received bytes pass
 * through onWrite into a Transfer that either collects listing text or writes a download's
 * temporary file, enforcing a byte limit and reporting progress. Failures surface as FtpError,
 * except in size, which answers -1.
 */
#include "mobile/update/ftp_client.h"

#include "mobile/update/ftp_progress.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryFile>
#include <QUrl>
#include <curl/curl.h>
#include <filesystem>
#include <mutex>
#include <system_error>

#ifndef Q_OS_WIN
#include <unistd.h>
#endif

namespace vx::update {
namespace {

// A listing longer than 1 MiB (1048576 bytes) aborts the transfer.
constexpr qint64 kMaxListing = 1 << 20;

void initCurlOnce() {
    static std::once_flag once;
    // curl_global_init must run before any handle exists and is not thread-safe, so call_once runs
    // it exactly once, from the first constructor.
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// Where the bytes of one transfer go, and what the transfer has seen so far.
struct Transfer {
    QIODevice* file = nullptr;  // a download
    QByteArray* text = nullptr; // a listing
    // Bytes accepted so far; a max of -1 means no limit.
    qint64 count = 0;
    qint64 max = -1;
    FtpWorkSink* sink = nullptr;
    bool begun = false;
    // tooBig and writeFailed record why onWrite refused bytes, since curl reports both cases only
    // as a write error.
    bool tooBig = false;
    bool writeFailed = false;
};

size_t onWrite(char* data, size_t size, size_t items, void* user) {
    auto* t = static_cast<Transfer*>(user);
    const qint64 length = qint64(size * items);
    // Returning fewer bytes than were given makes curl abort the transfer. For example, with max
    // 1048576 and count 1048000, a 1000-byte chunk is refused whole.
    if (t->max >= 0 && t->count + length > t->max) {
        t->tooBig = true;
        return 0;
    }
    // Exceptions must not cross curl's C call stack, so any throw from append or the sink becomes
    // a write failure.
    try {
        if (t->file) {
            if (t->file->write(data, length) != length) {
                t->writeFailed = true;
                return 0;
            }
        } else if (t->text) {
            t->text->append(data, length);
        }
        t->count += length;
        if (t->sink) {
            if (!t->begun) {
                t->begun = true;
                // Told before each download, the site's size stands in for the total, which this
                // transfer does not report (the site was asked once already).
                t->sink->workBegin(0);
            }
            // Reports the running total, not the chunk size.
            t->sink->work(t->count);
        }
    } catch (...) {
        t->writeFailed = true;
        return 0;
    }
    return size_t(length);
}

// A CR or LF in a name would end the FTP command line and start another one on the control
// connection.
bool hasLineBreak(const QString& text) {
    return text.contains(QLatin1Char('\r')) || text.contains(QLatin1Char('\n'));
}

} // namespace

struct FtpClient::Impl {
    FtpSite site;
    FtpTimeouts timeouts;
    CURL* curl = nullptr;
    bool connected = false;
    // curl fills this on failure through CURLOPT_ERRORBUFFER.
    char error[CURL_ERROR_SIZE] = {};

    QByteArray urlOf(const QString& name) const {
        QUrl url;
        url.setScheme(QStringLiteral("ftp"));
        url.setHost(site.host);
        url.setPort(site.port);
        // DecodedMode makes QUrl percent-encode characters such as spaces or '#' rather than read
        // them as URL syntax. An empty name gives "/", the server root.
        url.setPath(QLatin1Char('/') + name, QUrl::DecodedMode);
        return url.toEncoded();
    }

    void prepare(const QString& name) {
        if (!curl) {
            curl = curl_easy_init();
            if (!curl) throw FtpError(QStringLiteral("Nie można utworzyć klienta FTP"));
        }
        // A reset keeps the live control connection, so the operations share one sign-in.
        curl_easy_reset(curl);
        // Cleared so reason() can tell whether this operation wrote a message.
        error[0] = '\0';
        const QByteArray url = urlOf(name);
        curl_easy_setopt(curl, CURLOPT_URL, url.constData());
        // Only the ftp scheme is allowed on this handle.
        curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "ftp");
        curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, error);
        curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
        if (!site.user.isEmpty()) {
            // The toUtf8 temporaries end after each call; curl keeps its own copy of string
            // options.
            curl_easy_setopt(curl, CURLOPT_USERNAME, site.user.toUtf8().constData());
            curl_easy_setopt(curl, CURLOPT_PASSWORD, site.password.toUtf8().constData());
        }
        curl_easy_setopt(curl, CURLOPT_FTPPORT, nullptr); // passive
        curl_easy_setopt(curl, CURLOPT_FTP_USE_EPSV, 1L);
        curl_easy_setopt(curl, CURLOPT_TRANSFERTEXT, 0L); // binary
        // Each limit is at least 1, because 0 would switch the limit off or fall back to curl's
        // default.
        curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS,
                         long(std::max<qint64>(1, timeouts.connect.count())));
        curl_easy_setopt(curl, CURLOPT_SERVER_RESPONSE_TIMEOUT,
                         long(std::max<qint64>(1, timeouts.response.count())));
        // With a limit of 1 byte per second, a transfer that moves nothing for the stall time is
        // aborted.
        curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
        curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, long(std::max<qint64>(1, timeouts.stall.count())));
    }

    // A whole-operation deadline, set by connect, list and size but not by download, whose length
    // depends on the file.
    void smallOperation() const {
        curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS,
                         long(std::max<qint64>(1, timeouts.smallOperation.count())));
    }

    CURLcode perform() {
        const CURLcode rc = curl_easy_perform(curl);
        // Only success sets the flag. A failure leaves it as it was, and only disconnect clears
        // it.
        if (rc == CURLE_OK) connected = true;
        return rc;
    }

    // Prefers curl's detailed message and falls back to the generic text for the code.
    QString reason(CURLcode rc) const {
        return error[0] ? QString::fromUtf8(error) : QString::fromUtf8(curl_easy_strerror(rc));
    }

    long responseCode() const {
        long code = 0;
        curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &code);
        return code;
    }
};

// Only stores the settings; no network traffic happens until the first operation.
FtpClient::FtpClient(FtpSite site, FtpTimeouts timeouts) : d(std::make_unique<Impl>()) {
    initCurlOnce();
    d->site = std::move(site);
    d->timeouts = timeouts;
}

FtpClient::~FtpClient() {
    disconnect();
}

void FtpClient::connect() {
    if (d->site.port < 1 || d->site.port > 65535)
        throw FtpError(QStringLiteral("Nieprawidłowy port serwera FTP: %1").arg(d->site.port));
    d->prepare(QString());
    d->smallOperation();
    // NOBODY against the root URL signs in and stops without transferring data.
    curl_easy_setopt(d->curl, CURLOPT_NOBODY, 1L);
    const CURLcode rc = d->perform();
    if (rc != CURLE_OK)
        throw FtpError(
            QStringLiteral("Nie można połączyć się z serwerem FTP %1: %2").arg(d->site.host, d->reason(rc)));
}

bool FtpClient::connected() const {
    return d->connected;
}

void FtpClient::disconnect() {
    if (d->curl) {
        curl_easy_cleanup(d->curl); // sends QUIT on a live connection
        d->curl = nullptr;
    }
    d->connected = false;
}

QStringList FtpClient::list(const QString& mask) {
    if (hasLineBreak(mask)) throw FtpError(QStringLiteral("Nieprawidłowa nazwa pliku na serwerze FTP"));
    d->prepare(QString());
    d->smallOperation();
    const QByteArray command = "LIST " + mask.toUtf8();
    // The custom LIST with the mask replaces curl's own listing command; because the URL ends in
    // "/", curl treats the request as a directory listing.
    curl_easy_setopt(d->curl, CURLOPT_CUSTOMREQUEST, command.constData());
    QByteArray text;
    Transfer transfer;
    transfer.text = &text;
    transfer.max = kMaxListing;
    curl_easy_setopt(d->curl, CURLOPT_WRITEFUNCTION, onWrite);
    curl_easy_setopt(d->curl, CURLOPT_WRITEDATA, &transfer);
    const CURLcode rc = d->perform();
    // 450 and 550 are the server saying the mask matched nothing.
    if (rc == CURLE_FTP_COULDNT_RETR_FILE && (d->responseCode() == 450 || d->responseCode() == 550)) {
        d->connected = true; // "no such file" is an answer: the connection is fine
        return {};
    }
    if (rc != CURLE_OK)
        throw FtpError(QStringLiteral("Nie można odczytać listy plików serwera FTP: %1").arg(d->reason(rc)));
    QStringList lines;
    for (const QByteArray& line : text.split('\n')) {
        // Lines may end in CRLF or LF; the CR is dropped and blank lines are skipped.
        const QByteArray entry = line.endsWith('\r') ? line.chopped(1) : line;
        if (!entry.trimmed().isEmpty()) lines << QString::fromUtf8(entry);
    }
    return lines;
}

qint64 FtpClient::size(const QString& name) {
    // -1 stands for any failure, including an unusable name or an unknown size.
    if (hasLineBreak(name)) return -1;
    d->prepare(name);
    d->smallOperation();
    // NOBODY on a file URL makes curl ask the server for the size without downloading the file.
    curl_easy_setopt(d->curl, CURLOPT_NOBODY, 1L);
    if (d->perform() != CURLE_OK) return -1;
    curl_off_t length = -1;
    if (curl_easy_getinfo(d->curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) != CURLE_OK) return -1;
    return length >= 0 ? qint64(length) : -1;
}

void FtpClient::download(const QString& name, const QString& localPath, FtpWorkSink* sink,
                         qint64 expectedSize, qint64 maxBytes) {
    if (hasLineBreak(name)) throw FtpError(QStringLiteral("Nieprawidłowa nazwa pliku na serwerze FTP"));
    const QFileInfo target(localPath);
    // The temporary sits beside the target so the final rename stays on one filesystem. For
    // "/opt/app/Vexil" it becomes something like "/opt/app/.Vexil.a1B2c3.part", with XXXXXX filled
    // in by QTemporaryFile.
    QTemporaryFile temporary(target.dir().filePath(QStringLiteral(".%1.XXXXXX.part").arg(target.fileName())));
    if (!temporary.open())
        throw FtpError(QStringLiteral("Nie można utworzyć pliku tymczasowego dla %1: %2")
                           .arg(target.fileName(), temporary.errorString()));

    d->prepare(name);
    // SIZE was asked for already (see Rozmiar); curl need not ask again, so the completeness check
    // against expectedSize is ours.
    curl_easy_setopt(d->curl, CURLOPT_IGNORE_CONTENT_LENGTH, 1L);
    Transfer transfer;
    transfer.file = &temporary;
    // A maxBytes below 0 means no limit.
    transfer.max = maxBytes;
    transfer.sink = sink;
    curl_easy_setopt(d->curl, CURLOPT_WRITEFUNCTION, onWrite);
    curl_easy_setopt(d->curl, CURLOPT_WRITEDATA, &transfer);
    const CURLcode rc = d->perform();
    // begun is set only when a sink exists, so workEnd pairs with the single workBegin.
    if (transfer.begun) sink->workEnd();

    // These two flags are checked before rc, because either one shows in rc only as a write error.
    if (transfer.tooBig) throw FtpError(QStringLiteral("Plik %1 na serwerze FTP jest za duży").arg(name));
    if (transfer.writeFailed)
        throw FtpError(
            QStringLiteral("Nie można zapisać pliku %1: %2").arg(target.fileName(), temporary.errorString()));
    if (rc != CURLE_OK)
        throw FtpError(
            QStringLiteral("Nie można pobrać pliku %1 z serwera FTP: %2").arg(name, d->reason(rc)));
    // Catches a transfer that ended early but cleanly; an expectedSize of -1 skips the check.
    if (expectedSize >= 0 && transfer.count != expectedSize)
        throw FtpError(QStringLiteral("Plik %1 pobrano niekompletny (%2 z %3 bajtów)")
                           .arg(name)
                           .arg(transfer.count)
                           .arg(expectedSize));

    // The data is flushed, and on non-Windows also fsynced, before the rename, so the file that
    // takes the target's name already holds its full contents on disk.
    if (!temporary.flush())
        throw FtpError(
            QStringLiteral("Nie można zapisać pliku %1: %2").arg(target.fileName(), temporary.errorString()));
#ifndef Q_OS_WIN
    ::fsync(temporary.handle());
#endif
    // A replaced file keeps its permissions (the program file stays executable).
    temporary.setPermissions(target.exists() ? QFile::permissions(localPath)
                                             : QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser |
                                                   QFile::WriteUser | QFile::ReadGroup | QFile::ReadOther);
    // The file is closed before it is renamed.
    temporary.close();
    std::error_code failure;
    // On POSIX the rename replaces an existing target in one step. If it fails, the temporary is
    // still deleted by QTemporaryFile.
    std::filesystem::rename(std::filesystem::path(temporary.fileName().toStdU16String()),
                            std::filesystem::path(localPath.toStdU16String()), failure);
    if (failure)
        throw FtpError(QStringLiteral("Nie można zastąpić pliku %1: %2")
                           .arg(target.fileName(), QString::fromStdString(failure.message())));
    // Auto-removal is turned off only after a successful rename; every earlier throw lets the
    // destructor delete the partial file.
    temporary.setAutoRemove(false);
}

} // namespace vx::update
