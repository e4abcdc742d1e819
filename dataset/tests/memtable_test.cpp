/*
 * Exercises MemTable as an editable in-memory table: typed field access, the cached-update log of
 * inserted, modified and deleted rows, filtering, bookmarks, observers, and loading rows from
 * TFDJSONDataSets through updateDataSet and deltasOf. Most tests start from numbers(), which
 * appends rows, commits them and moves to the first row, so changeCount starts at zero and each
 * later edit, append or delete shows up in the log. idsOf reads the visible rows by walking
 * first() and next(), so it leaves the cursor at eof. Tests that need a current row after idsOf
 * call locate or first again.
 */
#include "dataset/errors.h"
#include "dataset/tests/fixtures.h"
#include "dataset/transport.h"

#include <gtest/gtest.h>

using namespace vx;
using namespace vx::test;

namespace {
// Builds mtLista with key field ID and NAZWA, naming each row "n" plus its id, so id 2 gets "n2".
// cached defaults to true so that later changes are logged. The commit empties the log before any
// test step runs.
MemTable numbers(std::initializer_list<int> ids, bool cached = true) {
    MemTable t =
        tableOf("mtLista", {FieldDef::integer("ID", true, true), FieldDef::string("NAZWA", 20)}, cached);
    for (int id : ids)
        t.appendRecord({id, QStringLiteral("n%1").arg(id)});
    t.commitUpdates();
    t.first();
    return t;
}

// Moves the cursor and leaves it at eof, so a caller that needs a current row must position it
// again.
QList<int> idsOf(MemTable& t) {
    QList<int> r;
    for (t.first(); !t.eof(); t.next())
        r << t.field(u"ID").asInteger();
    return r;
}
} // namespace

TEST(MemTable, NullIsDistinctFromEmptyText) {
    MemTable t = tableOf("t", everyType());
    t.append();
    // QString("") is an empty but non-null text, so NAZWA holds a value, while UWAGI, never set,
    // stays NULL.
    t.field(u"NAZWA").setAsString(QString(""));
    t.post();
    EXPECT_FALSE(t.field(u"NAZWA").isNull());
    EXPECT_TRUE(t.field(u"UWAGI").isNull());
    EXPECT_EQ(t.field(u"UWAGI").asString(), QString());
    // A NULL integer reads as 0, so isNull is the only way to tell NULL from a stored zero.
    EXPECT_EQ(t.field(u"ID").asInteger(), 0); // NULL reads as zero
    t.edit();
    // clear() sets the field back to NULL inside an edit, so after the post NAZWA reads as NULL
    // again.
    t.field(u"NAZWA").clear();
    t.post();
    EXPECT_TRUE(t.field(u"NAZWA").isNull());
}

TEST(MemTable, TypedAccessorsConvertTextNumbersDatesAndBooleans) {
    MemTable t = tableOf("t", everyType());
    t.append();
    t.field(u"ID").setAsString("42");
    t.field(u"AKT").setAsString("1");
    t.field(u"NGPS").setAsFloat(52.2297005);
    // The number is a day count from 1899-12-30, the day zero the storage tests use: 2024-01-01 is
    // day 45292, so 45356 is 64 days later, 2024-03-05.
    t.field(u"DATAMTZ").setAsDateTime(45356.0);
    t.field(u"FLAGA").setAsString("TRUE");
    t.field(u"STAT").setAsString(""); // an empty text clears a number
    t.post();
    EXPECT_EQ(t.field(u"ID").asInteger(), 42);
    EXPECT_EQ(t.field(u"AKT").asInteger(), 1);
    // The decimal has scale 6, so 52.2297005 is rounded at its seventh decimal and reads back as
    // 52.229701.
    EXPECT_EQ(t.field(u"NGPS").asString(), QStringLiteral("52.229701"));
    EXPECT_DOUBLE_EQ(t.field(u"NGPS").asFloat(), 52.229701);
    EXPECT_EQ(t.field(u"DATAMTZ").value().toDate(), QDate(2024, 3, 5));
    EXPECT_TRUE(t.field(u"FLAGA").asBoolean());
    EXPECT_TRUE(t.field(u"STAT").isNull());

    t.edit();
    // "12x" is not a whole number, 40000 is beyond the small integer's upper bound of 32767, and
    // 1e13 needs 14 integer digits where precision 18 with scale 6 leaves 12.
    EXPECT_THROW(t.field(u"ID").setAsString("12x"), ConvertError);
    EXPECT_THROW(t.field(u"STAT").setAsInteger(40000), ConvertError);
    EXPECT_THROW(t.field(u"NGPS").setAsFloat(1e13), ConvertError); // beyond precision 18, scale 6
    EXPECT_EQ(t.field(u"ID").asInteger(), 42) << "a refused value changes nothing";
    // A one-character fixed string accepts "x", and the error comes only when it is read as an
    // integer.
    t.field(u"AKT").setAsString("x");
    EXPECT_THROW(t.field(u"AKT").asInteger(), ConvertError);
    t.cancel();
    // After cancel() the table is back in browse, where every setter throws.
    EXPECT_THROW(t.field(u"ID").setAsInteger(1), Error) << "setting needs the edit state";
    EXPECT_THROW(t.field(u"NIEMA"), Error);
}

