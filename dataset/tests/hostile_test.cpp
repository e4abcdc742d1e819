// Every decoder must answer hostile input with an Error, never a crash, a hang or a huge allocation.
#include "dataset/errors.h"
#include "dataset/tests/fixtures.h"
#include "dataset/transport.h"
#include "dataset/xmlstore.h"
#include "dataset/zcodec.h"

#include <QJsonDocument>
#include <gtest/gtest.h>

using namespace vx;
using namespace vx::test;

namespace {
// A two-row snapshot: the first row sets a value of every type, including all 256 byte values in
// the blob, and the second gives only its first value.
QByteArray validBinary() {
    MemTable t = tableOf("t", everyType());
    t.appendRecord({1, 2, QStringLiteral("Kraków"), QStringLiteral("1"), QStringLiteral("uwagi"), allBytes(),
                    1.5, 52.1, QDate(2024, 1, 2), QDateTime(QDate(2024, 1, 2), QTime(3, 4)), true});
    t.appendRecord({2});
    return binary::save(t, binary::Content::Snapshot);
}

// Turns raw bytes into transport text: deflated, then Base64 as Latin-1, so every case passes
// through the Base64 and zlib stages before the binary reader.
QString b64z(const QByteArray& raw) {
    return QString::fromLatin1(zcodec::deflate(raw).toBase64());
}

// Puts the same six-byte prefix the valid storage carries before the given bytes, so a case is
// judged on what follows it.
QByteArray header(std::initializer_list<int> bytes) {
    QByteArray b("VXDS\x01\x00", 6);
    for (int x : bytes)
        b.append(char(x));
    return b;
}
} // namespace

TEST(Hostile, EveryTruncationOfAValidDataSetIsRefused) {
    const QByteArray good = validBinary();
    // The whole input must load first, so that refusing its prefixes means something.
    ASSERT_NO_THROW(binary::load(good, "t"));
    for (qsizetype n = 0; n < good.size(); ++n)
        EXPECT_THROW(binary::load(QByteArrayView(good).first(n), "t"), Error) << "length " << n;
    // Both zlib forms, deflated and stored, are cut at every length before Base64, so a short
    // stream must be refused too, not only a short binary.
    for (const QByteArray& z : {zcodec::deflate(good), zcodec::store(good)})
        for (qsizetype n = 0; n < z.size(); ++n)
            EXPECT_THROW(transport::decodeDataSet(QString::fromLatin1(z.first(n).toBase64()), "t"), Error)
                << n;
}

TEST(Hostile, FlippedBytesAreReadOrRefusedWithTheLibrarysError) {
    const QByteArray good = validBinary();
    int read = 0, refused = 0;
    for (qsizetype i = 0; i < good.size(); ++i) {
        // Three masks per byte: the lowest bit, the highest bit and all bits.
        for (char mask : {char(0x01), char(0x80), char(0xff)}) {
            QByteArray bad = good;
            bad[i] = char(bad[i] ^ mask);
            const std::string where = "byte " + std::to_string(i) + " ^ " + std::to_string(quint8(mask));
            bool wasRead = false;
            try {
                MemTable t = binary::load(bad, "t");
                // Reading every cell decodes each value inside the try, so damage in any cell is
                // either refused here or read like any other value.
                for (int r = 0; r < t.recordCount(); ++r)
                    for (int f = 0; f < t.fieldCount(); ++f)
                        (void)t.record(r).value(f);
                // What was read is a dataset like any other: saved, it loads back the same.
                const QByteArray saved = binary::save(t, binary::Content::Snapshot);
                // Save, load and save again must give the same bytes, so what a damaged input
                // yields is a stable dataset.
                EXPECT_EQ(binary::save(binary::load(saved, "t"), binary::Content::Snapshot), saved) << where;
                wasRead = true;
                ++read;
            } catch (const Error& e) {
                // A refusal must also explain itself, with a non-empty message.
                EXPECT_FALSE(e.message().isEmpty()) << where;
                ++refused;
            } catch (const std::exception& e) {
                ADD_FAILURE() << where << " escaped as " << typeid(e).name() << ": " << e.what();
            } catch (...) {
                ADD_FAILURE() << where << " escaped as something that is no exception";
            }
            // The first five bytes are the magic and version by the message below, so any flip
            // there must be refused.
            if (i < 5) EXPECT_FALSE(wasRead) << where << ": a damaged magic or version was read";
        }
    }
    // Both outcomes occur: a flip inside a text is still a dataset, one in the header is not.
    EXPECT_GT(read, 0);
    EXPECT_GT(refused, 0);
}

