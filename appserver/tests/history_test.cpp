// The history of changes and the trash: the row each kind of write leaves (and a refused one
// does not), a column deleted with everything that belongs to it and restored byte for byte, the
// numbers and keys the trash keeps taken, who may read and undo what, pruning by several servers
// at once, a kill in the middle of a delete, and a database from before the history.
#include "appserver/methods/history.h"
#include "appserver/store/database.h"
#include "appserver/tests/query_plan.h"
#include "appserver/tests/testkit.h"
#include "dataset/convert.h"
#include "wire/roles.h"
#include "wire/wire.h"

#include <QDate>
#include <QJsonDocument>
#include <QMap>
#include <QRegularExpression>
#include <QSqlQuery>
#include <atomic>
#include <thread>

using namespace vx;
using namespace vx::test;

namespace {

using Values = QList<QPair<QString, QVariant>>;
using Changes = QMap<QString, QPair<QJsonValue, QJsonValue>>; // field: old, new

// Fills n bytes with a fixed pattern where byte i is (i*7 + seed) mod 256, so a different seed
// gives different content. For example, n = 3 and seed = 2 give 2, 9, 16. Pictures can then be
// compared byte for byte after a round trip without storing an expected copy.
QByteArray bytes(int n, int seed) {
    QByteArray b;
    for (int i = 0; i < n; ++i)
        b.append(char((i * 7 + seed) % 256));
    return b;
}

// Every row of a load as text, the order kept.
QString dump(MemTable t) {
    // Takes the table by value, so moving its cursor through every row leaves the caller's cursor
    // where it was. A null cell is written as ∅, which keeps a null apart from an empty string
    // when two dumps are compared.
    QStringList rows;
    for (t.first(); !t.eof(); t.next()) {
        QStringList cells;
        for (int i = 0; i < t.fieldCount(); ++i)
            cells << (t.field(i).isNull() ? QStringLiteral("∅") : t.field(i).value().toString());
        rows << cells.join(u'|');
    }
    return rows.join(u'\n');
}

// Reads the ZMIANY field of the current history row as a JSON array of {field, old, new} objects
// and keys the result by field name. If a field appears twice, the later entry replaces the
// earlier one. A value that is not an array gives an empty map.
Changes changesOf(MemTable& his) {
    Changes out;
    // A missing "old" or "new" key comes out as QJsonValue::Undefined, which does not equal the
    // Null the cases below expect. So an insert only matches when the server writes an explicit
    // null for the old value.
    for (const QJsonValue v : QJsonDocument::fromJson(his.field(u"ZMIANY").asString().toUtf8()).array())
        out.insert(v["field"].toString(), {v["old"], v["new"]});
    return out;
}

// Each test gets a fresh account on the server set up by ServerTest. c is borrowed from that
// account's client, and inst is the firm's id as text, which every remote method takes as its
// first argument.
class History : public ServerTest {
protected:
    void SetUp() override {
        ServerTest::SetUp();
        acc = createAccount(server->port(), "historia@firma.pl");
        inst = QString::number(acc.idInst);
        // c only borrows acc.client. Tests that restart the server repoint it to a client of their
        // own, so every helper below acts through whatever c points at.
        c = acc.client.get();
    }
    // Builds the load and apply method names from the table code; for example, "RSR" gives
    // GetPolaRSR and ApplyChangesPolaRSR. It returns the new record's key.
    int add(const QString& code, const Values& values) {
        return addRecord(*c, acc.idInst, "GetPola" + code, "ApplyChangesPola" + code, code, values);
    }
    // Adds a record with a new key; the refusal, or empty.
    QString tryAdd(const QString& code, const Values& values) {
        // The record is built by hand instead of through add, so that a refusal comes back as text
        // for the test to check and does not stop the test.
        MemTable t = emptyRecord(*c, "GetPola" + code, acc.idInst, "mtPola" + code);
        t.append();
        t.field(u"ID_INST").setAsInteger(acc.idInst);
        // newId hands out a key that is not yet taken, so an insert is never refused because of a
        // duplicate key.
        t.field("ID_" + code).setAsInteger(newId(*c, code));
        for (const auto& [f, v] : values)
            t.field(f).setValue(v);
        t.post();
        // apply answers with the refusal text, or with an empty string when the change set was
        // stored.
        return c->apply("ApplyChangesPola" + code, t);
    }
    // Changes one record through its single-record load; the refusal, or empty.
    QString change(const QString& code, int key, const Values& values) {
        MemTable t = c->load("GetPola" + code, {inst, QString::number(key)}, "mtPola" + code);
        // A missing record also yields a non-empty string, so a test that checks isEmpty treats it
        // as a refusal.
        if (t.recordCount() != 1) return QStringLiteral("no record");
        t.first();
        t.edit();
        for (const auto& [f, v] : values)
            t.field(f).setValue(v);
        t.post();
        return c->apply("ApplyChangesPola" + code, t);
    }
    // Takes the client as a parameter, so the same reading can be made under other roles or by
    // another firm.
    MemTable history(Client& who, const QString& code, int key) {
        return who.load("GetHistoria", {inst, code, QString::number(key)});
    }
    QJsonArray usun(const QString& code, int key) {
        // The answer is a JSON array: the tests read element 0 as the refusal text and element 1
        // as whether the delete took place.
        return c->call("Usun" + code, {inst, QString::number(key), ""});
    }
    // The trash entry of a record, 0 when it has none.
    int entryOf(const QString& code, int key) {
        // Walks every trash entry of the firm and matches both the table code and the record key.
        // The first match wins.
        MemTable k = c->load("GetKosz", {inst});
        for (k.first(); !k.eof(); k.next())
            if (k.field(u"TABELA").asString() == code && k.field(u"KLUCZ").asInteger() == key)
                return k.field(u"ID_KOSZ").asInteger();
        return 0;
    }
    Account acc;
    QString inst;
    // Non-owning pointer; see SetUp.
    Client* c = nullptr;
};

// The cases run in order and build on one another. The insert sets col, later cases change and
// finally delete that same column, and the picture cases hang pic on it. Reordering or skipping a
// case breaks the cases after it.
TEST_P(History, EachWriteLeavesItsRowAndARefusedOneNone) {
    int col = 0, pic = 0;
    const QJsonValue none = QJsonValue::Null;
    // key is a pointer because the insert case only learns its key while it runs. kind is the
    // history kind the write must leave, with an empty kind meaning no row; refused says whether
    // the act must come back with refusal text.
    const struct {
        const char* name;
        QString code;
        int* key;
        std::function<QString()> act;
        QString kind; // empty: no row
        bool refused;
        Changes changes;
        // When exact is false, only the listed fields are compared, so an insert may name more
        // fields than the case gives.
        bool exact; // the change names these fields and no other
    } cases[] = {
        {"insert",
         "RSR",
         &col,
         [&] {
             // The act returns an empty refusal itself, because add has no refusal to pass on.
             col = add("RSR", {{"NUMERID", "00001-2025"}, {"MIEJSCOWOSC", "Gdańsk"}, {"NGPS", "54.35"}});
             return QString();
         },
         "I",
         false,
         {{"NUMERID", {none, "00001-2025"}}, {"MIEJSCOWOSC", {none, "Gdańsk"}}, {"NGPS", {none, "54.35"}}},
         false},
        {"GPS and remarks",
         "RSR",
         &col,
         [&] {
             return change("RSR", col, {{"NGPS", "54.352"}, {"EGPS", "18.646"}, {"UWAGI", "Przy szkole"}});
         },
         "U",
         false,
         {{"NGPS", {"54.35", "54.352"}}, {"EGPS", {none, "18.646"}}, {"UWAGI", {none, "Przy szkole"}}},
         true},
        {"refused: number too long",
         "RSR",
         &col,
         [&] {
             // The number is 16 characters long. The remarks sent in the same change must leave no
             // trace either, so a refused change set writes nothing at all.
             return change("RSR", col, {{"NUMERID", "0123456789012345"}, {"UWAGI", "x"}});
         },
         "",
         true,
         {},
         true},
        {"refused: equipment of a card the firm lacks",
         "RSR",
         &col,
         [&] {
             // Refers to a card key the firm does not have. The case watches the column's history
             // and the server's fingerprint, and neither may move.
             return tryAdd("LWP", {{"ID_RSR", col}, {"ID_KWP", 987654}});
         },
         "",
         true,
         {},
         true},
        {"saved unchanged",
         "RSR",
         &col,
         [&] {
             // The same latitude written with trailing zeros counts as no change: no refusal, no
             // history row and nothing written.
             return change("RSR", col, {{"NGPS", "54.352000"}});
         },
         "",
         false,
         {},
         true},
        {"remarks with quotes, a backslash, a tab and letters beyond ASCII kept as typed",
         "RSR",
         &col,
         [&] {
             // Quotes, a backslash, a tab, Polish letters, the euro sign and an emoji must survive
             // being stored inside the JSON of ZMIANY and read back unchanged.
             return change("RSR", col, {{"UWAGI", QStringLiteral("\"Słup\" C:\\x\tżółw 5 € 😀")}});
         },
         "U",
         false,
         {{"UWAGI", {"Przy szkole", QStringLiteral("\"Słup\" C:\\x\tżółw 5 € 😀")}}},
         true},
        {"picture named, not copied",
         "PIC",
         &pic,
         [&] {
             // A picture's bytes are recorded as its name with its size, here "foto.jpg (5000 B)",
             // never as the 5000 bytes themselves.
             pic = add("PIC", {{"ID_RSR", col}, {"NAZWA", "foto.jpg"}, {"PICT", bytes(5000, 1)}});
             return QString();
         },
         "I",
         false,
         {{"PICT", {none, "foto.jpg (5000 B)"}}, {"NAZWA", {none, "foto.jpg"}}},
         false},
        {"picture replaced",
         "PIC",
         &pic,
         [&] {
             // Only the bytes change, so the size in the recorded text goes from 5000 B to 3 B
             // while the name stays.
             return change("PIC", pic, {{"PICT", bytes(3, 2)}});
         },
         "U",
         false,
         {{"PICT", {"foto.jpg (5000 B)", "foto.jpg (3 B)"}}},
         true},
        {"delete", "RSR", &col, [&] { return usun("RSR", col)[0].toString(); }, "D", false, {}, true},
    };
    // Each case is traced by its name, so a failure points to the step that broke.
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        // The key is read only after earlier acts have run. For the insert, col is still 0 here,
        // so its history is taken to start empty.
        const int before = *k.key ? history(*c, k.code, *k.key).recordCount() : 0;
        // The fingerprint taken before the act lets a case with no expected row prove that the
        // server stored nothing at all, refused or not.
        const QString fp = server->fingerprint();
        const QString refusal = k.act();
        // A case passes this check only when it is refused exactly when it was meant to be; the
        // refusal text is printed on failure.
        EXPECT_EQ(refusal.isEmpty(), !k.refused) << refusal.toStdString();
        MemTable his = history(*c, k.code, *k.key);
        if (k.kind.isEmpty()) {
            EXPECT_EQ(his.recordCount(), before);
            EXPECT_EQ(server->fingerprint(), fp) << "nothing written";
            continue;
        }
        // ASSERT, because the checks below read the new row and would read a wrong one if it were
        // missing.
        ASSERT_EQ(his.recordCount(), before + 1);
        // Rows come newest first, so the first row is the one this act just left.
        his.first(); // newest first
        EXPECT_EQ(his.field(u"RODZAJ").asString(), k.kind);
        // The account's owner is recorded with key 0.
        EXPECT_EQ(his.field(u"ID_TUH").asInteger(), 0) << "the owner";
        EXPECT_EQ(his.field(u"KTO").asString(), acc.login);
        // The time difference is in days, so multiplying by 86400 turns it into seconds. The row
        // must have been written within a minute of now.
        EXPECT_LE(std::abs(his.field(u"KIEDY").asDateTime() - toDateTime(QDateTime::currentDateTime())) *
                      86400,
                  60.0);
        const Changes got = changesOf(his);
        if (k.exact) {
            EXPECT_EQ(got, k.changes);
        } else {
            for (auto it = k.changes.cbegin(); it != k.changes.cend(); ++it)
                EXPECT_EQ(got.value(it.key()), it.value()) << it.key().toStdString();
        }
    }
    // The picture went to the trash with its column: its own deletion is in its history.
    MemTable his = history(*c, "PIC", pic);
    // The delete case removed only the column, yet the picture went to the trash with it and its
    // own history ends in a D row.
    his.first();
    EXPECT_EQ(his.field(u"RODZAJ").asString(), "D");
}

