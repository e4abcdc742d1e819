/*
 * Exercises FtpClient against FtpPeer, which serves a temporary site directory on a local port.
 * Each test gets a fresh site holding a random binary payload and a two-line description. The
 * cases cover listing, SIZE and download over one sign-in, replacement of a local file only by a
 * complete download, sites without SIZE, refused or unreachable sites, time-outs on unresponsive
 * sites, and names carrying line breaks. partFiles must come back empty after each download,
 * failed or not, showing that no temporary file is left.
 */
#include "mobile/update/ftp_client.h"
#include "mobile/update/ftp_progress.h"

#include "mobile/update/tests/support.h"

#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace vx::update;
using namespace vx::update::test;

namespace {

// Short bounds keep the time-out tests brief: 2 s connect, 2 s response, 1 s stall and 5 s for a
// listing or SIZE.
FtpTimeouts quick() {
    return FtpTimeouts{std::chrono::milliseconds(2000), std::chrono::seconds(2), std::chrono::seconds(1),
                       std::chrono::milliseconds(5000)};
}

// Counts what a transfer reports, on the transferring thread.
struct CountingSink : FtpWorkSink {
    // Records only counts and the last values, so tests can check how often begin and end were
    // reported.
    void setRozmiar(qint64 size) override { rozmiar = size; }
    void workBegin(qint64 max) override {
        ++begins;
        reportedMax = max;
    }
    void work(qint64 count) override { last = count; }
    void workEnd() override { ++ends; }
    qint64 rozmiar = 0, reportedMax = -1, last = 0;
    int begins = 0, ends = 0;
};

class FtpClientTest : public ::testing::Test {
protected:
    void SetUp() override {
        writeFile(site.filePath(QStringLiteral("program.bin")), payload);
        // The description uses CR LF breaks, with the version first and one file name after it.
        writeFile(site.filePath(QStringLiteral("updatezip.ftp")), "2026.5.0.1\r\nprogram.bin\r\n");
    }
    FtpSite at(const FtpPeer& peer, const QString& password = QStringLiteral("haslo")) const {
        return FtpSite{QStringLiteral("127.0.0.1"), peer.port(), QStringLiteral("vexil"), password};
    }
    QString local(const QString& name) const { return work.filePath(name); }