TEST(Hostile, MalformedInputsGiveClearErrors) {
    struct Case {
        const char* name;
        QString base64;
        const char* expected; // part of the message
    };
    QByteArray wrongVersion = validBinary();
    // Index 4 is the version byte, going by the case name.
    wrongVersion[4] = 9;
    QByteArray trailing = validBinary() + "x";
    // 300 MiB of zeros deflate to a small text. The 64 MiB cap set below makes it fail on size,
    // and clear() frees the buffer once it is encoded.
    QByteArray bomb(300 * 1024 * 1024, '\0'); // inflates far past the per-dataset cap below
    const QString bombText = b64z(bomb);
    bomb.clear();
    QByteArray zlibTrailing = zcodec::deflate(validBinary()) + "junk";
    const Case cases[] = {
        {"bad base64", QStringLiteral("@@@@"), "Base64"},
        {"non-latin text", QStringLiteral("ŻÓŁW"), "Base64"},
        {"empty", QString(), "brak danych"},
        {"not zlib", QString::fromLatin1(QByteArray("hello world").toBase64()), "zlib"},
        {"zlib with trailing bytes", QString::fromLatin1(zlibTrailing.toBase64()), "zlib"},
        {"wrong magic", b64z("XXXX\x01\x00"), "nagłówka"},
        {"wrong version", b64z(wrongVersion), "wersja"},
        {"trailing bytes", b64z(trailing), "nadmiarowe"},
        {"field count claims billions", b64z(header({0xff, 0xff, 0xff, 0xff, 0x0f})), "liczba pól"},
        {"zero fields", b64z(header({0, 0})), "liczba pól"},
        {"name longer than data", b64z(header({1, 0xff, 0xff, 0x03, 'A'})), "nazwa pola"},
        {"unknown type", b64z(header({1, 1, 'A', 99, 0, 0, 0, 0, 0})), "typ"},
        {"row count claims billions", b64z(header({1, 1, 'A', 1, 0, 0, 0, 0, 0xff, 0xff, 0xff, 0xff, 0x0f})),
         "wierszy"},
        {"string length past the row", b64z(header({1, 1, 'A', 3, 10, 0, 0, 0, 1, 0, 4, 1, 0x7f, 'x', 'y'})),
         "wartość"},
        {"zlib bomb", bombText, "rozmiar"},
    };
    TransportLimits limits;
    limits.maxInflatedBytes = 64 * 1024 * 1024;
    for (const auto& c : cases) {
        try {
            transport::decodeDataSet(c.base64, "mtRejestr", limits);
            ADD_FAILURE() << c.name << ": accepted";
        } catch (const Error& e) {
            EXPECT_TRUE(e.message().contains(QString::fromUtf8(c.expected)))
                << c.name << ": " << e.message().toStdString();
            // Every message must name the dataset, here mtRejestr, except the zlib bomb's.
            EXPECT_TRUE(e.message().contains(QStringLiteral("mtRejestr")) ||
                        QByteArray(c.name) == "zlib bomb")
                << c.name << " names the dataset: " << e.message().toStdString();
        }
    }
}

// One JSON object carries 100 copies of a one-field dataset, and fromJson must refuse that count.
TEST(Hostile, EnvelopeLimitsTheNumberOfDataSets) {
    MemTable t = tableOf("t", {FieldDef::integer("ID")});
    const QString one = transport::encodeDataSet(t, binary::Content::Snapshot);
    QJsonObject many;
    for (int i = 0; i < 100; ++i)
        many.insert(QString::number(i), one);
    EXPECT_THROW(TFDJSONDataSets::fromJson(many), Error);
}

// Cases: empty input, an unclosed element, an unknown version, an unknown type, a row with no
// fields, text in an integer, two names differing only in case, and nested entity expansion.
TEST(Hostile, MalformedXmlIsRefused) {
    const char* cases[] = {
        "",
        "<DataSet>",
        "<DataSet version=\"7\"><Fields><Field name=\"A\" type=\"string\"/></Fields></DataSet>",
        "<DataSet><Fields><Field name=\"A\" type=\"nieznany\"/></Fields></DataSet>",
        "<DataSet><Fields/><Rows><Row/></Rows></DataSet>",
        "<DataSet><Fields><Field name=\"A\" type=\"integer\"/></Fields><Rows><Row><Value "
        "field=\"A\">x1</Value></Row></Rows></DataSet>",
        "<DataSet><Fields><Field name=\"A\" type=\"string\"/><Field name=\"a\" "
        "type=\"string\"/></Fields></DataSet>",
        "<!DOCTYPE x [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b "
        "\"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\">]><DataSet>&b;</DataSet>",
    };
    for (const char* xml : cases)
        EXPECT_THROW(xmlstore::fromXml(QByteArray(xml), "fdMTTemp"), Error) << xml;
}