TEST_P(History, AColumnGoesToTheTrashWithAllItsOwnAndComesBackWhole) {
    // The column carries a TYP. It gets positions generated from the card, three events, a photo
    // on the column itself and a report on its second event. Large blobs of 300000 and 70000 bytes
    // check that restoring keeps them whole.
    const int card = add("KWP", {{"NAZWA", "Lampa LED"}, {"KOD", "LED-1"}});
    const int col = add("RSR", {{"NUMERID", "00042-2025"}, {"MIEJSCOWOSC", "Sopot"}, {"TYP", "Okrągły"}});
    const int other = add("RSR", {{"NUMERID", "00043-2025"}, {"MIEJSCOWOSC", "Sopot"}});
    const QString scol = QString::number(col);
    c->call("GenerujPozycjeLWP", {inst, QString::number(card), scol});
    QList<int> events;
    for (int i = 0; i < 3; ++i)
        events << add("RZD", {{"ID_RSR", col},
                              {"ID_LZD", 2},
                              {"NAZWA", QStringLiteral("Przegląd %1").arg(i)},
                              {"DATAOPER", QDate(2025, 3, i + 1)}});
    const QByteArray photo = bytes(300000, 3), report = bytes(70000, 4);
    const int p1 =
        add("PIC", {{"ID_RSR", col}, {"NAZWA", "slup.jpg"}, {"PICT", photo}, {"MINPIC", QByteArray("m")}});
    const int p2 = add("PIC", {{"ID_RZD", events[1]}, {"NAZWA", "raport.pdf"}, {"PICT", report}});

    // Everything a client can ask about the column, as text.
    auto everything = [&] {
        // The snapshot taken before the delete is compared with the one taken after the restore,
        // so anything the restore gets wrong in any of these loads fails the test.
        QStringList out;
        out << dump(c->load("GetRejestr", {inst})) << dump(c->load("GetLRejestr", {inst}))
            << dump(c->load("GetPolaRSR", {inst, scol})) << dump(c->load("GetPozPodz", {inst, scol}))
            << dump(c->load("GetZdarzenia", {inst, scol})) << dump(c->load("GetZdarzenia", {inst, "0"}))
            << dump(c->load("GetListaPic", {inst, ""}))
            << dump(c->load("GetPolaPIC", {inst, QString::number(p1)}))
            << dump(c->load("GetPolaPIC", {inst, QString::number(p2)}))
            << dump(c->load("GetPolaRZD", {inst, QString::number(events[0])})) << c->text("ListaTyp", {inst})
            << c->text("GetOpisSkan", {inst, scol, "0", "0"});
        return out;
    };
    const QStringList before = everything();
    // The label sheet exists before the delete, which makes its absence later a real change.
    ASSERT_FALSE(c->text("WdrQR", {inst, scol}).isEmpty());

    EXPECT_EQ(usun("RSR", col), (QJsonArray{"", true}));
    // Only the other column is left in the register.
    EXPECT_EQ(c->load("GetRejestr", {inst}).recordCount(), 1);
    // Every load about the column, its events and its pictures finds nothing while the column is
    // in the trash.
    for (const auto& [method, args] :
         QList<QPair<QString, QStringList>>{{"GetPolaRSR", {inst, scol}},
                                            {"GetPozPodz", {inst, scol}},
                                            {"GetZdarzenia", {inst, scol}},
                                            {"GetZdarzenia", {inst, "0"}},
                                            {"GetListaPic", {inst, ""}},
                                            {"GetPolaPIC", {inst, QString::number(p2)}},
                                            {"GetPolaRZD", {inst, QString::number(events[2])}}})
        EXPECT_EQ(c->load(method, args).recordCount(), 0) << method.toStdString();
    // The column was the only one with a TYP, so while it is in the trash the type list is empty.
    EXPECT_EQ(c->text("ListaTyp", {inst}), "");
    EXPECT_EQ(c->call("WdrQR", {inst, scol}).last().toString(), "") << "no label sheet";
    EXPECT_EQ(c->call("WdrQRLista", {inst, scol}).last().toString(), "");
    EXPECT_EQ(c->call("WdrRzd", {inst, QString::number(events[1])}).last().toString(), "");
    // Instead of a description, the scan text names the column's key and says it is in the trash.
    EXPECT_EQ(c->text("GetOpisSkan", {inst, scol, "0", "0"}),
              QStringLiteral("Słup o kluczu %1 jest w koszu").arg(col));
    // Generating positions for a column in the trash fails with status 500 and produces no refusal
    // text.
    EXPECT_EQ(c->get("GenerujPozycjeLWP", {inst, QString::number(card), scol}).status, 500);
    EXPECT_NE(tryAdd("RZD", {{"ID_RSR", col}, {"ID_LZD", 2}}), QString())
        << "no new event on a column in the trash";

    // Its number, its key and so its label tag stay taken.
    MemTable fresh = emptyRecord(*c, "GetPolaRSR", acc.idInst, "mtPolaRSR");
    // A new record with a fresh key tries to take the deleted column's number and must be refused
    // with a message about the trash.
    fresh.append();
    fresh.field(u"ID_INST").setAsInteger(acc.idInst);
    fresh.field(u"ID_RSR").setAsInteger(newId(*c, "RSR"));
    fresh.field(u"NUMERID").setAsString("00042-2025");
    fresh.post();
    EXPECT_TRUE(c->apply("ApplyChangesPolaRSR", fresh).contains(QStringLiteral("w koszu")));
    // The same pending row is rekeyed to the deleted column's key with an unused number. This time
    // the refusal is about the key already being taken, so the trash also keeps the key, and with
    // it the label tag, in use.
    fresh.first();
    fresh.edit();
    fresh.field(u"ID_RSR").setAsInteger(col);
    fresh.field(u"NUMERID").setAsString("00099-2025");
    fresh.post();
    EXPECT_TRUE(c->apply("ApplyChangesPolaRSR", fresh).contains(QStringLiteral("już istnieje")));
    // An existing column cannot take the number over either.
    EXPECT_TRUE(change("RSR", other, {{"NUMERID", "00042-2025"}}).contains(QStringLiteral("w koszu")));

    // The trash names it, who deleted it and when; one entry for the column and all it held.
    MemTable kosz = c->load("GetKosz", {inst});
    // Exactly one entry, although the column took its positions, events and pictures with it.
    ASSERT_EQ(kosz.recordCount(), 1);
    kosz.first();
    EXPECT_EQ(kosz.field(u"TABELA").asString(), "RSR");
    EXPECT_EQ(kosz.field(u"KLUCZ").asInteger(), col);
    EXPECT_EQ(kosz.field(u"OPIS").asString(), "Słup 00042-2025, Sopot");
    EXPECT_EQ(kosz.field(u"KTO").asString(), acc.login);
    // Both times are in days: the erase time lies 30 days after the delete, give or take 0.05 of a
    // day, which is 72 minutes.
    EXPECT_NEAR(kosz.field(u"USUNIECIE").asDateTime() - kosz.field(u"KIEDY").asDateTime(), 30.0, 0.05)
        << "erased for good after the server's 30 days";
    const QString entry = QString::number(kosz.field(u"ID_KOSZ").asInteger());

    // Restoring answers like a delete, with an empty refusal and true.
    EXPECT_EQ(c->call("PrzywrocZKosza", {inst, entry, ""}), (QJsonArray{"", true}));
    EXPECT_EQ(everything(), before);
    // The dumps show blobs only as text, so the picture bytes are compared here on their own.
    EXPECT_EQ(c->load("GetPolaPIC", {inst, QString::number(p1)}).field(u"PICT").asBytes(), photo);
    EXPECT_EQ(c->load("GetPolaPIC", {inst, QString::number(p2)}).field(u"PICT").asBytes(), report);
    EXPECT_FALSE(c->text("WdrQR", {inst, scol}).isEmpty()) << "its label sheet again";
    EXPECT_EQ(c->load("GetKosz", {inst}).recordCount(), 0);
    // After the restore the column may save its own number again.
    EXPECT_EQ(change("RSR", col, {{"NUMERID", "00042-2025"}, {"UWAGI", "wrócił"}}), QString())
        << "its own number";
    // The entry no longer exists, so a second restore reports false.
    EXPECT_EQ(c->call("PrzywrocZKosza", {inst, entry, ""})[1], QJsonValue(false));

    // An event deleted on its own, then its column: the event waits for the column, and erasing
    // the column for good takes the event along.
    EXPECT_EQ(usun("RZD", events[0])[1], QJsonValue(true));
    // Deleting the column after its event leaves two trash entries, one for the event and one for
    // the column.
    EXPECT_EQ(usun("RSR", col)[1], QJsonValue(true));
    const QJsonArray early =
        c->call("PrzywrocZKosza", {inst, QString::number(entryOf("RZD", events[0])), ""});
    // The event cannot come back while its column is in the trash; the refusal mentions "słupa".
    EXPECT_EQ(early[1], QJsonValue(false));
    EXPECT_TRUE(early[0].toString().contains(QStringLiteral("słupa"))) << early[0].toString().toStdString();
    // Erasing the column for good also takes the event's separate entry, which is why the trash is
    // empty next.
    EXPECT_EQ(c->call("UsunTrwale", {inst, QString::number(entryOf("RSR", col)), ""}),
              (QJsonArray{"", true}));
    EXPECT_EQ(c->load("GetKosz", {inst}).recordCount(), 0);
    // No row of any of these tables may still be marked as being in the trash after the erase.
    for (const char* t : {"rsr", "lwp", "rzd", "pic"})
        EXPECT_EQ(
            server
                ->scalar(QStringLiteral("SELECT COUNT(*) FROM %1 WHERE id_inst = ? AND trash_id IS NOT NULL")
                             .arg(t),
                         {acc.idInst})
                .toInt(),
            0)
            << t;
    // Only the other column is left, and every picture is gone, both the one on the column and the
    // one on its event.
    EXPECT_EQ(server->scalar("SELECT COUNT(*) FROM rsr WHERE id_inst = ?", {acc.idInst}).toInt(), 1);
    EXPECT_EQ(server->scalar("SELECT COUNT(*) FROM pic WHERE id_inst = ?", {acc.idInst}).toInt(), 0);
    MemTable his = history(*c, "RSR", col);
    QStringList kinds;
    for (his.first(); !his.eof(); his.next())
        kinds << his.field(u"RODZAJ").asString();
    EXPECT_EQ(kinds.join(""), "EDURDI");
    his = history(*c, "PIC", p2);
    his.first();
    // The report on the event also gets its own E row when it is erased.
    EXPECT_EQ(his.field(u"RODZAJ").asString(), "E");
    // Now the number is free again.
    EXPECT_EQ(change("RSR", other, {{"NUMERID", "00042-2025"}}), QString());
}

