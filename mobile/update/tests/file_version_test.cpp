/*
 * Tests wersjaWin against probe program files that the build prepares, whose paths come from
 * VX_PROBE_* macros. install copies a probe into a temporary directory under kProgramFile, and
 * each test checks what wersjaWin reads from it. The cases cover a version taken from the project,
 * an explicit version, the current-directory default, files without a version, truncated files,
 * and randomly damaged ELF headers and section tables.
 */
#include "mobile/update/file_version.h"

#include "mobile/update/tests/support.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtEndian>
#include <gtest/gtest.h>

using namespace vx::update;
using namespace vx::update::test;

namespace {

class WersjaWinTest : public ::testing::Test {
protected:
    // The old target is removed first because QFile::copy does not overwrite an existing file.
    QString install(const QString& source) {
        const QString target = QDir(dir.path()).filePath(kProgramFile);
        QFile::remove(target);
        EXPECT_TRUE(QFile::copy(source, target));
        return target;
    }
    QTemporaryDir dir;
};

TEST_F(WersjaWinTest, ReadsTheProjectVersionTheBuildWroteIntoTheProgramFile) {
    install(QStringLiteral(VX_PROBE_PROJECT_VERSION));
    EXPECT_EQ(wersjaWin(dir.path()), QStringLiteral(VX_PROJECT_VERSION));
}

TEST_F(WersjaWinTest, ReadsAnExplicitVersion) {
    install(QStringLiteral(VX_PROBE_FIXED_VERSION));
    EXPECT_EQ(wersjaWin(dir.path()), QStringLiteral("2026.5.0.0"));
}

TEST_F(WersjaWinTest, LooksInTheCurrentDirectoryByDefault) {
    install(QStringLiteral(VX_PROBE_FIXED_VERSION));
    const QString before = QDir::currentPath();
    QDir::setCurrent(dir.path());
    const QString version = wersjaWin();
    // The previous directory is restored before the check, so later tests do not run in the
    // temporary directory.
    QDir::setCurrent(before);
    EXPECT_EQ(version, QStringLiteral("2026.5.0.0"));
}

TEST_F(WersjaWinTest, IsEmptyWithoutAVersion) {
    EXPECT_EQ(wersjaWin(dir.path()), QString()) << "missing file";

    install(QStringLiteral(VX_PROBE_PLAIN));
    EXPECT_EQ(wersjaWin(dir.path()), QString()) << "program built without a version";

    const QString target = QDir(dir.path()).filePath(kProgramFile);
    QFile::remove(target);
    // A text file that contains a version-like string but is not a program file must still read as
    // no version.
    writeFile(target, "VXFILEV1 2026.5.0.0 is only text here\n");
    EXPECT_EQ(wersjaWin(dir.path()), QString()) << "not a program file";

    QFile::remove(target);
    // A directory that carries the program file's name must also give an empty version.
    QDir(dir.path()).mkdir(kProgramFile);
    EXPECT_EQ(wersjaWin(dir.path()), QString()) << "a directory of that name";
}

TEST_F(WersjaWinTest, IsEmptyForATruncatedProgramFile) {
    const QByteArray whole = readFile(QStringLiteral(VX_PROBE_FIXED_VERSION));
    ASSERT_GT(whole.size(), 64);
    const QString target = QDir(dir.path()).filePath(kProgramFile);
    for (qsizetype length :
         {qsizetype(0), qsizetype(4), qsizetype(16), qsizetype(63), whole.size() / 2, whole.size() - 1}) {
        QFile::remove(target);
        writeFile(target, whole.left(length));
        EXPECT_EQ(wersjaWin(dir.path()), QString()) << "length " << length;
    }
}

// Damaged headers must read as "no version" or the true version, never crash or allocate
// without bound. The ELF header and the section table are where the reader takes its offsets.
TEST_F(WersjaWinTest, SurvivesDamagedHeaders) {
    const QByteArray whole = readFile(QStringLiteral(VX_PROBE_FIXED_VERSION));
    ASSERT_GT(whole.size(), 64);
    const QString target = QDir(dir.path()).filePath(kProgramFile);
    // Offset 0x28 holds e_shoff, the section header table's offset in a 64-bit ELF header, stored
    // little-endian here.
    const qint64 shoff = qFromLittleEndian<qint64>(whole.constData() + 0x28);
    ASSERT_GT(shoff, 0);
    ASSERT_LT(shoff, whole.size());
    // A fixed seed makes every run apply the same damage, so any failure can be reproduced.
    QRandomGenerator random(20261200);
    for (int round = 0; round < 400; ++round) {
        QByteArray damaged = whole;
        for (int hit = 0; hit < 4; ++hit) {
            const bool header = random.bounded(2) == 0;
            const qint64 at =
                header ? random.bounded(64) : shoff + random.bounded(qint64(whole.size()) - shoff);
            damaged[at] = char(random.bounded(256));
        }
        QFile::remove(target);
        writeFile(target, damaged);
        const QString version = wersjaWin(dir.path());
        // The only acceptable outcomes are an empty string or a four-part dotted version.
        EXPECT_TRUE(version.isEmpty() || version.count(QLatin1Char('.')) == 3) << qPrintable(version);
    }
}

} // namespace
