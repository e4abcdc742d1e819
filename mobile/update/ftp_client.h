#pragma once
// The self-update's FTP client over libcurl: passive mode, binary transfers, one control
// connection kept between operations, every operation bounded by time-outs.
#include "dataset/errors.h"

#include <QString>
#include <QStringList>
#include <chrono>
#include <memory>

namespace vx::update {

class FtpWorkSink;

// A failed FTP operation; the message names the operation and the reason.
class FtpError : public vx::Error {
public:
    using Error::Error;
};

struct FtpSite {
    QString host;
    int port = 21;
    QString user; // empty: anonymous
    QString password;
};

// Bounds that keep an unresponsive site from holding the caller. Whole seconds where libcurl takes
// seconds (response, stall); at least one second each.
struct FtpTimeouts {
    std::chrono::milliseconds connect{15000};        // TCP connect, greeting and login
    std::chrono::seconds response{20};               // waiting for the answer to any command
    std::chrono::seconds stall{30};                  // a transfer moving less than a byte a second this long
    std::chrono::milliseconds smallOperation{60000}; // the whole of a listing or a SIZE
};

class FtpClient {
public:
    explicit FtpClient(FtpSite site, FtpTimeouts timeouts = {});
    ~FtpClient(); // disconnects
    FtpClient(const FtpClient&) = delete;
    FtpClient& operator=(const FtpClient&) = delete;

    // Connects and signs in; FtpError when the site cannot be reached or refuses the user.
    void connect();
    bool connected() const;
    // Sends QUIT and closes the control connection; harmless when not connected.
    void disconnect();

    // The detailed listing (LIST) of the entries matching mask in the current directory, one line
    // per entry; empty when nothing matches. FtpError when the listing itself fails.
    QStringList list(const QString& mask);
    // SIZE of a file in the current directory; -1 when the site does not say.
    qint64 size(const QString& name);
    // Retrieves a file of the current directory into localPath. The bytes go to a temporary file
    // beside localPath, which replaces localPath only once the whole file has arrived (and, when
    // expectedSize >= 0, has exactly that many bytes); on any failure localPath is left as it was
    // and the temporary file is removed. maxBytes >= 0 refuses larger files. Progress goes to sink
    // (may be null). FtpError on failure.
    void download(const QString& name, const QString& localPath, FtpWorkSink* sink, qint64 expectedSize = -1,
                  qint64 maxBytes = -1);

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

} // namespace vx::update