TEST_P(History, RolesAndFirmsSeeOnlyWhatIsTheirs) {
    // One user of each role is added to the same firm. The account's own client keeps acting as
    // the owner.
    std::unique_ptr<Client> admin = addUser(*server, acc, "admin@historia.pl", wire::RoleAdmin);
    std::unique_ptr<Client> user = addUser(*server, acc, "user@historia.pl", wire::RoleUser);
    std::unique_ptr<Client> guest = addUser(*server, acc, "gosc@historia.pl", wire::RoleGuest);
    const int col = add("RSR", {{"NUMERID", "00001"}});
    const int gone = add("RSR", {{"NUMERID", "00002"}});
    ASSERT_EQ(usun("RSR", gone)[1], QJsonValue(true));
    const QString entry = QString::number(entryOf("RSR", gone));
    const QString today = QDate::currentDate().toString(Qt::ISODate);
    const QString yesterday = QDate::currentDate().addDays(-1).toString(Qt::ISODate);

    // The only row is the insert. Reading a history is open even to a guest.
    EXPECT_EQ(history(*guest, "RSR", col).recordCount(), 1) << "a guest reads a column's history";
    // The insert and the delete.
    EXPECT_EQ(history(*guest, "RSR", gone).recordCount(), 2);
    for (Client* who : {guest.get(), user.get()}) {
        // A guest and a user are refused the journal, the trash, restoring and erasing with status
        // 500.
        EXPECT_EQ(who->get("GetDziennik", {inst, "", "", "0", ""}).status, 500);
        EXPECT_EQ(who->get("GetKosz", {inst}).status, 500);
        EXPECT_EQ(who->get("PrzywrocZKosza", {inst, entry, ""}).status, 500);
        EXPECT_EQ(who->get("UsunTrwale", {inst, entry, ""}).status, 500);
    }
    // Their refused attempts left the entry where it was.
    EXPECT_EQ(entryOf("RSR", gone), entry.toInt()) << "still in the trash";

    // The journal with its filters: table, user, dates (inclusive).
    const QString adminKey = QString::number(
        server->scalar("SELECT id_tuh FROM tuh WHERE login = ?", {"admin@historia.pl"}).toInt());
    // The admin's own write, so that filtering by user finds exactly one row.
    EXPECT_GT(addRecord(*admin, acc.idInst, "GetPolaKWP", "ApplyChangesPolaKWP", "KWP", {{"NAZWA", "Folia"}}),
              0);
    // The arguments are start date, end date, user key ("0" meaning any user) and table.
    // Unfiltered, there are four rows: the two column inserts, the delete and the admin's card
    // insert.
    EXPECT_EQ(admin->load("GetDziennik", {inst, "", "", "0", ""}).recordCount(), 4);
    // Today's RSR rows leave out the card, giving 3.
    EXPECT_EQ(admin->load("GetDziennik", {inst, today, today, "0", "RSR"}).recordCount(), 3);
    EXPECT_EQ(admin->load("GetDziennik", {inst, "", "", adminKey, ""}).recordCount(), 1);
    // An end date of yesterday excludes everything written today; both dates are inclusive.
    EXPECT_EQ(admin->load("GetDziennik", {inst, "", yesterday, "0", ""}).recordCount(), 0);
    // A date not in ISO form, and a table the journal does not cover, both fail with status 500.
    EXPECT_EQ(admin->get("GetDziennik", {inst, "13.12.2026", "", "0", ""}).status, 500);
    EXPECT_EQ(admin->get("GetDziennik", {inst, "", "", "0", "tuh"}).status, 500);

    // Another firm: nothing of this one's, whatever key it names.
    Account other = createAccount(server->port(), "inna@firma.pl");
    // A second, unrelated firm on the same server.
    const QString oinst = QString::number(other.idInst);
    Client& o = *other.client;
    // Naming its own firm with this firm's key finds nothing. Naming this firm's id fails with
    // status 500.
    EXPECT_EQ(o.load("GetHistoria", {oinst, "RSR", QString::number(col)}).recordCount(), 0);
    EXPECT_EQ(o.get("GetHistoria", {inst, "RSR", QString::number(col)}).status, 500);
    EXPECT_EQ(o.load("GetDziennik", {oinst, "", "", "0", ""}).recordCount(), 0);
    EXPECT_EQ(o.load("GetKosz", {oinst}).recordCount(), 0);
    // Restoring or erasing this firm's entry under its own firm id reports false.
    EXPECT_EQ(o.call("PrzywrocZKosza", {oinst, entry, ""})[1], QJsonValue(false));
    EXPECT_EQ(o.call("UsunTrwale", {oinst, entry, ""})[1], QJsonValue(false));
    EXPECT_EQ(o.get("UsunTrwale", {inst, entry, ""}).status, 500);
    EXPECT_EQ(entryOf("RSR", gone), entry.toInt()) << "still in the trash";

    // An administrator erases for good.
    EXPECT_EQ(admin->call("UsunTrwale", {inst, entry, ""}), (QJsonArray{"", true}));
}