// The insert is edited once and then deleted before any commit, so its log entry goes away instead
// of becoming a delete: changeCount drops from 1 to 0 and recordCount returns to the 2 committed
// rows.
TEST(MemTable, AppendEditDeleteOfOneNewRowLeavesNoChange) {
    MemTable t = numbers({1, 2});
    t.append();
    t.field(u"ID").setAsInteger(3);
    t.post();
    t.edit();
    t.field(u"NAZWA").setAsString("trzy");
    t.post();
    ASSERT_EQ(t.changeCount(), 1);
    EXPECT_EQ(t.rawRows().back().state, RowState::Inserted) << "an edited insert is still an insert";
    t.deleteRecord();
    EXPECT_EQ(t.changeCount(), 0);
    EXPECT_EQ(t.recordCount(), 2);
}

TEST(MemTable, EditOfLoadedRowKeepsOriginalValuesAndCancelRestoresThem) {
    MemTable t = numbers({1, 2, 3});
    t.locate(u"ID", 2);
    t.edit();
    t.field(u"NAZWA").setAsString("dwa");
    t.post();
    t.edit();
    t.field(u"NAZWA").setAsString("DWA");
    t.post();
    // rawRows keeps the rows in the order they were appended, so index 1 is the row with ID 2.
    const auto& slot = t.rawRows()[1];
    ASSERT_EQ(slot.state, RowState::Modified);
    // The original is taken at the first edit and kept through the second, so it still holds the
    // committed "n2", not the "dwa" of the first post.
    EXPECT_EQ(t.view(slot.original).asString(u"NAZWA"), QStringLiteral("n2"));
    t.first();
    t.deleteRecord();
    // Two edits of one row count as a single change, and the delete of row 1 adds the second.
    EXPECT_EQ(t.changeCount(), 2);
    // Cancelling brings back the deleted row in its old place and the original NAZWA of the edited
    // one, and leaves nothing pending.
    t.cancelUpdates();
    EXPECT_EQ(idsOf(t), (QList<int>{1, 2, 3}));
    t.locate(u"ID", 2);
    EXPECT_EQ(t.field(u"NAZWA").asString(), QStringLiteral("n2"));
    EXPECT_FALSE(t.updatesPending());
}

TEST(MemTable, CommitClearsTheLogAndDropsDeletedRows) {
    MemTable t = numbers({1, 2, 3});
    t.locate(u"ID", 1);
    t.deleteRecord();
    // Deleting the current row makes the row after it current, here ID 2.
    EXPECT_EQ(t.field(u"ID").asInteger(), 2) << "the next row becomes current";
    t.edit();
    t.field(u"NAZWA").setAsString("x");
    t.post();
    t.commitUpdates();
    EXPECT_EQ(t.changeCount(), 0);
    // The commit removes the deleted row from rawRows, leaving 2 of the 3.
    EXPECT_EQ(t.rawRows().size(), 2u);
    EXPECT_EQ(t.field(u"ID").asInteger(), 2) << "the current row survives the commit";
    // Once committed, nothing is left to undo, so cancelUpdates keeps IDs 2 and 3.
    t.cancelUpdates();
    EXPECT_EQ(idsOf(t), (QList<int>{2, 3}));
}

