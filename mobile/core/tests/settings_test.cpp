/*
 * Checks how TdmTabela reads and writes the program's settings file, how a typed server address is
 * split into host and port, and how map settings share that file with the connection settings.
 * Each fixture test resets the global Param values and points a new TdmTabela at a file in a fresh
 * temporary folder, so the reads and saves in that test see only what it writes itself. Several
 * tests build the file themselves with writeFile so they control exactly which fields it holds.
 * Reading through a second TdmTabela on the same file stands in for a later run of the program.
 */
#include "dataset/errors.h"
#include "dataset/xmlstore.h"
#include "mobile/core/FNTabela.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace vx;

// Lets googletest print QString values as quoted text when an EXPECT_EQ on them fails.
inline void PrintTo(const QString& s, std::ostream* os) {
    *os << '"' << s.toStdString() << '"';
}

namespace {
// Each test starts like a fresh run of the program in its own working folder.
class Settings : public ::testing::Test {
protected:
    // The Param globals outlive each test within the process, so each is cleared or set to its
    // default here. Otherwise a value read in one test would carry into the next.
    void SetUp() override {
        ParamSerwer.clear();
        ParamPort.clear();
        ParamProtokol.clear();
        ParamDeviceID.clear();
        ParamSkala = 1.0;
        dm = std::make_unique<TdmTabela>();
        dm->setFileName(dir.filePath("Rorara4.xml"));
    }
    // Writes a one-record file with exactly the given fields, to stand for a file whose fields
    // differ from those the program writes itself.
    void writeFile(const FieldDefs& defs, const QList<QVariant>& values) {
        MemTable t(QStringLiteral("fdMT"));
        t.setFieldDefs(defs);
        t.open();
        t.appendRecord(values);
        xmlstore::saveToFile(t, dm->fileName());
    }
    QTemporaryDir dir;
    std::unique_ptr<TdmTabela> dm;
    TPolaLUZ user;
};
} // namespace

// Reading with no file present must fill the defaults and a device id, and create no file.
TEST_F(Settings, FirstStartUsesDefaultsAndWritesNothing) {
    dm->CzytajParam(user);
    EXPECT_EQ(ParamSerwer, QStringLiteral("localhost"));
    EXPECT_EQ(ParamPort, QStringLiteral("8086"));
    EXPECT_EQ(ParamProtokol, QStringLiteral("http"));
    // The device id checked here is 17 characters long, begins with '#', and has no '9' after that
    // first character.
    EXPECT_EQ(ParamDeviceID.size(), 17);
    EXPECT_TRUE(ParamDeviceID.startsWith(u'#'));
    EXPECT_FALSE(ParamDeviceID.mid(1).contains(u'9'));
    EXPECT_TRUE(user.LOGIN.isEmpty());
    EXPECT_FALSE(QFile::exists(dm->fileName()));
}

// An empty SERWER in the file does not replace the default host, while the stored port is still
// taken.
TEST_F(Settings, StoredPortWithEmptyServerKeepsTheDefaultHost) {
    writeFile({FieldDef::string("PORT", 10), FieldDef::string("SERWER", 30)},
              {QStringLiteral("8087"), QString()});
    dm->CzytajParam(user);
    EXPECT_EQ(ParamPort, QStringLiteral("8087"));
    EXPECT_EQ(ParamSerwer, QStringLiteral("localhost"));
    EXPECT_EQ(ParamSkala, 1.0) << "a file without SKALA leaves the scale at 1.0";
}

// A field the program does not know, STARE_POLE here, must not break reading. The stored LOGIN
// comes back with its surrounding blanks removed.
TEST_F(Settings, UnknownFieldsAreIgnoredAndStoredScaleApplies) {
    writeFile({FieldDef::string("PORT", 10), FieldDef::string("STARE_POLE", 10), FieldDef::floating("SKALA"),
               FieldDef::string("LOGIN", 50)},
              {QStringLiteral("9000"), QStringLiteral("x"), 1.4, QStringLiteral("  jan@firma.pl ")});
    dm->CzytajParam(user);
    EXPECT_EQ(ParamPort, QStringLiteral("9000"));
    EXPECT_EQ(ParamSkala, 1.4);
    EXPECT_EQ(user.LOGIN, QStringLiteral("jan@firma.pl"));
}