// Columns with an event and a picture each, deleted in one change set, their trash entries made
// older than the trash period; two servers on the database prune at once.
TEST_P(History, TwoServersPruningAtOnceEraseEachRowOnce) {
    // The 150 columns get keys 1000 to 1149. Each has one event with the same key, and that event
    // has one picture with the same key.
    constexpr int kColumns = 150;
    MemTable rsr = c->load("GetPolaRSR", {inst, "0"}, "mtPolaRSR");
    appendMarkedColumns(rsr, acc.idInst, 1000, kColumns, "stary");
    ASSERT_EQ(c->apply("ApplyChangesPolaRSR", rsr), QString());
    MemTable rzd = emptyRecord(*c, "GetPolaRZD", acc.idInst, "mtPolaRZD");
    MemTable pic = emptyRecord(*c, "GetPolaPIC", acc.idInst, "mtPolaPIC");
    for (int i = 0; i < kColumns; ++i) {
        rzd.append();
        rzd.field(u"ID_INST").setAsInteger(acc.idInst);
        rzd.field(u"ID_RZD").setAsInteger(1000 + i);
        rzd.field(u"ID_RSR").setAsInteger(1000 + i);
        rzd.field(u"ID_LZD").setAsInteger(2);
        rzd.post();
        pic.append();
        pic.field(u"ID_INST").setAsInteger(acc.idInst);
        pic.field(u"ID_PIC").setAsInteger(1000 + i);
        pic.field(u"ID_RZD").setAsInteger(1000 + i);
        pic.field(u"PICT").setAsBytes(bytes(1000, i));
        pic.post();
    }
    ASSERT_EQ(c->apply("ApplyChangesPolaRZD", rzd), QString());
    ASSERT_EQ(c->apply("ApplyChangesPolaPIC", pic), QString());
    // A column outside the batch, which pruning must leave alone.
    add("RSR", {{"NUMERID", "nowy"}});
    MemTable all = c->load("GetRejestr", {inst});
    // All 150 are deleted in a single change set, which must still leave one trash entry per
    // column.
    for (int i = 0; i < kColumns; ++i) {
        ASSERT_TRUE(all.locate(u"ID_RSR", 1000 + i));
        all.deleteRecord();
    }
    ASSERT_EQ(c->apply("ApplyChangesRejestr", all), QString());
    ASSERT_EQ(c->load("GetKosz", {inst}).recordCount(), kColumns);
    // at_ms counts milliseconds, so this is one day in milliseconds.
    const qint64 day = 86400000;
    // Thirty-one days is past the 30-day period seen in the trash test, so every entry is due.
    server->exec("UPDATE trash SET at_ms = at_ms - ?", {31 * day});
    // Only the events' history is aged past the kept period; the columns' history stays fresh as a
    // control.
    server->exec("UPDATE history SET at_ms = at_ms - ? WHERE tbl = 'RZD'", {3 * 365 * day});

    const QStringList args{"--db", server->dbUrl(), "--prune-interval", "1"};
    // Two more server processes on the same database, each pruning every second, race over the
    // same entries.
    ServerProcess a(GetParam(), args), b(GetParam(), args);
    // Waits up to two minutes for both pruners to empty the trash.
    ASSERT_TRUE(waitUntil([&] { return server->scalar("SELECT COUNT(*) FROM trash").toInt() == 0; }, 120000));
    // Only the column outside the batch is left; every event and picture is gone.
    for (const char* t : {"rsr", "rzd", "pic"})
        EXPECT_EQ(
            server->scalar(QStringLiteral("SELECT COUNT(*) FROM %1 WHERE id_inst = ?").arg(t), {acc.idInst})
                .toInt(),
            t == QLatin1String("rsr") ? 1 : 0);
    // Exactly one E row for each erased column, event and picture: 3 × 150 = 450.
    EXPECT_EQ(server->scalar("SELECT COUNT(*) FROM history WHERE kind = 'E'").toInt(), 3 * kColumns);
    // No record has two E rows, so neither server erased what the other had already erased.
    EXPECT_EQ(server
                  ->scalar("SELECT COUNT(*) FROM (SELECT tbl, rec_key FROM history WHERE kind = 'E' "
                           "GROUP BY tbl, rec_key HAVING COUNT(*) > 1) x")
                  .toInt(),
              0)
        << "each row erased once";
    // The events' aged history rows are pruned, while their E rows, written just now, stay.
    EXPECT_TRUE(waitUntil([&] {
        return server->scalar("SELECT COUNT(*) FROM history WHERE tbl = 'RZD' AND kind <> 'E'").toInt() == 0;
    })) << "history past its period pruned";
    // Each column kept its I, D and E rows, 450 in all, which is more than 300, so the columns'
    // history was not pruned with the events'.
    EXPECT_GT(server->scalar("SELECT COUNT(*) FROM history WHERE tbl = 'RSR'").toInt(), 2 * kColumns);
    EXPECT_EQ(c->load("GetRejestr", {inst}).recordCount(), 1);
}