// With cached updates off, appends and deletes change the rows directly and log nothing. The
// appended ID 5 goes to the end, after the surviving 2.
TEST(MemTable, WithoutCachedUpdatesNothingIsLogged) {
    MemTable t = numbers({1, 2}, false);
    t.append();
    t.field(u"ID").setAsInteger(5);
    t.post();
    t.first();
    t.deleteRecord();
    EXPECT_EQ(t.changeCount(), 0);
    EXPECT_EQ(idsOf(t), (QList<int>{2, 5}));
}

TEST(MemTable, FilterGovernsCountNavigationAndBookmarks) {
    MemTable t = numbers({1, 2, 3, 4, 5, 6});
    t.locate(u"ID", 3);
    const Bookmark three = t.bookmark();
    t.locate(u"ID", 4);
    const Bookmark four = t.bookmark();
    t.setFilter([](const RecordView& r) { return r.asInteger(u"ID") % 2 == 0; });
    // setFilter only installs the predicate, and it takes effect once setFiltered(true) is called.
    EXPECT_EQ(t.recordCount(), 6) << "the filter waits for its flag";
    t.setFiltered(true);
    EXPECT_EQ(t.recordCount(), 3);
    EXPECT_EQ(idsOf(t), (QList<int>{2, 4, 6}));
    // A bookmark to a row the filter hides is invalid and gotoBookmark throws. ID 4 is at position
    // 1 among the visible 2, 4 and 6, counting from zero.
    EXPECT_FALSE(t.bookmarkValid(three));
    EXPECT_THROW(t.gotoBookmark(three), Error);
    ASSERT_TRUE(t.bookmarkValid(four));
    t.gotoBookmark(four);
    EXPECT_EQ(t.recNo(), 1);
    // locate searches only the visible rows, so the odd ID 5 is not found.
    EXPECT_FALSE(t.locate(u"ID", 5));
    t.setFiltered(false);
    t.gotoBookmark(three);
    // With the filter off, ID 3 is back at position 2 of 1 to 6.
    EXPECT_EQ(t.recNo(), 2);
    t.deleteRecord();
    EXPECT_FALSE(t.bookmarkValid(three)) << "a deleted record's bookmark is gone";
}

TEST(MemTable, LocateNormalisesTheWantedValue) {
    MemTable t = numbers({7, 8});
    // The text "8" is converted to the field's integer type before comparing. The third argument
    // makes the text match ignore case, so "N7" finds "n7" only with it, and a null QVariant
    // matches nothing.
    EXPECT_TRUE(t.locate(u"ID", QStringLiteral("8")));
    EXPECT_EQ(t.recNo(), 1);
    EXPECT_TRUE(t.locate(u"NAZWA", QStringLiteral("N7"), true));
    EXPECT_FALSE(t.locate(u"NAZWA", QStringLiteral("N7")));
    EXPECT_FALSE(t.locate(u"NAZWA", QVariant()));
}

TEST(MemTable, CalculatedFieldsAreComputedAndNeverStored) {
    FieldDefs defs{
        FieldDef::integer("ID"), FieldDef::string("MIEJSCOWOSC", 50), FieldDef::string("ULICA", 100),
        FieldDef::calculated("ADRES", FieldType::String, [](const RecordView& r) {
            // ADRES joins MIEJSCOWOSC and ULICA with ", " each time it is read. During the edit it
            // reads the edit buffer, which is why it shows the new street before post().
            return QVariant(r.asString(u"MIEJSCOWOSC") + QStringLiteral(", ") + r.asString(u"ULICA"));
        })};
    MemTable t = tableOf("mtRejestr", defs);
    t.appendRecord({1, QStringLiteral("Łódź"), QStringLiteral("Piotrkowska 1")});
    EXPECT_EQ(t.field(u"ADRES").asString(), QStringLiteral("Łódź, Piotrkowska 1"));
    t.edit();
    t.field(u"ULICA").setAsString("Zgierska 2");
    EXPECT_EQ(t.field(u"ADRES").asString(), QStringLiteral("Łódź, Zgierska 2")) << "from the edit buffer";
    // A calculated field has no storage, so setting it throws, and the binary save leaves it out,
    // so the loaded copy has 3 fields instead of 4.
    EXPECT_THROW(t.field(u"ADRES").setAsString("x"), Error);
    t.post();
    MemTable back = binary::load(binary::save(t, binary::Content::Snapshot), "x");
    EXPECT_EQ(back.fieldCount(), 3) << "calculated fields are not sent";
}

