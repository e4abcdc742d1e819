/*
 * Checks that tables survive each storage path unchanged: the binary format, single cells, JSON
 * bundles of compressed text, zlib streams, streamed row writing, change sets and XML files.
 * edgeRows supplies rows at the edges of every type, and expectSameRows compares the null flag and
 * value of every cell after a round trip. Several tests pin the transport text exactly: whatever
 * the writer does internally, its output must equal the whole binary storage deflated at once and
 * Base64-encoded. The change-set test checks that only changed rows travel, each with its kind,
 * its new data and its original values.
 */
#include "dataset/base64.h"
#include "dataset/errors.h"
#include "dataset/tests/fixtures.h"
#include "dataset/transport.h"
#include "dataset/xmlstore.h"
#include "dataset/zcodec.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <zlib.h>

using namespace vx;
using namespace vx::test;

namespace {
// Rows that probe every type at its edges: NULLs, empty texts, Polish text, all byte values,
// day zero and far years, decimals at their scale.
MemTable edgeRows(bool cached = false) {
    // Four rows: zeros and empty values on day zero, extremes with Polish text and every byte
    // value, NULL texts and bytes with far dates including 1600-02-29, and a row of NULLs only.
    MemTable t = tableOf("mtWszystko", everyType(), cached);
    t.appendRecord({1, 0, QString(""), QString("0"), QString(""), QByteArray(""), 0.0, 0.0,
                    QDate(1899, 12, 30), QDateTime(QDate(1899, 12, 30), QTime(0, 0)), false});
    t.appendRecord({2, -32768, QStringLiteral("Zażółć gęślą jaźń ŹŻĆ"), QStringLiteral("1"),
                    QStringLiteral("linia 1\r\nlinia 2\t\x01 koniec  "), allBytes(), 1.2, -123456789.123456,
                    QDate(9999, 12, 31), QDateTime(QDate(2024, 3, 5), QTime(14, 7, 9, 123)), true});
    t.appendRecord({3, 32767, QVariant(), QVariant(), QVariant(), QVariant(), -1e-300, 0.000001,
                    QDate(1, 1, 1), QDateTime(QDate(1600, 2, 29), QTime(23, 59, 59)), QVariant()});
    t.appendRecord({QVariant(), QVariant(), QVariant(), QVariant(), QVariant(), QVariant(), QVariant(),
                    QVariant(), QVariant(), QVariant(), QVariant()});
    return t;
}

// The counts are compared with ASSERT first so the loops never index past the shorter table. Then
// every cell is checked for both its null flag and its value, and a failure names the row and
// field.
void expectSameRows(MemTable& a, MemTable& b) {
    ASSERT_EQ(a.recordCount(), b.recordCount());
    ASSERT_EQ(a.fieldCount(), b.fieldCount());
    for (int r = 0; r < a.recordCount(); ++r) {
        const RecordView x = a.record(r), y = b.record(r);
        for (int f = 0; f < a.fieldCount(); ++f) {
            EXPECT_EQ(x.isNull(f), y.isNull(f))
                << "row " << r << " field " << a.fieldDefs()[f].name.toStdString();
            EXPECT_EQ(x.value(f), y.value(f))
                << "row " << r << " field " << a.fieldDefs()[f].name.toStdString();
        }
    }
}
} // namespace

TEST(Storage, BinaryRoundTripKeepsEveryTypeAndTheFieldFlags) {
    MemTable t = edgeRows();
    MemTable back = binary::load(binary::save(t, binary::Content::Snapshot), "kopia");
    expectSameRows(t, back);
    // Besides values, the binary form keeps the field flags: key and required on field 0,
    // precision and scale on the decimal at index 7, and the size of the string at index 2.
    EXPECT_TRUE(back.fieldDefs()[0].key && back.fieldDefs()[0].required);
    EXPECT_EQ(back.fieldDefs()[7].precision, 18);
    EXPECT_EQ(back.fieldDefs()[7].scale, 6);
    EXPECT_EQ(back.fieldDefs()[2].size, 50);
    // Row 1 is the one holding every byte value and the negative 18-digit decimal.
    back.setRecNo(1);
    EXPECT_EQ(back.field(u"DANE").asBytes(), allBytes());
    EXPECT_EQ(back.field(u"NGPS").asString(), QStringLiteral("-123456789.123456"));
}