// Change sets changing many columns at once, beside a column added and one changed alone in
// between: each row's history row gets an id of its own, and each column's chain holds its own
// rows only, newest first, whatever group of the change set it was read and written in.
TEST_P(History, ChangeSetsOfManyColumnsContinueEachColumnsOwnChain) {
    // The 23 columns get keys 500 to 522.
    constexpr int kColumns = 23; // two groups of ten and three alone
    MemTable rsr = c->load("GetPolaRSR", {inst, "0"}, "mtPolaRSR");
    appendMarkedColumns(rsr, acc.idInst, 500, kColumns, "seria");
    ASSERT_EQ(c->apply("ApplyChangesPolaRSR", rsr), QString());
    // A latitude of four decimals, none of them a trailing zero, told apart by column.
    const auto gps = [](const QString& degrees, int key) {
        // For example, degrees "54.1" and key 507 give "54.1" + "07" + "1" = "54.1071". The final
        // 1 keeps the value from losing a trailing zero when formatted, and the two middle digits
        // set each column apart.
        return degrees + QString::number(key - 500).rightJustified(2, u'0') + u'1';
    };
    const auto changeAll = [&](const QString& ngps) {
        // The register is reloaded on every call, so the second change set works from what the
        // first one stored.
        MemTable all = c->load("GetRejestr", {inst});
        for (all.first(); !all.eof(); all.next()) {
            const int key = all.field(u"ID_RSR").asInteger();
            // Skips the column appended by the previous call.
            if (key < 500 || key >= 500 + kColumns) continue; // one added before
            all.edit();
            all.field(u"NGPS").setValue(gps(ngps, key));
            all.post();
        }
        // A column added by the same change set.
        all.append();
        // The new column goes into the same change set as the edits.
        all.field(u"ID_INST").setAsInteger(acc.idInst);
        all.field(u"ID_RSR").setAsInteger(newId(*c, "RSR"));
        all.field(u"NUMERID").setAsString("N-" + ngps);
        all.post();
        return c->apply("ApplyChangesRejestr", all);
    };
    // Column 510 is changed alone between the two change sets, so its chain must take that row in
    // the middle.
    ASSERT_EQ(changeAll("54.1"), QString());
    ASSERT_EQ(change("RSR", 510, {{"UWAGI", "osobno"}}), QString());
    ASSERT_EQ(changeAll("54.2"), QString());
    // Every history row has a distinct id, even among the many written by one change set.
    EXPECT_EQ(server->scalar("SELECT COUNT(*) - COUNT(DISTINCT id) FROM history").toInt(), 0);
    for (int key = 500; key < 500 + kColumns; ++key) {
        SCOPED_TRACE(key);
        QStringList got;
        MemTable his = history(*c, "RSR", key);
        for (his.first(); !his.eof(); his.next()) {
            const Changes ch = changesOf(his);
            // An update row is summarised by its new latitude, and any other row by the names of
            // the fields it changed.
            got << his.field(u"RODZAJ").asString() + u':' +
                       (ch.contains("NGPS") ? ch.value("NGPS").second.toString() : ch.keys().join(u','));
        }
        // For key 510 this gives U:54.2101, then U:UWAGI, then U:54.1101, then I:.
        QStringList want{"U:" + gps("54.2", key), "U:" + gps("54.1", key), "I:"};
        if (key == 510) want.insert(1, "U:UWAGI");
        // The insert names its fields: only its kind is compared.
        if (!got.isEmpty()) got.last() = got.last().left(2);
        // The insert's field list is cut down to "I:" first.
        EXPECT_EQ(got, want);
    }
}