    QTemporaryDir site, work;
    // Random bytes make the byte-for-byte check fail on any text-mode conversion of the transfer.
    const QByteArray payload = randomBytes(300 * 1024 + 17);
};

TEST_F(FtpClientTest, ListsSizesAndDownloadsOverOneSignIn) {
    FtpPeer peer(FtpPeer::site(site.path()));
    FtpClient ftp(at(peer));
    ftp.connect();
    EXPECT_TRUE(ftp.connected());

    const QStringList listing = ftp.list(QStringLiteral("updatezip.ftp"));
    ASSERT_EQ(listing.size(), 1);
    EXPECT_TRUE(listing.first().endsWith(QStringLiteral("updatezip.ftp")));
    // A mask that matches nothing gives an empty listing rather than an error.
    EXPECT_TRUE(ftp.list(QStringLiteral("nothing.here")).isEmpty());

    EXPECT_EQ(ftp.size(QStringLiteral("program.bin")), payload.size());
    EXPECT_EQ(ftp.size(QStringLiteral("nothing.here")), -1);

    CountingSink sink;
    ftp.download(QStringLiteral("program.bin"), local(QStringLiteral("program.bin")), &sink, payload.size());
    EXPECT_EQ(readFile(local(QStringLiteral("program.bin"))), payload) << "binary transfer, byte for byte";
    EXPECT_EQ(sink.begins, 1);
    // The client reports 0 as its own maximum. The display's total comes from the size told
    // through setRozmiar before the download.
    EXPECT_EQ(sink.reportedMax, 0) << "the size comes from SIZE, told beforehand";
    EXPECT_EQ(sink.last, payload.size());
    EXPECT_EQ(sink.ends, 1);
    EXPECT_TRUE(partFiles(work.path()).isEmpty());
    ftp.disconnect();
    EXPECT_FALSE(ftp.connected());
}

TEST_F(FtpClientTest, ReplacesAFileOnlyWithACompleteDownloadAndKeepsItsPermissions) {
    FtpPeer peer(FtpPeer::site(site.path()));
    const QString target = local(QStringLiteral("program.bin"));
    writeFile(target, "previous version");
    // Owner execute is set so the final check can show that the replaced file keeps the original
    // permissions.
    QFile::setPermissions(target, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup |
                                      QFile::ExeGroup);
    FtpClient ftp(at(peer));

    // There are three failures: a missing file, a 1024-byte cap below the payload, and an expected
    // size one byte larger than what arrives. None of them may touch the target.
    EXPECT_THROW(ftp.download(QStringLiteral("missing.bin"), target, nullptr), FtpError);
    EXPECT_THROW(ftp.download(QStringLiteral("program.bin"), target, nullptr, -1, 1024), FtpError)
        << "over the limit";
    EXPECT_THROW(ftp.download(QStringLiteral("program.bin"), target, nullptr, payload.size() + 1), FtpError)
        << "fewer bytes than the site's size";
    EXPECT_EQ(readFile(target), QByteArray("previous version"));
    EXPECT_TRUE(partFiles(work.path()).isEmpty());

    ftp.download(QStringLiteral("program.bin"), target, nullptr, payload.size());
    EXPECT_EQ(readFile(target), payload);
    EXPECT_TRUE(QFileInfo(target).isExecutable());
    EXPECT_TRUE(partFiles(work.path()).isEmpty());
}

TEST_F(FtpClientTest, SiteWithoutSizeStillDelivers) {
    // This peer answers no SIZE, so the download must succeed with no expected size.
    FtpPeer peer(FtpPeer::site(site.path(), {QStringLiteral("--no-size")}));
    FtpClient ftp(at(peer));
    ftp.connect();
    EXPECT_EQ(ftp.size(QStringLiteral("program.bin")), -1);
    ftp.download(QStringLiteral("program.bin"), local(QStringLiteral("program.bin")), nullptr, -1);
    EXPECT_EQ(readFile(local(QStringLiteral("program.bin"))), payload);
}

TEST_F(FtpClientTest, RefusedOrUnreachableSitesFailToConnect) {
    FtpPeer peer(FtpPeer::site(site.path()));
    FtpClient wrongPassword(at(peer, QStringLiteral("zle")), quick());
    EXPECT_THROW(wrongPassword.connect(), FtpError);

    // Port 70000 lies outside the TCP port range, so connecting must fail with FtpError.
    FtpClient badPort(FtpSite{QStringLiteral("127.0.0.1"), 70000, {}, {}}, quick());
    EXPECT_THROW(badPort.connect(), FtpError);
}

// Each of these would hang forever without a time-out; they must fail instead.
TEST_F(FtpClientTest, UnresponsiveSitesFailWithinTheirTimeOuts) {
    {
        // This peer never sends a greeting, so connect must fail within the connect bound.
        FtpPeer silent({QStringLiteral("--silent")});
        FtpClient ftp(FtpSite{QStringLiteral("127.0.0.1"), silent.port(), {}, {}}, quick());
        EXPECT_THROW(ftp.connect(), FtpError) << "no greeting";
    }
    {
        FtpPeer peer(FtpPeer::site(site.path(), {QStringLiteral("--stall-list")}));
        FtpClient ftp(at(peer), quick());
        ftp.connect();
        EXPECT_THROW(ftp.list(QStringLiteral("updatezip.ftp")), FtpError) << "LIST never answered";
    }
    {
        FtpPeer peer(
            FtpPeer::site(site.path(), {QStringLiteral("--stall-retr"), QStringLiteral("program.bin")}));
        FtpClient ftp(at(peer), quick());
        const QString target = local(QStringLiteral("program.bin"));
        writeFile(target, "previous version");
        // RETR sends no data, so the stall bound must end the download and leave the previous file
        // in place.
        EXPECT_THROW(ftp.download(QStringLiteral("program.bin"), target, nullptr), FtpError) << "no data";
        EXPECT_EQ(readFile(target), QByteArray("previous version"));
        EXPECT_TRUE(partFiles(work.path()).isEmpty());
        // The connection recovers for the next operation.
        ftp.download(QStringLiteral("updatezip.ftp"), local(QStringLiteral("updatezip.ftp")), nullptr);
        EXPECT_EQ(readFile(local(QStringLiteral("updatezip.ftp"))),
                  QByteArray("2026.5.0.1\r\nprogram.bin\r\n"));
    }
}

TEST_F(FtpClientTest, NamesCannotSmuggleCommands) {
    FtpPeer peer(FtpPeer::site(site.path()));
    FtpClient ftp(at(peer));
    // A CR LF inside a name must not reach the site as a second command. list and download throw,
    // and size reports -1.
    EXPECT_THROW(ftp.list(QStringLiteral("x\r\nDELE program.bin")), FtpError);
    EXPECT_THROW(ftp.download(QStringLiteral("x\r\nDELE program.bin"), local(QStringLiteral("x")), nullptr),
                 FtpError);
    EXPECT_EQ(ftp.size(QStringLiteral("x\nSTAT")), -1);
}

} // namespace