// The save must trim the caller's record in place, store the password as text, and leave the file
// unreadable to group and others.
TEST_F(Settings, SaveTrimsCredentialsKeepsThePasswordReadableToItsOwnerOnly) {
    dm->CzytajParam(user);
    user.LOGIN = QStringLiteral("  Jan@Firma.pl  ");
    user.HASLO = QStringLiteral(" Tajne#1x ");
    dm->ZapiszParam(ParamPort, ParamSerwer, ParamProtokol, ParamDeviceID, user);
    EXPECT_EQ(user.LOGIN, QStringLiteral("Jan@Firma.pl")) << "the record holds the trimmed values afterwards";
    EXPECT_EQ(user.HASLO, QStringLiteral("Tajne#1x"));
    // The lambda is called at once so the file is opened, read and closed before the checks.
    const QByteArray text = [&] {
        QFile f(dm->fileName());
        f.open(QIODevice::ReadOnly);
        return f.readAll();
    }();
    EXPECT_TRUE(text.contains(">Tajne#1x<")) << "the password is stored as typed, trimmed";
    EXPECT_EQ(QFile::permissions(dm->fileName()) & (QFile::ReadGroup | QFile::ReadOther), 0);
}

// Each read with an empty ParamDeviceID makes a new id. A later save replaces the stored record
// instead of adding one, so the file still holds one record with the newer id.
TEST_F(Settings, EachRunMakesANewDeviceIdAndTheSaveOverwritesIt) {
    dm->CzytajParam(user);
    const QString first = ParamDeviceID;
    dm->ZapiszParam(ParamPort, ParamSerwer, ParamProtokol, ParamDeviceID, user);

    // Clearing the global mimics a fresh process; a kept id would be reused instead of
    // regenerated.
    ParamDeviceID.clear(); // the next run of the program
    TdmTabela again;
    again.setFileName(dm->fileName());
    again.CzytajParam(user);
    EXPECT_NE(ParamDeviceID, first);
    again.ZapiszParam(ParamPort, ParamSerwer, ParamProtokol, ParamDeviceID, user);
    MemTable stored = xmlstore::loadFromFile(dm->fileName(), QStringLiteral("t"));
    EXPECT_EQ(stored.recordCount(), 1);
    EXPECT_EQ(stored.field(u"DEVICEID").asString(), ParamDeviceID);
}

// A truncated XML file must raise Error out of CzytajParam rather than fall back to defaults.
TEST_F(Settings, AnUnreadableFileReachesTheCaller) {
    QFile f(dm->fileName());
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("<DataSet><Fields><Field name=");
    f.close();
    EXPECT_THROW(dm->CzytajParam(user), Error);
}

// Each case gives the typed text and either the host and port expected afterwards or null for a
// refused text.
TEST(ServerAddress, TypedAddressIsReadWholeOrRefused) {
    struct Case {
        const char* name;
        const char* text;
        const char* host; // null: refused
        const char* port; // the port afterwards ("8086": the one given before, kept)
    };
    const Case cases[] = {
        {"host alone keeps the port", "serwer.firma.pl", "serwer.firma.pl", "8086"},
        {"host and port", "10.0.0.5:9000", "10.0.0.5", "9000"},
        {"blanks around", "  10.0.0.5:9000 ", "10.0.0.5", "9000"},
        {"IPv6 in brackets", "[::1]:8087", "::1", "8087"},
        {"empty", "", nullptr, nullptr},
        {"port only", ":8086", nullptr, nullptr},
        {"not a port", "serwer:80a", nullptr, nullptr},
        {"port zero", "serwer:0", nullptr, nullptr},
        {"port too high", "serwer:65536", nullptr, nullptr},
        {"blank inside", "serwer firmy", nullptr, nullptr},
        {"scheme", "http://serwer", nullptr, nullptr},
        {"too long for the settings file", "a-very-long-host-name-of-the-firm.example.com", nullptr, nullptr},
    };
    for (const Case& c : cases) {
        // Starting from known values shows whether a refused text left host and port untouched.
        QString host = QStringLiteral("stary"), port = QStringLiteral("8086");
        const QString blad = rozbierzAdresSerwera(QString::fromUtf8(c.text), host, port);
        if (c.host) {
            EXPECT_TRUE(blad.isEmpty()) << c.name << ": " << blad.toStdString();
            EXPECT_EQ(host, QString::fromUtf8(c.host)) << c.name;
            EXPECT_EQ(port, QString::fromUtf8(c.port)) << c.name;
        } else {
            EXPECT_FALSE(blad.isEmpty()) << c.name;
            EXPECT_EQ(host, QStringLiteral("stary")) << c.name << ": a refused text changes nothing";
            EXPECT_EQ(port, QStringLiteral("8086")) << c.name;
        }
    }
}