// A record's history is read along its chain: what pruning leaves of it stays readable, newest
// first, and the record's next change follows on from it.
TEST_P(History, WhatPruningLeavesOfARecordsHistoryIsReadAndContinued) {
    // This leaves three rows: the insert, the latitude change and the remarks change.
    const int col = add("RSR", {{"NUMERID", "P-1"}, {"NGPS", "54.1"}});
    ASSERT_EQ(change("RSR", col, {{"NGPS", "54.2"}}), QString());
    ASSERT_EQ(change("RSR", col, {{"UWAGI", "po przeglądzie"}}), QString());
    ASSERT_EQ(history(*c, "RSR", col).recordCount(), 3);
    // The insert and the first change fall out of the kept period.
    const qint64 day = 86400000;
    // Ages every row of this record except the newest, the remarks change, by three years.
    server->exec("UPDATE history SET at_ms = at_ms - ? WHERE tbl = 'RSR' AND rec_key = ? AND id < "
                 "(SELECT MAX(id) FROM history WHERE tbl = 'RSR' AND rec_key = ?)",
                 {3 * 365 * day, col, col});
    int code = 0;
    // The server is stopped and started again; the record is then polled until only one of its
    // rows is left.
    server->terminate(&code);
    server->restart();
    ASSERT_TRUE(waitUntil([&] {
        return server->scalar("SELECT COUNT(*) FROM history WHERE tbl = 'RSR' AND rec_key = ?", {col})
                   .toInt() == 1;
    }));
    // A new client logs in, and c is pointed at it so that change and usun go through it.
    Client k(server->port());
    ASSERT_EQ(k.text("Logowanie", {wire::kAppId, acc.login, acc.password, ""}), "0");
    c = &k;
    auto kinds = [&] {
        QStringList out;
        MemTable his = history(k, "RSR", col);
        for (his.first(); !his.eof(); his.next())
            out << his.field(u"RODZAJ").asString() + u':' + changesOf(his).keys().join(u',');
        return out;
    };
    // Only the remarks change is left.
    EXPECT_EQ(kinds(), QStringList{"U:UWAGI"});
    // The next change and the delete must follow on from the surviving row. Newest first, the
    // history then reads D, U:NGPS, U:UWAGI.
    ASSERT_EQ(change("RSR", col, {{"NGPS", "54.3"}}), QString());
    EXPECT_EQ(usun("RSR", col)[1], QJsonValue(true));
    EXPECT_EQ(kinds(), (QStringList{"D:", "U:NGPS", "U:UWAGI"}));
}

// A record's history is read by the ids of its chain, never along the firm's journal, however
// many rows the firm's history holds.
TEST_P(History, ARecordsHistoryIsReadByItsChainNotTheFirmsJournal) {
    // The numbers 1 to N come from a recursive CTE on SQLite and from generate_series on
    // PostgreSQL.
    const bool lite = GetParam() == Backend::Sqlite;
    // Row n belongs to record n % 5000 and points back to row n − 5000 once n exceeds 5000, so
    // each record has a chain of ten rows.
    const QString series =
        lite ? "WITH RECURSIVE g(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM g WHERE n < %1) SELECT n FROM g"
             : "SELECT generate_series(1, %1) AS n";
    // 50,000 rows of 5,000 records, each chained to the row before it of the same record.
    server->exec(
        QStringLiteral("INSERT INTO history (id, id_inst, tbl, rec_key, id_tuh, at_ms, kind, prev_id) "
                       "SELECT n, ?, 'RSR', n % 5000, 0, n, 'U', CASE WHEN n > 5000 THEN n - 5000 END "
                       "FROM (%1) x")
            .arg(series.arg(50000)),
        {acc.idInst});
    // SQLite's planner as a database has it (nothing runs ANALYZE there), PostgreSQL's after its
    // autovacuum.
    if (!lite) server->exec("VACUUM ANALYZE");
    // The binds are the head of the chain, the firm, the table and the record. Row 49999 is the
    // newest row of record 4999 (49999 % 5000 = 4999).
    const QVariantList binds{49999, acc.idInst, "RSR", 4999};
    // The plan must not go through the journal's index. On SQLite it must look each row up by
    // rowid, never scanning the table; on PostgreSQL it must use an index scan on the primary key,
    // never a sequential scan.
    const QString text = queryPlan(server->dbUrl(), methods::history::recordSql(), binds);
    EXPECT_FALSE(text.contains("history_journal")) << text.toStdString();
    if (lite) {
        EXPECT_TRUE(text.contains("SEARCH h USING INTEGER PRIMARY KEY (rowid=?)")) << text.toStdString();
        EXPECT_FALSE(text.contains("SCAN h")) << text.toStdString();
    } else {
        EXPECT_FALSE(text.contains("Seq Scan on history")) << text.toStdString();
        EXPECT_TRUE(text.contains(QRegularExpression("Index Scan using history_pkey on history h\\b")))
            << text.toStdString();
    }
    // The walk itself: the record's ten rows, newest first.
    store::Database db(store::parseDbUrl(server->dbUrl()));
    // Runs the same query directly against the database, with the same binds.
    QSqlQuery rows = store::exec(db, methods::history::recordSql(), binds);
    QStringList ids;
    while (rows.next())
        ids << rows.value(0).toString();
    // Steps back 5000 at a time from 49999 down to 4999, whose prev_id is NULL because 4999 ≤
    // 5000.
    EXPECT_EQ(ids.join(u','), "49999,44999,39999,34999,29999,24999,19999,14999,9999,4999");
}

