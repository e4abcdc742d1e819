/*
 * Hands one message either to an SMTP server through libcurl or to a folder as a file, and reports
 * the outcome as a DeliveryResult. sendSmtp builds a fresh easy handle per call and streams the
 * message from memory through readChunk. It turns libcurl's code and the server's last reply code
 * into ok, permanent or retryable. globalInit runs first, so curl_global_init happens once per
 * process even when several threads send.
 */
#include "appserver/mail/transport.h"

#include <QDir>
#include <QSaveFile>

#include <curl/curl.h>

#include <cstring>
#include <mutex>

namespace vx::mail {
namespace {

// Read cursor over the message. It borrows the caller's array, which outlives curl_easy_perform.
struct Upload {
    const QByteArray* data;
    qsizetype offset = 0;
};

// Copies min(room, left) bytes. A 100-byte message with 64 bytes of room goes out as 64, then 36,
// then 0, and the 0 tells libcurl the data has ended.
size_t readChunk(char* buffer, size_t size, size_t count, void* user) {
    auto* up = static_cast<Upload*>(user);
    const size_t room = size * count;
    const size_t left = size_t(up->data->size() - up->offset);
    const size_t n = std::min(room, left);
    std::memcpy(buffer, up->data->constData() + up->offset, n);
    up->offset += qsizetype(n);
    return n;
}

// call_once stops two worker threads that send at the same moment from both initialising libcurl.
void globalInit() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

} // namespace

DeliveryResult sendSmtp(const SmtpSettings& smtp, const QString& sender, const QString& recipient,
                        const QByteArray& message) {
    globalInit();
    CURL* curl = curl_easy_init();
    if (!curl) return {false, false, QStringLiteral("libcurl: brak pamięci")};

    // Kept as locals so every buffer passed to setopt stays valid until curl_easy_cleanup.
    const QByteArray url = smtp.url.toUtf8();
    const QByteArray from = "<" + sender.toUtf8() + ">";
    const QByteArray to = "<" + recipient.toUtf8() + ">";
    const QByteArray user = smtp.user.toUtf8();
    const QByteArray password = smtp.password.toUtf8();
    curl_slist* rcpt = curl_slist_append(nullptr, to.constData());
    Upload upload{&message};
    char errbuf[CURL_ERROR_SIZE] = {0};

    curl_easy_setopt(curl, CURLOPT_URL, url.constData());
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "smtp,smtps");
    curl_easy_setopt(curl, CURLOPT_MAIL_FROM, from.constData());
    curl_easy_setopt(curl, CURLOPT_MAIL_RCPT, rcpt);
    curl_easy_setopt(curl, CURLOPT_READFUNCTION, readChunk);
    curl_easy_setopt(curl, CURLOPT_READDATA, &upload);
    curl_easy_setopt(curl, CURLOPT_UPLOAD, 1L);
    curl_easy_setopt(curl, CURLOPT_INFILESIZE_LARGE, curl_off_t(message.size()));
    curl_easy_setopt(curl, CURLOPT_USE_SSL, long(CURLUSESSL_TRY));
    // Without this, libcurl may use signals for its timeouts, which does not work in a
    // multithreaded process.
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, long(smtp.connectTimeoutMs));
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, long(smtp.totalTimeoutMs));
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, errbuf);
    if (!smtp.user.isEmpty()) {
        curl_easy_setopt(curl, CURLOPT_USERNAME, user.constData());
        curl_easy_setopt(curl, CURLOPT_PASSWORD, password.constData());
    }

    const CURLcode rc = curl_easy_perform(curl);
    // Stays 0 when no reply arrived, for example when the connection failed, so such failures are
    // never permanent.
    long response = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &response);
    curl_slist_free_all(rcpt);
    curl_easy_cleanup(curl);

    if (rc == CURLE_OK) return {true, false, {}};
    // For example, error becomes "SMTP 550: " followed by libcurl's detailed message when it
    // filled errbuf, otherwise the generic text for rc.
    DeliveryResult r;
    r.error = QStringLiteral("SMTP %1: %2")
                  .arg(response)
                  .arg(QString::fromUtf8(errbuf[0] ? errbuf : curl_easy_strerror(rc)));
    // A 5xx answer to this mail is final; a refused login is the operator's to fix, and the mail
    // waits for that rather than being dropped.
    r.permanent = response >= 500 && response < 600 && rc != CURLE_LOGIN_DENIED;
    return r;
}

DeliveryResult writeEml(const QString& dir, const QString& fileName, const QByteArray& message) {
    // mkpath also succeeds when the folder exists. A failure here is not permanent, so the row is
    // retried.
    if (!QDir().mkpath(dir))
        return {false, false, QStringLiteral("Nie można utworzyć folderu poczty %1").arg(dir)};
    QSaveFile file(QDir(dir).filePath(fileName));
    // commit renames the temporary file into place only after open and a complete write succeed.
    // Otherwise nothing appears under fileName.
    if (!file.open(QIODevice::WriteOnly) || file.write(message) != message.size() || !file.commit())
        return {false, false,
                QStringLiteral("Nie można zapisać %1: %2").arg(file.fileName(), file.errorString())};
    return {true, false, {}};
}

} // namespace vx::mail