TEST(Storage, CellsHoldTheirValueExactlyOrRefuseIt) {
    const FieldDef gps = FieldDef::decimal("NGPS", 18, 6), qty = FieldDef::decimal("ILOSC", 18, 3);
    struct Case {
        const char* name;
        FieldDef def;
        QVariant value;
        const char* text; // as read back; nullptr: refused with a ConvertError
    };
    // Cases at scale 3: 1.0005 rounds to 1.001 and -2.0005 to -2.001, away from zero. Leading
    // zeros don't count toward precision. A comma is taken as the separator. At precision 18 with
    // scale 6, 13 integer digits are one too many, whether given as text or as the double 1e12.
    const Case cases[] = {
        {"decimal of 18 digits", gps, QStringLiteral("123456789012.345678"), "123456789012.345678"},
        {"negative decimal of 18 digits", gps, QStringLiteral("-999999999999.999999"),
         "-999999999999.999999"},
        {"half rounds away from zero", qty, QStringLiteral("1.0005"), "1.001"},
        {"negative half rounds away from zero", qty, QStringLiteral("-2.0005"), "-2.001"},
        {"leading zeros are not digits", qty, QStringLiteral("0000000000000000000001.5"), "1.5"},
        {"comma as the separator", qty, QStringLiteral("2,5"), "2.5"},
        {"decimal from a double", qty, 12.25, "12.25"},
        {"decimal one integer digit too long", gps, QStringLiteral("1234567890123"), nullptr},
        {"decimal double too large", gps, 1e12, nullptr},
        {"integer at its edge", FieldDef::integer("ID"), qint64(INT32_MAX), "2147483647"},
        {"integer past its edge", FieldDef::integer("ID"), qint64(INT32_MAX) + 1, nullptr},
        {"integer text past its edge", FieldDef::integer("ID"), QStringLiteral("-2147483649"), nullptr},
        {"small integer past its edge", FieldDef::smallInt("TZ"), 32768, nullptr},
        {"float that is not finite", FieldDef::floating("F"), qInf(), nullptr},
    };
    for (const Case& c : cases) {
        Structure s;
        s.fields = {c.def};
        // The one-field Structure is rebuilt after its field list is set and before RecordView
        // reads the cell through it.
        s.rebuild();
        QByteArray data;
        // A null expected text means the value must be refused with ConvertError, and nothing is
        // read back.
        if (!c.text) {
            EXPECT_THROW(cell::append(data, c.def, c.value), ConvertError) << c.name;
            continue;
        }
        cell::append(data, c.def, c.value);
        EXPECT_EQ(RecordView(&s, data).asString(c.def.name), QString::fromLatin1(c.text)) << c.name;
    }
}

TEST(Storage, BundleRoundTripThroughJsonText) {
    MemTable t = edgeRows();
    TFDJSONDataSets bundle;
    bundle.addSnapshot("mtWszystko", t);
    // The writer's zlib level is its own business: every level reads back the same rows.
    for (int level : {-1, 1, 9}) {
        const QByteArray json = QJsonDocument(bundle.toJson(level)).toJson(QJsonDocument::Compact);
        QJsonObject obj = QJsonDocument::fromJson(json).object();
        // fromJson skips a member whose value is not a string, so the bundle still holds exactly
        // one dataset.
        obj.insert(QStringLiteral("meta"), 5); // not a string: skipped
        TFDJSONDataSets back = TFDJSONDataSets::fromJson(obj);
        ASSERT_EQ(back.count(), 1);
        expectSameRows(t, back.table(0));
    }
}