// Deletes of columns with many events and pictures while the server is killed: after a restart
// each column is either whole and live, or whole in one trash entry with its history.
TEST_P(History, AKillInTheMiddleOfADeleteLeavesAllOrNothing) {
    // The columns get keys 1 to 12, and each gets 20 events and 40 pictures, so every delete has
    // many rows to move.
    constexpr int kColumns = 12, kEvents = 20, kPictures = 40;
    MemTable rsr = c->load("GetPolaRSR", {inst, "0"}, "mtPolaRSR");
    appendMarkedColumns(rsr, acc.idInst, 1, kColumns, "k");
    ASSERT_EQ(c->apply("ApplyChangesPolaRSR", rsr), QString());
    MemTable rzd = emptyRecord(*c, "GetPolaRZD", acc.idInst, "mtPolaRZD");
    MemTable pic = emptyRecord(*c, "GetPolaPIC", acc.idInst, "mtPolaPIC");
    for (int col = 1; col <= kColumns; ++col) {
        for (int e = 0; e < kEvents; ++e) {
            rzd.append();
            rzd.field(u"ID_INST").setAsInteger(acc.idInst);
            rzd.field(u"ID_RZD").setAsInteger(col * 1000 + e);
            rzd.field(u"ID_RSR").setAsInteger(col);
            rzd.field(u"ID_LZD").setAsInteger(2);
            rzd.post();
        }
        for (int p = 0; p < kPictures; ++p) {
            pic.append();
            pic.field(u"ID_INST").setAsInteger(acc.idInst);
            pic.field(u"ID_PIC").setAsInteger(col * 1000 + p);
            // Odd-numbered pictures hang on the column and even-numbered ones on an event. For
            // example, column 3 with p = 6 lands on event 3006, and p = 7 lands on column 3.
            pic.field(p % 2 ? u"ID_RSR" : u"ID_RZD").setAsInteger(p % 2 ? col : col * 1000 + p % kEvents);
            pic.field(u"PICT").setAsBytes(bytes(2000, p));
            pic.post();
        }
    }
    ASSERT_EQ(c->apply("ApplyChangesPolaRZD", rzd), QString());
    ASSERT_EQ(c->apply("ApplyChangesPolaPIC", pic), QString());

    std::atomic<int> acked{0};
    std::atomic<bool> done{false};
    QList<int> acknowledged;
    std::thread deleter([&] {
        // A client of its own that shares the fixture's session and accepts a request that gets no
        // answer, so the kill ends its loop instead of failing the test.
        Client d(server->port());
        d.setTolerateNoAnswer(true);
        d.session() = c->session();
        for (int col = 1; col <= kColumns; ++col) {
            const Answer a = d.get("UsunRSR", {inst, QString::number(col), ""});
            // The first request without a 200 marks the kill; no delete is acknowledged after it.
            if (a.status != 200) break;
            // acknowledged is written only by this thread and read only after the join below.
            acknowledged << col;
            ++acked;
        }
        done = true;
    });
    // Kills the server once half the deletes have been acknowledged, or as soon as the deleter has
    // finished.
    while (acked.load() < kColumns / 2 && !done.load())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    server->kill();
    deleter.join();
    server->restart();

    int inTrash = 0;
    for (int col = 1; col <= kColumns; ++col) {
        SCOPED_TRACE(col);
        // A NULL trash_id means the column is live; otherwise it holds the column's entry.
        const QVariant entry =
            server->scalar("SELECT trash_id FROM rsr WHERE id_inst = ? AND id_rsr = ?", {acc.idInst, col});
        // The entry is turned into text as a number, so the event count compares against exactly
        // the same state.
        const QString same = entry.isNull() ? QStringLiteral("trash_id IS NULL")
                                            : QStringLiteral("trash_id = %1").arg(entry.toLongLong());
        // All 20 events share their column's state, either all live or all in its entry.
        EXPECT_EQ(server
                      ->scalar("SELECT COUNT(*) FROM rzd WHERE id_inst = ? AND id_rsr = ? AND " + same,
                               {acc.idInst, col})
                      .toInt(),
                  kEvents);
        // Its pictures are not marked: they are in the trash through it.
        EXPECT_EQ(
            server
                ->scalar(
                    "SELECT COUNT(*) FROM pic WHERE id_inst = ? AND (id_rsr = ? OR id_rzd IN (SELECT id_rzd "
                    "FROM rzd WHERE id_inst = ? AND id_rsr = ?)) AND trash_id IS NULL",
                    {acc.idInst, col, acc.idInst, col})
                .toInt(),
            kPictures);
        // A column in the trash has exactly one entry and exactly one D row, while a live column
        // has neither.
        const int entries =
            server->scalar("SELECT COUNT(*) FROM trash WHERE tbl = 'RSR' AND rec_key = ?", {col}).toInt();
        const int deletions =
            server
                ->scalar("SELECT COUNT(*) FROM history WHERE tbl = 'RSR' AND rec_key = ? AND kind = 'D'",
                         {col})
                .toInt();
        EXPECT_EQ(entries, entry.isNull() ? 0 : 1);
        EXPECT_EQ(deletions, entries);
        // An acknowledged delete must have survived the kill.
        if (acknowledged.contains(col)) EXPECT_FALSE(entry.isNull()) << "acknowledged, so in the trash";
        inTrash += !entry.isNull();
    }
    // At least the six deletes waited for before the kill are in the trash.
    EXPECT_GE(inTrash, kColumns / 2);
    // The trash as a client sees it, through a fresh login after the restart, lists exactly the
    // columns found there.
    Client after(server->port());
    ASSERT_EQ(after.text("Logowanie", {wire::kAppId, acc.login, acc.password, ""}), "0");
    EXPECT_EQ(after.load("GetKosz", {inst}).recordCount(), inTrash);
}

// A database from before the history and the trash: every row is kept and works with both.
TEST_P(History, ADatabaseFromBeforeGainsHistoryAndTrashWithEveryRow) {
    // A column with an event and a picture on the event, so the delete and restore below cross all
    // three tables.
    const int col = add("RSR", {{"NUMERID", "00007"}, {"NGPS", "50.5"}});
    const int ev = add("RZD", {{"ID_RSR", col}, {"ID_LZD", 1}});
    const int p = add("PIC", {{"ID_RZD", ev}, {"NAZWA", "a.jpg"}, {"PICT", bytes(4000, 9)}});
    auto loads = [&](Client& k) {
        return QStringList{dump(k.load("GetRejestr", {inst})), dump(k.load("GetZdarzenia", {inst, "0"})),
                           dump(k.load("GetPolaPIC", {inst, QString::number(p)}))};
    };
    const QStringList before = loads(*c);
    int code = 0;
    server->terminate(&code);
    // A database of the release before the history, the trash and the inspections.
    dropDueDates(*server);
    // Removes what came with those releases: their tables and indexes, the trash and history
    // columns, and the schema versions 200 to 399. On restart the server then has to lay them out
    // again on a database that already holds rows.
    for (const char* t : {"inspection_schedule", "digest_claims", "firm_settings"})
        server->exec(QStringLiteral("DROP TABLE %1").arg(t));
    server->exec("DROP INDEX rzd_due");
    server->exec("DROP TABLE history");
    server->exec("DROP TABLE history_heads");
    server->exec("DROP TABLE trash");
    server->exec("DROP INDEX rsr_trash_numerid");
    for (const char* t : {"rsr", "lwp", "kwp", "rzd", "pic"}) {
        server->exec(QStringLiteral("DROP INDEX %1_trash").arg(t));
        server->exec(QStringLiteral("ALTER TABLE %1 DROP COLUMN trash_id").arg(t));
        // pic is left alone here because it has no hist_id column to drop.
        if (QLatin1String(t) != u"pic")
            server->exec(QStringLiteral("ALTER TABLE %1 DROP COLUMN hist_id").arg(t));
    }
    server->exec("DELETE FROM schema_version WHERE version >= 200 AND version < 400");
    server->restart();
    Client k(server->port());
    ASSERT_EQ(k.text("Logowanie", {wire::kAppId, acc.login, acc.password, ""}), "0");
    // Every row reads as it did before the tables were dropped.
    EXPECT_EQ(loads(k), before);
    // The first delete on the upgraded database must work, and must take the event along.
    EXPECT_EQ(k.call("UsunRSR", {inst, QString::number(col), ""})[1], QJsonValue(true));
    EXPECT_EQ(k.load("GetZdarzenia", {inst, "0"}).recordCount(), 0);
    MemTable kosz = k.load("GetKosz", {inst});
    ASSERT_EQ(kosz.recordCount(), 1);
    kosz.first();
    EXPECT_EQ(k.call("PrzywrocZKosza", {inst, QString::number(kosz.field(u"ID_KOSZ").asInteger()), ""})[1],
              QJsonValue(true));
    // After the restore, everything again matches what was loaded before the upgrade.
    EXPECT_EQ(loads(k), before);
}

// A copy made by --backup holds the history and the trash: a server started on it shows both and
// restores from it.
TEST(HistoryBackup, ACopyHoldsTheHistoryAndTheTrash) {
    // The backup is made of a SQLite database.
    ServerProcess s(Backend::Sqlite);
    Account acc = createAccount(s.port(), "kopia@firma.pl");
    const QString inst = QString::number(acc.idInst);
    const int col =
        addRecord(*acc.client, acc.idInst, "GetPolaRSR", "ApplyChangesPolaRSR", "RSR", {{"NUMERID", "K-1"}});
    ASSERT_EQ(acc.client->call("UsunRSR", {inst, QString::number(col), ""})[1], QJsonValue(true));
    const QString copy = s.dataDir() + "/kopia.sqlite";
    QProcess backup;
    // Runs the server binary just to make the copy, waits up to two minutes, and prints its error
    // output if it fails.
    backup.start(QStringLiteral(VEXIL_SERVER_BIN), {"--db", s.dbUrl(), "--backup", copy});
    ASSERT_TRUE(backup.waitForFinished(120000));
    ASSERT_EQ(backup.exitCode(), 0) << backup.readAllStandardError().toStdString();

    // A second server running on the copy alone; the login below shows that the account was copied
    // too.
    ServerProcess restored(Backend::Sqlite, {"--db", "sqlite:" + copy});
    Client c(restored.port());
    ASSERT_EQ(c.text("Logowanie", {wire::kAppId, acc.login, acc.password, ""}), "0");
    EXPECT_EQ(c.load("GetHistoria", {inst, "RSR", QString::number(col)}).recordCount(), 2);
    MemTable kosz = c.load("GetKosz", {inst});
    ASSERT_EQ(kosz.recordCount(), 1);
    kosz.first();
    EXPECT_EQ(c.call("PrzywrocZKosza", {inst, QString::number(kosz.field(u"ID_KOSZ").asInteger()), ""})[1],
              QJsonValue(true));
    EXPECT_EQ(c.load("GetRejestr", {inst}).recordCount(), 1);
}