TEST(MemTable, CopyByFieldNameDropsExtraAndLeavesMissingEmpty) {
    // A settings file written before SKALA existed, carrying a field that is gone since.
    MemTable stored = tableOf("fdMTTemp", {FieldDef::string("PORT", 10), FieldDef::string("STARE", 5),
                                           FieldDef::string("login", 50)});
    stored.appendRecord({QStringLiteral("8087"), QStringLiteral("x"), QStringLiteral("jan@firma.pl")});
    MemTable settings("fdMT");
    settings.setFieldDefs({FieldDef::string("PORT", 10), FieldDef::string("SERWER", 30),
                           FieldDef::string("LOGIN", 50), FieldDef::floating("SKALA")});
    // copyRecordsFrom matches fields by name, ignoring case. PORT and login are taken, STARE has
    // no target and is dropped, SERWER stays NULL, and the NULL SKALA reads as 0.0. It also opens
    // the closed target table.
    settings.copyRecordsFrom(stored);
    ASSERT_TRUE(settings.isOpen());
    ASSERT_EQ(settings.recordCount(), 1);
    EXPECT_EQ(settings.field(u"PORT").asString(), QStringLiteral("8087"));
    EXPECT_EQ(settings.field(u"LOGIN").asString(), QStringLiteral("jan@firma.pl"))
        << "names match in any case";
    EXPECT_TRUE(settings.field(u"SERWER").isNull());
    EXPECT_EQ(settings.field(u"SKALA").asFloat(), 0.0);
}

TEST(MemTable, NotificationsPauseWhileControlsAreDisabled) {
    struct Counter : TableObserver {
        int resets = 0, rows = 0;
        void tableReset(MemTable&) override { ++resets; }
        void rowChanged(MemTable&, int) override { ++rows; }
    } seen;
    MemTable t = numbers({1});
    t.addObserver(&seen);
    // disableControls nests as a counter, so two calls need two enableControls. Only the second
    // one sends a single tableReset for all 48 appends, instead of one notice per row.
    t.disableControls();
    t.disableControls();
    for (int i = 2; i < 50; ++i)
        t.appendRecord({i, QString()});
    t.enableControls();
    EXPECT_EQ(seen.resets, 0) << "still disabled once";
    t.enableControls();
    EXPECT_EQ(seen.resets, 1);
    t.first();
    t.edit();
    t.field(u"NAZWA").setAsString("a");
    t.post();
    // One edit followed by a post gives exactly one rowChanged.
    EXPECT_EQ(seen.rows, 1);
    t.removeObserver(&seen);
    t.close();
    // Once the observer is removed, close() no longer reaches it, so resets stays 1.
    EXPECT_EQ(seen.resets, 1);
}

TEST(MemTable, NavigationPostsAPendingEditAndCloseForgetsLooseFields) {
    MemTable t = numbers({1, 2});
    t.edit();
    t.field(u"NAZWA").setAsString("x");
    // Moving with an edit pending posts it first: the state returns to browse and the change is
    // logged.
    t.next();
    EXPECT_EQ(t.state(), TableState::Browse);
    EXPECT_EQ(t.changeCount(), 1);
    EXPECT_TRUE(t.eof() == false && t.field(u"ID").asInteger() == 2);
    t.next();
    EXPECT_TRUE(t.eof());

    MemTable loose("mtPolaKWP");
    // loadFrom takes both the rows and the field definitions from the moved table. Fields taken
    // this way are not kept by close(), so a later open() has no fields and throws.
    loose.loadFrom(std::move(t));
    EXPECT_EQ(loose.fieldCount(), 2);
    loose.close();
    EXPECT_EQ(loose.fieldCount(), 0) << "fields taken from data are not kept";
    EXPECT_THROW(loose.open(), Error);
}