// Small datasets travel in stored blocks, larger ones deflated; zlib itself must read both, and the
// stored writer splits at its 64 KiB block limit.
TEST(Storage, StoredAndDeflatedStreamsInflateToTheSameBytes) {
    // A deterministic, non-constant byte pattern, so the streams carry more than repeated bytes.
    QByteArray big(200000, Qt::Uninitialized);
    for (qsizetype i = 0; i < big.size(); ++i)
        big[i] = char((i * 7919) >> 3);
    // The lengths include 0, 1 and values on both sides of 65535, the largest payload a single
    // deflate stored block can hold, so the writer has to split the data at that point.
    for (qsizetype n : {0, 1, 1023, 65535, 65536, 65537, 200000}) {
        const QByteArrayView data = QByteArrayView(big).first(n);
        EXPECT_EQ(zcodec::inflate(zcodec::store(data), 1 << 20), data) << n << " bytes";
        // Sixteen spare bytes would leave room for output beyond the expected size, and len
        // reports how much uncompress actually wrote.
        QByteArray inflated(n + 16, Qt::Uninitialized);
        uLongf len = uLongf(inflated.size());
        const QByteArray stored = zcodec::store(data);
        // Decoding with zlib's own uncompress shows the stored stream is standard zlib, not
        // something only zcodec can read.
        ASSERT_EQ(::uncompress(reinterpret_cast<Bytef*>(inflated.data()), &len,
                               reinterpret_cast<const Bytef*>(stored.constData()), uLong(stored.size())),
                  Z_OK)
            << n << " bytes";
        EXPECT_EQ(QByteArrayView(inflated).first(qsizetype(len)), data) << n << " bytes";
    }
    MemTable one = tableOf("mtJeden", everyType());
    one.appendRecord({1, 2, QStringLiteral("Kraków")});
    MemTable many = edgeRows();
    for (int i = 0; i < 40; ++i)
        many.appendRecord({100 + i, i, QStringLiteral("wiersz %1").arg(i)});
    for (MemTable* t : {&one, &many}) {
        const QByteArray raw = binary::save(*t, binary::Content::Snapshot);
        const QString wire = transport::encodeDataSet(*t, binary::Content::Snapshot, 1);
        // A table whose binary form is below kStoredBelowBytes travels in stored blocks. The
        // one-row table must fall below it and the 44-row one above.
        const bool stored = raw.size() < transport::kStoredBelowBytes;
        EXPECT_EQ(stored, t == &one);
        // A stored stream carries the bytes as they are, so it is longer than the binary storage.
        EXPECT_EQ(stored, base64::decode(wire)->size() > raw.size());
        MemTable back = transport::decodeDataSet(wire, t->name());
        expectSameRows(*t, back);
    }
}

// A long dataset is deflated as it is written, a piece at a time: the bytes must be those of its
// whole binary storage deflated at once (what every client reads), for a snapshot and for a change
// set of inserted, modified and deleted rows, at the fastest and at the default level.
TEST(Storage, LongDatasetsDeflatedAsWrittenMatchTheirWholeStorageDeflated) {
    // Builds 6004 rows, commits them, then edits three, deletes one and appends 3000, so the
    // change log holds every kind of row.
    MemTable t = edgeRows(true);
    for (int i = 0; i < 6000; ++i)
        t.appendRecord({100 + i, i % 300, QStringLiteral("wiersz %1 Łódź").arg(i * 7919 % 10007),
                        QString("0"), QString(i % 13 == 0 ? 300 : 0, u'x'), QVariant(), i * 0.5, i / 1000.0,
                        QDate(2024, 1, 1).addDays(i % 400), QVariant(), i % 2 == 0});
    t.commitUpdates();
    for (int row : {5, 700, 3000}) {
        t.setRecNo(row);
        t.edit();
        t.field(u"NAZWA").setAsString(QStringLiteral("zmieniony %1").arg(row));
        t.post();
    }
    t.setRecNo(10);
    t.deleteRecord();
    for (int i = 0; i < 3000; ++i) {
        t.append();
        t.field(u"ID").setAsInteger(20000 + i);
        t.field(u"UWAGI").setAsString(QString(i % 50, u'ż'));
        t.post();
    }
    for (auto content : {binary::Content::Snapshot, binary::Content::ChangeLog}) {
        const QByteArray raw = binary::save(t, content);
        // More than two 64 KiB pieces, so the writer deflates across several piece boundaries.
        ASSERT_GT(raw.size(), 2 * 64 * 1024) << "spans several pieces";
        for (int level : {1, -1}) {
            const QString wire = transport::encodeDataSet(t, content, level);
            // The exact text must match, not just the decoded rows, for both content kinds and
            // both levels.
            EXPECT_EQ(wire, base64::encode(zcodec::deflate(raw, level)))
                << "content " << int(content) << ", level " << level;
            // 1 << 26 is a 64 MiB cap, far above this data.
            EXPECT_EQ(zcodec::inflate(*base64::decode(wire), 1 << 26), raw);
        }
    }
}

