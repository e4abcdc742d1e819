// A shared read against writers: whatever way a thread holding one writes, the write runs outside
// its snapshot, so it neither fails on a snapshot another connection has moved past nor loses that
// connection's change.
#include "appserver/store/database.h"
#include "appserver/store/records.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <functional>

using namespace vx;
using namespace vx::store;

namespace {

qint64 counter(Database& db) {
    Prepared p(db, QStringLiteral("SELECT n FROM c WHERE id = 1"), {});
    return p.next() ? p.integer(0) : -1;
}

TEST(SharedRead, WritesAfterItBuildOnAnotherConnectionsCommit) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const DbUrl url{Engine::Sqlite, dir.filePath(QStringLiteral("t.sqlite"))};
    Database db(url);
    Database other(url); // a connection of its own
    exec(db, QStringLiteral("CREATE TABLE c (id INTEGER PRIMARY KEY, n INTEGER NOT NULL)"));
    exec(db, QStringLiteral("INSERT INTO c VALUES (1, 0)"));
    const QString add = QStringLiteral("UPDATE c SET n = n + 1 WHERE id = 1");
    const struct {
        const char* name;
        std::function<void()> write;
    } cases[] = {
        {"kept statement", [&] { Prepared(db, add, {}); }},
        {"QtSql statement", [&] { exec(db, add); }},
        {"transaction", [&] { db.transaction([&] { exec(db, add); }); }},
    };
    for (const auto& c : cases) {
        qint64 seen = 0;
        {
            SharedRead read(db);
            seen = counter(db);
            exec(other, QStringLiteral("UPDATE c SET n = n + 100 WHERE id = 1"));
            EXPECT_EQ(counter(db), seen) << c.name << ": the reads of one shared read see one snapshot";
            EXPECT_NO_THROW(c.write()) << c.name;
        }
        EXPECT_EQ(counter(db), seen + 101) << c.name;
    }
}

// A kept statement is one per text and thread: a statement run while another of the same text is
// still being read is a statement of its own, and both go on being reused afterwards.
TEST(Prepared, SameTextInsideItselfAndAgainAfterwards) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    Database db(DbUrl{Engine::Sqlite, dir.filePath(QStringLiteral("t.sqlite"))});
    exec(db, QStringLiteral("CREATE TABLE t (id INTEGER PRIMARY KEY, v TEXT NOT NULL)"));
    exec(db, QStringLiteral("INSERT INTO t VALUES (1, 'a'), (2, 'b'), (3, 'c')"));
    const QString byId = QStringLiteral("SELECT v FROM t WHERE id >= ? ORDER BY id");
    const auto all = [&](int from) {
        QStringList out;
        for (Prepared p(db, byId, {from}); p.next();)
            out << p.value(0).toString();
        return out;
    };
    for (int round = 0; round < 3; ++round) {
        QStringList outer, inner;
        {
            Prepared p(db, byId, {1});
            ASSERT_TRUE(p.next());
            outer << p.value(0).toString();
            inner = all(2); // the same text while the outer one is half read
            while (p.next())
                outer << p.value(0).toString();
        }
        EXPECT_EQ(outer, QStringList({"a", "b", "c"})) << "round " << round;
        EXPECT_EQ(inner, QStringList({"b", "c"})) << "round " << round;
        EXPECT_EQ(all(3), QStringList({"c"})) << "round " << round;
    }
}

} // namespace

// Dates kept as ISO texts read into date cells as the days they name: the first and last day a
// date holds, leap days of the four-, hundred- and four-hundred-year rules, the days around the
// cells' day zero, and a date followed by a time; a text naming no day is refused.
TEST(SelectRecords, DateTextsReadAsTheDaysTheyName) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    Database db(DbUrl{Engine::Sqlite, dir.filePath(QStringLiteral("t.sqlite"))});
    exec(db, QStringLiteral("CREATE TABLE d (t TEXT)"));
    const FieldDefs defs{FieldDef::date(QStringLiteral("D"))};
    const struct {
        const char* text;
        QDate day;
    } cases[] = {
        {"0001-01-01", QDate(1, 1, 1)},      {"9999-12-31", QDate(9999, 12, 31)},
        {"1899-12-30", QDate(1899, 12, 30)}, {"1899-12-29", QDate(1899, 12, 29)},
        {"1900-03-01", QDate(1900, 3, 1)},   {"2000-02-29", QDate(2000, 2, 29)},
        {"2024-02-29", QDate(2024, 2, 29)},  {"2023-03-01", QDate(2023, 3, 1)},
        {"2026-12-31", QDate(2026, 12, 31)}, {"2026-01-01 13:45:00", QDate(2026, 1, 1)},
    };
    for (const auto& c : cases) {
        const std::vector<MemTable::Slot> rows =
            selectRecords(db, QStringLiteral("SELECT ?"), {QString::fromLatin1(c.text)}, defs);
        ASSERT_EQ(rows.size(), 1u) << c.text;
        EXPECT_EQ(cell::read(rows[0].data.constData(), defs[0]).toDate(), c.day) << c.text;
    }
    for (const char* bad :
         {"1900-02-29", "2023-02-29", "0000-06-01", "2024-13-01", "2024-04-31", "2024-00-10"})
        EXPECT_ANY_THROW(selectRecords(db, QStringLiteral("SELECT ?"), {QString::fromLatin1(bad)}, defs))
            << bad;
}

// Rows packed one after another are the rows packed one by one, each found where it was written:
// NULLs, a text longer than a length byte holds, an empty text, and a query with no rows.
TEST(SelectRecords, PackedRowsAreTheRowsOneByOne) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    Database db(DbUrl{Engine::Sqlite, dir.filePath(QStringLiteral("t.sqlite"))});
    exec(db, QStringLiteral("CREATE TABLE r (id INTEGER, t TEXT, d TEXT)"));
    exec(db,
         QStringLiteral("INSERT INTO r VALUES (1, 'Łódź', '2024-02-29'), (2, NULL, NULL), (3, ?, "
                        "'1899-12-30'), (4, '', '9999-12-31')"),
         {QString(300, u'ż')});
    const FieldDefs defs{FieldDef::integer(QStringLiteral("ID")), FieldDef::memo(QStringLiteral("T")),
                         FieldDef::date(QStringLiteral("D"))};
    for (const char* where : {"", " WHERE id > 9"}) {
        const QString sql = QStringLiteral("SELECT id, t, d FROM r%1 ORDER BY id").arg(QLatin1String(where));
        const std::vector<MemTable::Slot> one = selectRecords(db, sql, {}, defs);
        const PackedRows packed = selectPacked(db, sql, {}, defs);
        ASSERT_EQ(packed.size(), one.size()) << where;
        EXPECT_EQ(packed.bytes.size(), packed.size() ? packed.ends.back() : 0) << where;
        for (size_t i = 0; i < one.size(); ++i)
            EXPECT_EQ(packed.row(i), one[i].data) << where << " row " << i;
    }
}