// An address set for this run overrides the file's SERWER. Its empty port leaves the file's 8087
// in use. The file keeps the old host through a save until przyjmijAdresSerwera accepts the new
// one.
TEST_F(Settings, AddressOfThisRunWinsOverTheFileWhichKeepsItsOwnUntilAccepted) {
    writeFile({FieldDef::string("PORT", 10), FieldDef::string("SERWER", 30)},
              {QStringLiteral("8087"), QStringLiteral("stary.firma.pl")});
    ustawAdresSerwera(QStringLiteral("nowy.firma.pl"), QString()); // no port: the file's
    dm->CzytajParam(user);
    EXPECT_EQ(ParamSerwer, QStringLiteral("nowy.firma.pl"));
    EXPECT_EQ(ParamPort, QStringLiteral("8087"));
    dm->ZapiszParam(ParamPort, ParamSerwer, ParamProtokol, ParamDeviceID, user);
    auto stored = [&] {
        MemTable t = xmlstore::loadFromFile(dm->fileName(), QStringLiteral("t"));
        return t.field(u"SERWER").asString();
    };
    EXPECT_EQ(stored(), QStringLiteral("stary.firma.pl")) << "not stored before a connection succeeded";
    EXPECT_EQ(ParamSerwer, QStringLiteral("nowy.firma.pl")) << "still used";
    przyjmijAdresSerwera();
    dm->ZapiszParam(ParamPort, ParamSerwer, ParamProtokol, ParamDeviceID, user);
    EXPECT_EQ(stored(), QStringLiteral("nowy.firma.pl"));
}

// The map's tiles and the firm's base live in the same file: a file from before them reads as
// none, and either save keeps what the other wrote, also in a fresh run.
TEST_F(Settings, MapSettingsAndConnectionSettingsKeepEachOther) {
    writeFile({FieldDef::string("PORT", 10), FieldDef::string("LOGIN", 50)},
              {QStringLiteral("8087"), QStringLiteral("jan@firma.pl")});
    TUstawieniaMapy none = dm->CzytajUstawieniaMapy();
    EXPECT_TRUE(none.Kafle.isEmpty());
    EXPECT_EQ(none.NGPS, 0);
    EXPECT_EQ(none.EGPS, 0);

    // The tile address is given with surrounding blanks, which must be trimmed when it is read
    // back below.
    dm->ZapiszUstawieniaMapy({QStringLiteral(" https://kafle.firma.pl/{z}/{x}/{y}.png "), 51.759, 19.456});
    dm->CzytajParam(user);
    EXPECT_EQ(ParamPort, QStringLiteral("8087"));
    EXPECT_EQ(user.LOGIN, QStringLiteral("jan@firma.pl"));

    user.LOGIN = QStringLiteral("ewa@firma.pl");
    dm->ZapiszParam(ParamPort, ParamSerwer, ParamProtokol, ParamDeviceID, user);
    // A new TdmTabela reads from the file itself, so what the saves wrote is checked and not
    // anything held in memory by dm.
    auto fresh = std::make_unique<TdmTabela>();
    fresh->setFileName(dm->fileName());
    const TUstawieniaMapy read = fresh->CzytajUstawieniaMapy();
    EXPECT_EQ(read.Kafle, QStringLiteral("https://kafle.firma.pl/{z}/{x}/{y}.png"));
    EXPECT_DOUBLE_EQ(read.NGPS, 51.759);
    EXPECT_DOUBLE_EQ(read.EGPS, 19.456);
    TPolaLUZ again;
    fresh->CzytajParam(again);
    EXPECT_EQ(again.LOGIN, QStringLiteral("ewa@firma.pl"));
}