// A list written row by row from pieces of other records, with no table of its own, must be the
// very string the same rows make in a table: below the stored size, around it, and over several
// pieces with records longer than a length byte holds and one longer than a piece. A calculated
// field is neither described nor stored in either.
TEST(Storage, RowsWrittenFromPiecesEncodeAsTheirTable) {
    // OPIS goes in at index 2, between stored fields, so the writer has to skip it by its kind,
    // not by its position. rows() passes a null QVariant in that slot.
    FieldDefs defs = everyType();
    defs.insert(
        2, FieldDef::calculated("OPIS", FieldType::String, [](const RecordView&) { return QVariant(); }));
    // Every 13th row, starting with row 0, gets a memo of memo copies of 'ż'. The cases use this
    // to make long records or one record larger than a piece.
    const auto rows = [&](int count, int memo) {
        MemTable t = tableOf(QStringLiteral("PRZEGLADY"), defs);
        for (int i = 0; i < count; ++i)
            t.appendRecord({i, i % 300, QVariant(), QStringLiteral("wiersz %1 Łódź").arg(i * 7919 % 10007),
                            QString("1"), QString(i % 13 == 0 ? memo : 0, u'ż'), QVariant(), i * 0.5,
                            i / 1000.0, QDate(2024, 1, 1).addDays(i % 400), QVariant(), i % 2 == 0});
        return t;
    };
    const struct {
        const char* name;
        MemTable table;
    } cases[] = {
        {"no rows", rows(0, 0)},
        {"one row, stored", rows(1, 0)},
        {"records just over the stored size", rows(12, 0)},
        {"many pieces, long records", rows(5000, 120)},
        {"a record longer than a piece", rows(30, 40000)},
    };
    for (const auto& c : cases) {
        const auto& records = c.table.rawRows();
        // recordBytes gives the total size of the snapshot records, which encodeRows takes along
        // with the row count.
        const qsizetype bytes = binary::recordBytes(c.table, binary::Content::Snapshot);
        for (int level : {1, -1}) {
            const QString wire =
                transport::encodeRows(defs, records.size(), bytes, level, [&](binary::SnapshotWriter& w) {
                    for (const auto& slot : records) {
                        // Cut anywhere, even into empty pieces: the record is their bytes in order.
                        const QByteArrayView r(slot.data);
                        // Each record goes in as three pieces: the first third, an empty view,
                        // then the rest. For an empty record all three pieces are empty.
                        const qsizetype cut = slot.data.size() / 3;
                        w.add({r.first(cut), QByteArrayView(), r.sliced(cut)});
                    }
                });
            EXPECT_EQ(wire, transport::encodeDataSet(c.table, binary::Content::Snapshot, level))
                << c.name << ", level " << level;
        }
    }
    // The rows announced are the rows written: a list one row short or long is a fault, not a
    // dataset a client would read with a row missing or in excess.
    for (int extra : {-1, 1}) {
        const MemTable t = rows(3, 0);
        // Announcing 2 or 4 rows and then writing 3 must throw AssertionError, not produce text.
        EXPECT_THROW(transport::encodeRows(defs, quint64(3 + extra), 0, 1,
                                           [&](binary::SnapshotWriter& w) {
                                               for (const auto& slot : t.rawRows())
                                                   w.add({slot.data});
                                           }),
                     AssertionError)
            << extra;
    }
}