TEST(UpdateDataSet, NeedsExactlyOneDataSetAndLeavesTheTableClosedOtherwise) {
    MemTable target("mtPolaRSR");
    target.setFieldDefs({FieldDef::integer("ID", true, true), FieldDef::string("NAZWA", 20)});
    target.open();

    TFDJSONDataSets none;
    // With zero datasets, or with two, updateDataSet throws AssertionError and leaves the target
    // closed even though it was open before. updateDataSet1 picks one dataset by its name instead.
    EXPECT_THROW(updateDataSet(none, target), AssertionError);
    EXPECT_FALSE(target.isOpen());

    TFDJSONDataSets two;
    MemTable a = numbers({1}), b = numbers({2});
    two.addSnapshot("a", a);
    two.addSnapshot("b", b);
    EXPECT_THROW(updateDataSet(two, target), AssertionError);
    EXPECT_FALSE(target.isOpen());
    updateDataSet1(two, target, u"b");
    EXPECT_EQ(idsOf(target), (QList<int>{2}));

    TFDJSONDataSets one;
    MemTable c = numbers({5, 6});
    one.addSnapshot("mtPolaRSR", c);
    updateDataSet(one, target);
    EXPECT_TRUE(target.isOpen());
    EXPECT_EQ(idsOf(target), (QList<int>{5, 6}));
    // The target keeps the fields it declared itself, and hasFixedFields reports that.
    EXPECT_TRUE(target.hasFixedFields());
}

// A table with fixed fields takes received rows by field name: the same stored fields with a
// calculated one added, the fields in another order, or a field the data lacks (left empty).
TEST(UpdateDataSet, FixedFieldsTakeTheRowsByName) {
    // OPIS is computed from the row, so row 5 reads "n5#5".
    auto opis = FieldDef::calculated("OPIS", FieldType::String, [](const RecordView& r) {
        return QVariant(r.asString(u"NAZWA") + u'#' + r.asString(u"ID"));
    });
    // Three layouts: the stored fields in the received order with OPIS last, the reverse order
    // with OPIS first, and an extra stored field EXTRA that the data lacks.
    const QList<FieldDefs> layouts{{FieldDef::integer("ID", true, true), FieldDef::string("NAZWA", 20), opis},
                                   {opis, FieldDef::string("NAZWA", 20), FieldDef::integer("ID", true, true)},
                                   {FieldDef::integer("ID", true, true), FieldDef::string("NAZWA", 20),
                                    FieldDef::string("EXTRA", 5), opis}};
    for (const FieldDefs& layout : layouts) {
        MemTable target("mtLista");
        target.setFieldDefs(layout);
        TFDJSONDataSets one;
        MemTable rows = numbers({5, 6});
        one.addSnapshot("mtLista", rows);
        updateDataSet(one, target);
        QStringList seen;
        for (target.first(); !target.eof(); target.next())
            seen << target.field(u"OPIS").asString() + u'/' + target.field(u"ID").asString();
        // "n5#5/5" only comes out if both NAZWA and ID landed in the right fields whatever their
        // position, and EXTRA is left NULL.
        EXPECT_EQ(seen, (QStringList{"n5#5/5", "n6#6/6"})) << layout.size();
        if (target.fieldIndex(u"EXTRA") >= 0) EXPECT_TRUE(target.field(u"EXTRA").isNull());
    }
}

TEST(UpdateDataSet, ChangeSetPostsThePendingEditFirst) {
    MemTable t = numbers({1, 2});
    t.edit();
    t.field(u"NAZWA").setAsString("nowa");
    // deltasOf posts the pending edit before collecting, so the table is back in browse and the
    // delta holds one Modified row under the table's name.
    TFDJSONDeltas d = deltasOf(t);
    EXPECT_EQ(t.state(), TableState::Browse);
    ASSERT_EQ(d.count(), 1);
    EXPECT_EQ(d.name(0), QStringLiteral("mtLista"));
    ASSERT_EQ(d.table(0).rawRows().size(), 1u);
    EXPECT_EQ(d.table(0).rawRows()[0].state, RowState::Modified);
}