// Every role learns how long the trash keeps what it deletes, as the server is set; the firm's
// own only.
TEST(HistoryTrashPeriod, EveryRoleOfTheFirmReadsTheServersPeriod) {
    // The trash period is set to 12 days on the command line.
    ServerProcess s(Backend::Sqlite, {"--trash-days", "12"});
    Account acc = createAccount(s.port(), "okres@firma.pl");
    const QString inst = QString::number(acc.idInst);
    // Every role added to the firm, and the owner, reads the same 12.
    for (const int role : {wire::RoleAdmin, wire::RoleUser, wire::RoleGuest}) {
        std::unique_ptr<Client> who = addUser(s, acc, QStringLiteral("rola%1@firma.pl").arg(role), role);
        EXPECT_EQ(who->call("GetOkresKosza", {inst}), QJsonArray{12}) << "role " << role;
    }
    EXPECT_EQ(acc.client->call("GetOkresKosza", {inst}), QJsonArray{12});
    Account other = createAccount(s.port(), "obca@firma.pl");
    // Another firm naming this firm, and a client that has not logged in, both fail with status
    // 500.
    EXPECT_EQ(other.client->get("GetOkresKosza", {inst}).status, 500);
    Client anonymous(s.port());
    EXPECT_EQ(anonymous.get("GetOkresKosza", {inst}).status, 500);
}

// A database whose history took its ids from SQLite's sequence table keeps every row, with its
// id, when the table is laid out again; new rows follow the newest id.
TEST(HistoryIds, RowsKeepTheirIdsWhenTheSequenceTableGoes) {
    // This layout and the sequence table are SQLite only, so the test runs only on SQLite.
    ServerProcess s(Backend::Sqlite);
    Account acc = createAccount(s.port(), "ids@firma.pl");
    const QString inst = QString::number(acc.idInst);
    int col = 0;
    for (const char* numer : {"I-1", "I-2", "I-3"})
        col = addRecord(*acc.client, acc.idInst, "GetPolaRSR", "ApplyChangesPolaRSR", "RSR",
                        {{"NUMERID", numer}});
    // Three inserts and one delete leave four history rows.
    ASSERT_EQ(acc.client->call("UsunRSR", {inst, QString::number(col), ""})[1], QJsonValue(true));
    int code = 0;
    s.terminate(&code);
    // The layout the history had before, its rows and the sequence's value copied over.
    s.exec("CREATE TABLE history_old (id INTEGER PRIMARY KEY AUTOINCREMENT, id_inst INTEGER NOT NULL,"
           " tbl VARCHAR(8) NOT NULL, rec_key INTEGER NOT NULL, id_tuh INTEGER, at_ms BIGINT NOT NULL,"
           " kind CHAR(1) NOT NULL, changes TEXT)");
    // The rows keep their ids. AUTOINCREMENT makes SQLite record the table in sqlite_sequence,
    // which the assert below checks before the restart.
    s.exec("INSERT INTO history_old SELECT id, id_inst, tbl, rec_key, id_tuh, at_ms, kind, changes FROM "
           "history");
    s.exec("DROP TABLE history");
    s.exec("ALTER TABLE history_old RENAME TO history");
    s.exec("CREATE INDEX history_record ON history(id_inst, tbl, rec_key, at_ms)");
    s.exec("CREATE INDEX history_journal ON history(id_inst, at_ms)");
    // Nor were the records' histories chained then.
    s.exec("DROP TABLE history_heads");
    // pic is not in this list, as in the upgrade test above.
    for (const char* t : {"rsr", "lwp", "kwp", "rzd"})
        s.exec(QStringLiteral("ALTER TABLE %1 DROP COLUMN hist_id").arg(QLatin1String(t)));
    // Forgetting versions 210 and 220 makes the server apply them again on restart.
    s.exec("DELETE FROM schema_version WHERE version IN (210, 220)");
    ASSERT_TRUE(s.scalar("SELECT 1 FROM sqlite_sequence WHERE name = 'history'").isValid());
    // Every row as it was, chained now besides.
    const QString rows =
        QStringLiteral("SELECT group_concat(id || '|' || id_inst || '|' || tbl || '|' || rec_key || '|' || "
                       "at_ms || '|' || kind"
                       " || '|' || COALESCE(changes, ''), ';') FROM (SELECT * FROM history ORDER BY id)");
    // Every row, as text in id order, and the newest id, taken before the restart.
    const QString before = s.scalar(rows).toString();
    const int newest = s.scalar("SELECT MAX(id) FROM history").toInt();
    ASSERT_EQ(s.scalar("SELECT COUNT(*) FROM history").toInt(), 4);

    s.restart();
    // The rows are unchanged. Only the delete, row 4, is chained, to row 3, the insert of the same
    // column; the other rows have no previous row.
    EXPECT_EQ(s.scalar(rows).toString(), before);
    EXPECT_EQ(s.scalar("SELECT group_concat(id || ':' || COALESCE(prev_id, 0), ' ') FROM "
                       "(SELECT * FROM history ORDER BY id)")
                  .toString(),
              "1:0 2:0 3:0 4:3");
    // The table is rebuilt without AUTOINCREMENT, and its entry in sqlite_sequence is gone.
    EXPECT_FALSE(s.scalar("SELECT sql FROM sqlite_master WHERE name = 'history'")
                     .toString()
                     .contains(QLatin1String("AUTOINCREMENT")));
    EXPECT_FALSE(s.scalar("SELECT 1 FROM sqlite_sequence WHERE name = 'history'").isValid());
    // The journal's index alone: a record's rows are found along their chain.
    EXPECT_EQ(s.scalar("SELECT group_concat(name) FROM sqlite_master WHERE tbl_name = 'history' AND "
                       "type = 'index' AND sql IS NOT NULL")
                  .toString(),
              "history_journal");
    // The history index left on the table is history_journal; indexes SQLite makes by itself have
    // no sql and are not counted.
    Client c(s.port());
    ASSERT_EQ(c.text("Logowanie", {wire::kAppId, acc.login, acc.password, ""}), "0");
    MemTable kosz = c.load("GetKosz", {inst});
    ASSERT_EQ(kosz.recordCount(), 1);
    kosz.first();
    EXPECT_EQ(c.call("PrzywrocZKosza", {inst, QString::number(kosz.field(u"ID_KOSZ").asInteger()), ""})[1],
              QJsonValue(true));
    MemTable his = c.load("GetHistoria", {inst, "RSR", QString::number(col)});
    // The insert, the delete and now the restore, which comes first.
    ASSERT_EQ(his.recordCount(), 3);
    his.first();
    EXPECT_EQ(his.field(u"RODZAJ").asString(), "R");
    // The restore takes the id after the newest one kept, here 5.
    EXPECT_EQ(his.field(u"ID_HIS").asInteger(), newest + 1);
}

// Every History test runs once against SQLite and once against PostgreSQL.
INSTANTIATE_TEST_SUITE_P(Db, History, testing::Values(Backend::Sqlite, Backend::Postgres), backendName);

} // namespace