TEST(Storage, ChangeSetCarriesKindsNewValuesAndOriginals) {
    MemTable t = edgeRows(true);
    // The commit empties the log, so only the three changes below remain: row 1 edited, row 0
    // deleted and ID 10 appended.
    t.commitUpdates();
    t.setRecNo(1);
    t.edit();
    t.field(u"NAZWA").setAsString("zmieniona");
    t.post();
    t.setRecNo(0);
    t.deleteRecord();
    t.append();
    t.field(u"ID").setAsInteger(10);
    t.post();

    TFDJSONDeltas deltas = deltasOf(t);
    const QJsonObject wire = deltas.toJson();
    TFDJSONDeltas back = TFDJSONDeltas::fromJson(wire);
    ASSERT_EQ(back.count(), 1);
    const MemTable& log = back.table(0);
    ASSERT_EQ(log.rawRows().size(), 3u) << "unchanged rows are not sent";
    // byKind is keyed by row state, and its size of 3 shows that each kind occurs exactly once.
    std::map<RowState, const MemTable::Slot*> byKind;
    for (const auto& s : log.rawRows())
        byKind[s.state] = &s;
    ASSERT_EQ(byKind.size(), 3u);
    EXPECT_EQ(log.view(byKind[RowState::Modified]->data).asString(u"NAZWA"), QStringLiteral("zmieniona"));
    EXPECT_EQ(log.view(byKind[RowState::Modified]->original).asString(u"NAZWA"),
              QStringLiteral("Zażółć gęślą jaźń ŹŻĆ"));
    // The delete keeps only the original values, here the first edgeRows row with ID 1.
    EXPECT_EQ(log.view(byKind[RowState::Deleted]->original).asInteger(u"ID"), 1);
    EXPECT_EQ(log.view(byKind[RowState::Inserted]->data).asInteger(u"ID"), 10);
}

TEST(Storage, XmlRoundTripIsReadableAndExact) {
    MemTable t = edgeRows();
    const QByteArray xml = xmlstore::toXml(t);
    // The Polish text appears in the XML as plain characters, and the loaded table takes its
    // fields from the data, so hasFixedFields is false.
    EXPECT_TRUE(xml.contains("Zażółć gęślą jaźń")) << "a person can read the text";
    MemTable back = xmlstore::fromXml(xml, "fdMTTemp");
    expectSameRows(t, back);
    EXPECT_FALSE(back.hasFixedFields());
}

TEST(Storage, XmlFileIsReplacedWholeAndReadableByItsOwnerOnly) {
    QTemporaryDir dir;
    const QString path = dir.filePath("Rorara4.xml");
    MemTable t = tableOf("fdMT", {FieldDef::string("PORT", 10), FieldDef::string("HASLO", 30)});
    t.appendRecord({QStringLiteral("8086"), QStringLiteral("tajne")});
    xmlstore::saveToFile(t, path);
    t.edit();
    t.field(u"PORT").setAsString("8087");
    t.post();
    xmlstore::saveToFile(t, path);
    // The second save replaces the first. The file must not be readable by group or others, nor
    // writable by others, and no other file may remain in the directory.
    EXPECT_EQ(QFile::permissions(path) & (QFile::ReadGroup | QFile::ReadOther | QFile::WriteOther), 0);
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{"Rorara4.xml"})
        << "no temporary file left";
    MemTable back = xmlstore::loadFromFile(path, "fdMTTemp");
    EXPECT_EQ(back.field(u"PORT").asString(), QStringLiteral("8087"));
    // Loading a file that does not exist throws Error.
    EXPECT_THROW(xmlstore::loadFromFile(dir.filePath("brak.xml"), "x"), Error);
}

TEST(Storage, XmlWithUnknownValuesAndMissingFieldsStillLoads) {
    const QByteArray xml = R"(<?xml version="1.0"?>
<DataSet name="fdMT" version="1" writer="starszy">
  <Fields><Field name="PORT" type="string" size="10"/><Field name="SERWER" type="string" size="30"/></Fields>
  <Rows><Row><Value field="PORT">8087</Value><Value field="NIEZNANE">x</Value><Inne/></Row></Rows>
</DataSet>)";
    // The loader ignores a value whose field is not declared and an unknown element in a row, and
    // leaves the declared SERWER NULL.
    MemTable t = xmlstore::fromXml(xml, "fdMTTemp");
    EXPECT_EQ(t.recordCount(), 1);
    EXPECT_EQ(t.field(u"PORT").asString(), QStringLiteral("8087"));
    EXPECT_TRUE(t.field(u"SERWER").isNull());
}
