// Table methods: the layout of every load, round trips through change sets, joined fields,
// pick lists, bulk positions and deletions that are refused while a record is referred to.
#include "appserver/tests/testkit.h"
#include "wire/wire.h"

#include <QDate>
#include <thread>

using namespace vx;
using namespace vx::test;

namespace {

// Renders a layout as space-joined "NAME:type" entries. A nonzero size is appended, decimals also
// get "(precision,scale)", and key fields end in '*'. For example, a 15-character string NUMERID
// becomes "NUMERID:" + fieldTypeName + "15". Comparing two such strings shows exactly which field
// differs.
QString layoutOf(const MemTable& t) {
    QStringList out;
    for (const FieldDef& f : t.fieldDefs()) {
        QString s = f.name + ':' + fieldTypeName(f.type);
        if (f.size) s += QString::number(f.size);
        if (f.type == FieldType::Decimal) s += QStringLiteral("(%1,%2)").arg(f.precision).arg(f.scale);
        if (f.key) s += '*';
        out << s;
    }
    return out.join(' ');
}

// Fixture with one freshly created account; c is a non-owning pointer to that account's client,
// valid as long as acc lives.
class Tables : public ServerTest {
protected:
    void SetUp() override {
        ServerTest::SetUp();
        acc = createAccount(server->port(), "tabele@firma.pl");
        inst = QString::number(acc.idInst);
        c = acc.client.get();
    }
    // Adds a record to a single-record table and answers its new key.
    int addRecord(const QString& load, const QString& post, const QString& code,
                  const QList<QPair<QString, QVariant>>& values) {
        MemTable t = emptyRecord(*c, load, acc.idInst, "mtPola" + code);
        const int id = newId(*c, code);
        t.append();
        t.field(u"ID_INST").setAsInteger(acc.idInst);
        t.field("ID_" + code).setAsInteger(id);
        for (const auto& [f, v] : values)
            t.field(f).setValue(v);
        t.post();
        EXPECT_EQ(c->apply(post, t), QString()) << code.toStdString();
        return id;
    }
    Account acc;
    QString inst;
    Client* c = nullptr;
};

// For every load, the raw answer must be an array holding one object with exactly one member, the
// dataset. Its decoded field names must then match the expected order. GetPolaTJM and GetPolaLZD
// take a value and then the field to look it up by.
TEST_P(Tables, EveryLoadAnswersOneDatasetWithItsLayout) {
    struct Case {
        QString method;
        QStringList args;
        QStringList fields; // names in order; the full type check follows for the register
    };
    const QList<Case> cases{
        {"GetRejestr",
         {inst},
         {"ID_INST", "ID_RSR", "NUMERID", "MIEJSCOWOSC", "ULICA", "UWAGI", "NGPS", "EGPS", "TYP", "ZASILANIE",
          "DATAMTZ", "ID_TUH", "AKT"}},
        {"GetLRejestr",
         {inst},
         {"ID_INST", "ID_RSR", "NUMERID", "MIEJSCOWOSC", "ULICA", "UWAGI", "NGPS", "EGPS", "TYP", "ZASILANIE",
          "DATAMTZ", "ID_TUH", "AKT"}},
        {"GetPolaRSR",
         {inst, "0"},
         {"ID_INST", "ID_RSR", "NUMERID", "MIEJSCOWOSC", "ULICA", "UWAGI", "NGPS", "EGPS", "TYP", "ZASILANIE",
          "DATAMTZ", "ID_TUH", "AKT", "NUM"}},
        {"GetPolaLWP",
         {inst, "0"},
         {"ID_INST", "ID_LWP", "ID_KWP", "ID_RSR", "ILOSC", "NS", "UWAGI", "STAT"}},
        {"GetPozPodz",
         {inst, "1"},
         {"ID_INST", "ID_LWP", "ID_KWP", "ID_RSR", "ILOSC", "NS", "UWAGI", "NAZWA", "KOD", "ID_TUH", "AKT",
          "ID_JM", "JM"}},
        {"GetPodzespoly",
         {inst},
         {"ID_INST", "ID_KWP", "NAZWA", "KOD", "UWAGI", "ID_TUH", "AKT", "ID_JM", "JM"}},
        {"GetPolaKWP", {inst, "0"}, {"ID_INST", "ID_KWP", "NAZWA", "KOD", "UWAGI", "ID_TUH", "AKT", "ID_JM"}},
        {"GetPolaTJM", {"1", "ID_JM"}, {"ID_JM", "JM", "NAZWAJM", "JMO"}},
        {"GetZdarzenia",
         {inst, "0"},
         {"ID_INST", "ID_RZD", "ID_RSR", "ID_LZD", "NAZWA", "UWAGI", "ID_TUH", "DATAOPER", "ZADANIE",
          "NUMERID", "MIEJSCOWOSC", "ULICA"}},
        {"GetPolaRZD",
         {inst, "0"},
         {"ID_INST", "ID_RZD", "ID_RSR", "ID_LZD", "NAZWA", "UWAGI", "ID_TUH", "DATAOPER"}},
        {"GetPolaLZD", {"2", "ID_LZD"}, {"ID_LZD", "NAZWA", "UWAGI"}},
        {"GetListaPic",
         {inst, ""},
         {"ID_INST", "ID_PIC", "ID_RSR", "ID_RZD", "ID_KWP", "NAZWA", "UWAGI", "NGPS", "EGPS", "ID_TUH",
          "MINPIC", "TZ"}},
        {"GetPolaPIC",
         {inst, "0"},
         {"ID_INST", "ID_PIC", "ID_RSR", "ID_RZD", "ID_KWP", "NAZWA", "UWAGI", "PICT", "NGPS", "EGPS",
          "ID_TUH", "MINPIC", "TZ"}},
        {"GetListaTUH",
         {inst, "0"},
         {"ID_APP", "ID_INST", "ID_TUH", "EMAIL", "LOGIN", "HASLO", "IMIE", "NAZWISKO", "ID_DZL", "GRUPA"}},
    };
    for (const Case& k : cases) {
        // The raw call checks the envelope; the separate load below checks the decoded layout.
        const QJsonArray r = c->call(k.method, k.args);
        ASSERT_EQ(r.size(), 1) << k.method.toStdString();
        ASSERT_TRUE(r[0].isObject());
        EXPECT_EQ(r[0].toObject().size(), 1) << k.method.toStdString() << ": exactly one dataset";
        MemTable t = c->load(k.method, k.args);
        QStringList names;
        for (const FieldDef& f : t.fieldDefs())
            names << f.name;
        EXPECT_EQ(names, k.fields) << k.method.toStdString();
    }
    // Only the GetPolaRSR load gets the full type check. It is compared against a hand-built
    // layout, as layoutOf strings.
    EXPECT_EQ(layoutOf(c->load("GetPolaRSR", {inst, "0"})), layoutOf([] {
                  MemTable t;
                  t.setFieldDefs({FieldDef::integer("ID_INST", true, true),
                                  FieldDef::integer("ID_RSR", true, true), FieldDef::string("NUMERID", 15),
                                  FieldDef::string("MIEJSCOWOSC", 50), FieldDef::string("ULICA", 100),
                                  FieldDef::memo("UWAGI"), FieldDef::decimal("NGPS", 18, 6),
                                  FieldDef::decimal("EGPS", 18, 6), FieldDef::string("TYP", 10),
                                  FieldDef::string("ZASILANIE", 10), FieldDef::date("DATAMTZ"),
                                  FieldDef::integer("ID_TUH"), FieldDef::fixedString("AKT", 1),
                                  FieldDef::integer("NUM")});
                  return t;
              }()));
    // The users list holds the owner and never a password.
    MemTable users = c->load("GetListaTUH", {inst, "12345"});
    // The second argument is 12345, yet the one row returned is the owner's, and its HASLO comes
    // back null.
    ASSERT_EQ(users.recordCount(), 1);
    EXPECT_TRUE(users.field(u"HASLO").isNull());
    EXPECT_EQ(users.field(u"LOGIN").asString(), "tabele@firma.pl");
    // A lookup by value: "szt" searched in JM gives ID_JM 1; the name searched in NAZWA gives
    // ID_LZD 2.
    EXPECT_EQ(c->load("GetPolaTJM", {"szt", "JM"}).field(u"ID_JM").asInteger(), 1);
    EXPECT_EQ(c->load("GetPolaLZD", {QStringLiteral("Przegląd"), "NAZWA"}).field(u"ID_LZD").asInteger(), 2);
    // Searching by NAZWAJM or UWAGI answers 500, although both fields are in those layouts.
    EXPECT_EQ(c->get("GetPolaTJM", {"1", "NAZWAJM"}).status, 500);
    EXPECT_EQ(c->get("GetPolaLZD", {"1", "UWAGI"}).status, 500);
}

TEST_P(Tables, DecimalsKeepAllTheirDigitsAndIntegersTooWideForTheirFieldAreRefused) {
    // Both values use the full 18 digits with 6 after the point, one of them at the negative
    // extreme.
    const QString north = QStringLiteral("123456789012.345678"),
                  east = QStringLiteral("-999999999999.999999");
    const int id = addRecord("GetPolaRSR", "ApplyChangesPolaRSR", "RSR",
                             {{"NUMERID", "D-18"}, {"NGPS", north}, {"EGPS", east}, {"NUM", 7}});
    // Cast to text inside the database, the stored value must equal the input string exactly.
    EXPECT_EQ(server->scalar("SELECT CAST(ngps AS TEXT) FROM rsr WHERE id_rsr = ?", {id}).toString(), north)
        << "stored as written";
    // The same exact text must come back both from the single-record load and from the register
    // list.
    for (const auto& [method, args] : {std::pair{"GetPolaRSR", QStringList{inst, QString::number(id)}},
                                       std::pair{"GetRejestr", QStringList{inst}}}) {
        const MemTable t = c->load(method, args);
        ASSERT_EQ(t.recordCount(), 1) << method;
        EXPECT_EQ(t.record(0).asString(u"NGPS"), north) << method;
        EXPECT_EQ(t.record(0).asString(u"EGPS"), east) << method;
    }

    // A value the field cannot hold, put there behind the server's back, is refused by name
    // rather than cut to 32 bits.
    if (GetParam() == Backend::Postgres) server->exec("ALTER TABLE rsr ALTER COLUMN num TYPE BIGINT");
    // 3000000000 is above 2147483647, the largest 32-bit signed value. On Postgres the column is
    // first widened to BIGINT so the update itself is accepted; SQLite stores the value as it is.
    server->exec("UPDATE rsr SET num = 3000000000 WHERE id_rsr = ?", {id});
    const Answer wide = c->get("GetPolaRSR", {inst, QString::number(id)});
    EXPECT_EQ(wide.status, 500);
    // The error must name both the field and the value instead of returning a truncated number.
    EXPECT_TRUE(wide.error().contains("NUM") && wide.error().contains("3000000000"))
        << wide.error().toStdString();
}

TEST_P(Tables, RegisterRoundTripPickListsAndNumbers) {
    const int first = addRecord("GetPolaRSR", "ApplyChangesPolaRSR", "RSR",
                                {{"NUMERID", "00001-2024"},
                                 {"MIEJSCOWOSC", QStringLiteral("Łódź")},
                                 {"ULICA", QStringLiteral("Piotrkowska 1/3")},
                                 {"UWAGI", QStringLiteral("uwagi\r\nwiele linii")},
                                 {"NGPS", 51.759248},
                                 {"EGPS", -19.455983},
                                 {"TYP", "Okrągły"},
                                 {"ZASILANIE", "230V"},
                                 {"DATAMTZ", QDate(2024, 3, 5)},
                                 {"ID_TUH", 0},
                                 {"AKT", "0"},
                                 {"NUM", 1}});
    // This is the tenant's first RSR record, and its key comes out as 1.
    EXPECT_EQ(first, 1) << "a tenant's keys start small";
    // These give four records in all: TYP appears three times with distinct values, and ZASILANIE
    // twice with the same value.
    addRecord("GetPolaRSR", "ApplyChangesPolaRSR", "RSR", {{"TYP", "Ścienny"}, {"ZASILANIE", "230V"}});
    addRecord("GetPolaRSR", "ApplyChangesPolaRSR", "RSR", {{"TYP", "Bęben"}});
    addRecord("GetPolaRSR", "ApplyChangesPolaRSR", "RSR", {});

    MemTable r = c->load("GetPolaRSR", {inst, QString::number(first)});
    ASSERT_EQ(r.recordCount(), 1);
    EXPECT_EQ(r.field(u"MIEJSCOWOSC").asString(), QStringLiteral("Łódź"));
    EXPECT_EQ(r.field(u"UWAGI").asString(), QStringLiteral("uwagi\r\nwiele linii"));
    EXPECT_DOUBLE_EQ(r.field(u"NGPS").asFloat(), 51.759248);
    EXPECT_DOUBLE_EQ(r.field(u"EGPS").asFloat(), -19.455983);
    EXPECT_EQ(r.field(u"DATAMTZ").value().toDate(), QDate(2024, 3, 5));
    EXPECT_EQ(r.field(u"AKT").asString(), "0");
    EXPECT_EQ(c->load("GetRejestr", {inst}).recordCount(), 4);

    // Each list answers each distinct value once, joined by CR LF. The two 230V records give one
    // line, and the record without TYP adds nothing.
    EXPECT_EQ(c->text("ListaTyp", {inst}), QStringLiteral("Bęben\r\nOkrągły\r\nŚcienny"));
    EXPECT_EQ(c->text("ListaZasilanie", {inst}), "230V");

    // Editing sends only what changed; the rest of the row stays.
    r.edit();
    r.field(u"ULICA").setAsString(QStringLiteral("Nowa 2"));
    // Clearing the field must reach the server as a change: the reload shows null, not the old
    // value and not an empty string.
    r.field(u"TYP").clear();
    r.post();
    ASSERT_EQ(c->apply("ApplyChangesPolaRSR", r), QString());
    MemTable again = c->load("GetPolaRSR", {inst, QString::number(first)});
    EXPECT_EQ(again.field(u"ULICA").asString(), QStringLiteral("Nowa 2"));
    EXPECT_TRUE(again.field(u"TYP").isNull());
    EXPECT_EQ(again.field(u"MIEJSCOWOSC").asString(), QStringLiteral("Łódź"));

    // Sequence numbers per tenant and year; 00001-2024 is the first column's already.
    EXPECT_EQ(c->text("NumNext", {inst, "2024"}), "2");
    EXPECT_EQ(c->text("NumNext", {inst, "2024"}), "3");
    EXPECT_EQ(c->text("NumNext", {inst, "2025"}), "1");
    EXPECT_EQ(c->get("NumNext", {inst, "rok"}).status, 500);
}

TEST_P(Tables, CatalogueEquipmentEventsAndAttachments) {
    const int col = addRecord("GetPolaRSR", "ApplyChangesPolaRSR", "RSR",
                              {{"NUMERID", "00007-2024"}, {"MIEJSCOWOSC", "Kraków"}, {"ULICA", "Rynek"}});
    const int lamp = addRecord("GetPolaKWP", "ApplyChangesPolaKWP", "KWP",
                               {{"NAZWA", "Lampa LED"}, {"KOD", "LED-1"}, {"ID_JM", 1}, {"AKT", "0"}});
    const int foil =
        addRecord("GetPolaKWP", "ApplyChangesPolaKWP", "KWP", {{"NAZWA", "Folia"}, {"KOD", "F"}});
    // Two cards are listed; JM is joined from ID_JM 1, and the card added without ID_JM is still
    // listed.
    MemTable cards = c->load("GetPodzespoly", {inst});
    ASSERT_EQ(cards.recordCount(), 2);
    ASSERT_TRUE(cards.locate(u"ID_KWP", lamp));
    EXPECT_EQ(cards.field(u"JM").asString(), "szt");
    // ListaKWP answers the named field of each card, lamp before foil, joined by CR LF.
    EXPECT_EQ(c->text("ListaKWP", {inst, "NAZWA"}), "Lampa LED\r\nFolia");
    EXPECT_EQ(c->text("ListaKWP", {inst, "ID_KWP"}), QStringLiteral("%1\r\n%2").arg(lamp).arg(foil));
    // A field argument that carries extra SQL text is refused with 500.
    EXPECT_EQ(c->get("ListaKWP", {inst, "nazwa FROM tuh --"}).status, 500);
    EXPECT_EQ(c->text("ListaJM", {}).split("\r\n").first(), "szt");

    // Bulk positions: one per listed card, quantity 1, CR LF or LF between keys.
    const QJsonArray gen =
        c->call("GenerujPozycjeLWP",
                {inst, QStringLiteral("%1\r\n%2\r\n%1\r\n").arg(lamp).arg(foil), QString::number(col)});
    // The list lamp, foil, lamp with a trailing CR LF gives 3 positions: the repeated key counts
    // twice and the trailing empty entry is skipped. The answer is the column key and the count as
    // text.
    EXPECT_EQ(gen, (QJsonArray{QString::number(col), "3"}));
    MemTable pos = c->load("GetPozPodz", {inst, QString::number(col)});
    ASSERT_EQ(pos.recordCount(), 3);
    ASSERT_TRUE(pos.locate(u"ID_KWP", lamp));
    EXPECT_EQ(pos.field(u"NAZWA").asString(), "Lampa LED");
    EXPECT_EQ(pos.field(u"KOD").asString(), "LED-1");
    EXPECT_EQ(pos.field(u"JM").asString(), "szt");
    EXPECT_DOUBLE_EQ(pos.field(u"ILOSC").asFloat(), 1.0);
    // The list "1\r\nx" is refused whole: the count stays 3, so even the valid first key is not
    // added.
    EXPECT_EQ(c->get("GenerujPozycjeLWP", {inst, "1\r\nx", QString::number(col)}).status, 500);
    EXPECT_EQ(c->load("GetPozPodz", {inst, QString::number(col)}).recordCount(), 3)
        << "nothing made from a bad list";

    // Events carry their type's name and the column's place.
    const int ev = addRecord("GetPolaRZD", "ApplyChangesPolaRZD", "RZD",
                             {{"ID_RSR", col},
                              {"ID_LZD", 2},
                              {"NAZWA", QStringLiteral("Zdarzenie: Przegląd")},
                              {"DATAOPER", QDate(2025, 1, 2)},
                              {"ID_TUH", 0}});
    // ZADANIE comes from event type 2's name, not from the event's own NAZWA. NUMERID and
    // MIEJSCOWOSC come from the column.
    MemTable events = c->load("GetZdarzenia", {inst, QString::number(col)});
    ASSERT_EQ(events.recordCount(), 1);
    EXPECT_EQ(events.field(u"ZADANIE").asString(), QStringLiteral("Przegląd"));
    EXPECT_EQ(events.field(u"NUMERID").asString(), "00007-2024");
    EXPECT_EQ(events.field(u"MIEJSCOWOSC").asString(), "Kraków");
    // Argument "0" lists all of the tenant's events; the unknown key 999 lists none.
    EXPECT_EQ(c->load("GetZdarzenia", {inst, "0"}).recordCount(), 1);
    EXPECT_EQ(c->load("GetZdarzenia", {inst, "999"}).recordCount(), 0);

    // Attachments: content only in the single record, the list filtered by owner.
    QByteArray content;
    // 70000 bytes, more than 65535, with every byte value 0 to 255 occurring.
    for (int i = 0; i < 70000; ++i)
        content.append(char(i % 256));
    const int pic = addRecord("GetPolaPIC", "ApplyChangesPolaPIC", "PIC",
                              {{"ID_RZD", ev},
                               {"NAZWA", "raport.pdf"},
                               {"PICT", content},
                               {"MINPIC", QByteArray("mini")},
                               {"TZ", 5}});
    addRecord("GetPolaPIC", "ApplyChangesPolaPIC", "PIC",
              {{"ID_RSR", col}, {"NAZWA", "foto.jpg"}, {"PICT", QByteArray("jpg")}});
    // The owner condition picks the event's attachment or the column's attachment; no attachment
    // has card 1, and an empty condition lists both.
    EXPECT_EQ(c->load("GetListaPic", {inst, QStringLiteral(" and ID_RZD = %1").arg(ev)}).recordCount(), 1);
    EXPECT_EQ(c->load("GetListaPic", {inst, QStringLiteral(" and ID_RSR = %1").arg(col)}).recordCount(), 1);
    EXPECT_EQ(c->load("GetListaPic", {inst, " and ID_KWP = 1"}).recordCount(), 0);
    EXPECT_EQ(c->load("GetListaPic", {inst, ""}).recordCount(), 2);
    MemTable one = c->load("GetPolaPIC", {inst, QString::number(pic)});
    // PICT is only in the single-record layout, so the full content is checked here.
    EXPECT_EQ(one.field(u"PICT").asBytes(), content);
    EXPECT_EQ(one.field(u"TZ").asInteger(), 5);
    // An attachment needs exactly one owner.
    MemTable orphan = emptyRecord(*c, "GetPolaPIC", acc.idInst, "mtPolaPIC");
    orphan.append();
    orphan.field(u"ID_INST").setAsInteger(acc.idInst);
    orphan.field(u"ID_PIC").setAsInteger(newId(*c, "PIC"));
    orphan.post();
    // None of ID_RSR, ID_RZD or ID_KWP is set, and the apply answers an error text.
    EXPECT_FALSE(c->apply("ApplyChangesPolaPIC", orphan).isEmpty());

    // Deletion waits until nothing refers to the record.
    auto usun = [&](const char* m, int id) { return c->call(m, {inst, QString::number(id), ""}); };
    // A deletion answers the array [message, result]. The column is still referred to by the three
    // positions, so the result is false and the message says why.
    QJsonArray refused = usun("UsunRSR", col);
    EXPECT_EQ(refused[1], QJsonValue(false));
    EXPECT_TRUE(refused[0].toString().contains(QStringLiteral("pozycje")))
        << refused[0].toString().toStdString();
    // The lamp is still used by positions, and the event still has its attachment. Once the
    // attachment is deleted, the event deletion succeeds.
    EXPECT_EQ(usun("UsunKWP", lamp)[1], QJsonValue(false));
    EXPECT_EQ(usun("UsunRZD", ev)[1], QJsonValue(false));
    EXPECT_EQ(usun("UsunPIC", pic)[1], QJsonValue(true));
    EXPECT_EQ(usun("UsunRZD", ev)[1], QJsonValue(true));
    // pos still holds the three positions loaded earlier, so their keys are used to delete them
    // one by one.
    for (int i = 0; i < pos.recordCount(); ++i) {
        pos.setRecNo(i);
        EXPECT_EQ(usun("UsunLWP", pos.field(u"ID_LWP").asInteger())[1], QJsonValue(true));
    }
    // With its positions gone, the lamp can now be deleted.
    EXPECT_EQ(usun("UsunKWP", lamp)[1], QJsonValue(true));
    EXPECT_EQ(usun("UsunRSR", col)[1], QJsonValue(false)) << "the photo still belongs to it";
    // A key that does not exist answers false as well.
    EXPECT_EQ(usun("UsunRSR", 4242)[1], QJsonValue(false));
}

// Each case fills a fresh empty record table. The error text must contain the expected part, and
// the fingerprint taken before must stay unchanged.
TEST_P(Tables, MalformedChangeSetsAreRefusedWholesale) {
    const int col = addRecord("GetPolaRSR", "ApplyChangesPolaRSR", "RSR", {{"MIEJSCOWOSC", "Gdańsk"}});
    const QString before = server->fingerprint();
    struct Case {
        const char* name;
        std::function<void(MemTable&)> edit;
        const char* message; // a part of the expected text
    };
    const QList<Case> cases{
        {"text longer than its field",
         [&](MemTable& t) {
             t.append();
             t.field(u"ID_INST").setAsInteger(acc.idInst);
             t.field(u"ID_RSR").setAsInteger(900);
             // 51 characters, one more than the 50 that MIEJSCOWOSC has in the layout.
             t.field(u"MIEJSCOWOSC").setAsString(QString(51, u'ż'));
             t.post();
         },
         "MIEJSCOWOSC"},
        {"second row bad, first row must not stay",
         [&](MemTable& t) {
             // The first row is valid and the second has 16 characters in the 15-character
             // NUMERID. The unchanged fingerprint shows that the first row was not kept either.
             t.append();
             t.field(u"ID_INST").setAsInteger(acc.idInst);
             t.field(u"ID_RSR").setAsInteger(901);
             t.post();
             t.append();
             t.field(u"ID_INST").setAsInteger(acc.idInst);
             t.field(u"ID_RSR").setAsInteger(902);
             t.field(u"NUMERID").setAsString(QString(16, '1'));
             t.post();
         },
         "NUMERID"},
        {"missing key value",
         [&](MemTable& t) {
             t.append();
             t.field(u"ID_INST").setAsInteger(acc.idInst);
             t.post();
         },
         "ID_RSR"},
        {"update of a row that does not exist",
         [&](MemTable& t) {
             // appendRecord followed by commitUpdates makes the row look loaded, so the edit goes
             // out as a modification of key 7777, which does not exist.
             t.appendRecord({acc.idInst, 7777});
             t.commitUpdates();
             t.edit();
             t.field(u"ULICA").setAsString("x");
             t.post();
         },
         "7777"},
        {"key changed in an update",
         [&](MemTable& t) {
             // The same trick on the real key col, this time changing the key itself to col + 100.
             t.appendRecord({acc.idInst, col});
             t.commitUpdates();
             t.edit();
             t.field(u"ID_RSR").setAsInteger(col + 100);
             t.post();
         },
         "klucza"},
    };
    for (const Case& k : cases) {
        MemTable t = emptyRecord(*c, "GetPolaRSR", acc.idInst, "mtPolaRSR");
        k.edit(t);
        const QString err = c->apply("ApplyChangesPolaRSR", t);
        EXPECT_TRUE(err.contains(QString::fromUtf8(k.message))) << k.name << ": " << err.toStdString();
        EXPECT_EQ(server->fingerprint(), before) << k.name;
    }
    // Required values of positions, and change sets that are not change sets at all.
    MemTable lwp = emptyRecord(*c, "GetPolaLWP", acc.idInst, "mtPolaLWP");
    lwp.append();
    lwp.field(u"ID_INST").setAsInteger(acc.idInst);
    lwp.field(u"ID_LWP").setAsInteger(5);
    lwp.field(u"ID_RSR").setAsInteger(col);
    lwp.post();
    // The position has ID_RSR but no ID_KWP, and the error must name ID_KWP.
    EXPECT_TRUE(c->apply("ApplyChangesPolaLWP", lwp).contains("ID_KWP"));
    // The bodies are: a plain string, an empty object, text that is not base64, and a fixed
    // literal payload under the table name. Each must answer 500 with an error.
    for (const QJsonValue& body : {QJsonValue("tekst"), QJsonValue(QJsonObject{}),
                                   QJsonValue(QJsonObject{{"mtPolaRSR", "!!!nie-base64"}}),
                                   QJsonValue(QJsonObject{{"mtPolaRSR", "eJwDAAAAAAE="}})}) {
        const Answer a = c->post("ApplyChangesPolaRSR", QJsonArray{body});
        EXPECT_EQ(a.status, 500);
        EXPECT_FALSE(a.error().isEmpty());
    }
    // A change set without the key fields cannot locate rows.
    MemTable bare("mtPolaRSR");
    bare.setFieldDefs({FieldDef::string("MIEJSCOWOSC", 50)});
    bare.setCachedUpdates(true);
    bare.open();
    bare.append();
    bare.field(u"MIEJSCOWOSC").setAsString("x");
    bare.post();
    EXPECT_TRUE(c->apply("ApplyChangesPolaRSR", bare).contains("ID_INST"));
    // The fingerprint is checked once more after the position, body and bare-table refusals.
    EXPECT_EQ(server->fingerprint(), before);
}

// A column's number names one column of the firm: a second column with it is refused, by insert
// or by edit, naming the column that has it; empty numbers and other firms' numbers do not count;
// the next number skips numbers in use.
TEST_P(Tables, ColumnNumbersAreUniquePerFirm) {
    // This column keeps its number through the whole test, and its key appears in the refusal
    // text.
    const int first = addRecord("GetPolaRSR", "ApplyChangesPolaRSR", "RSR",
                                {{"NUMERID", "00017-2026"},
                                 {"MIEJSCOWOSC", QStringLiteral("Łódź")},
                                 {"ULICA", QStringLiteral("Piotrkowska 1")}});
    // The full refusal text is compared exactly, with the holding column's place and key filled
    // in.
    const QString refusal =
        QStringLiteral("Numer 00017-2026 ma już inny słup: Łódź, Piotrkowska 1 (klucz %1). Podaj inny numer "
                       "albo pobierz kolejny.")
            .arg(first);
    // Columns without a number, or with an empty one, are as many as the firm likes.
    for (const QVariant& none : {QVariant(), QVariant(QString())})
        for (int i = 0; i < 2; ++i)
            addRecord("GetPolaRSR", "ApplyChangesPolaRSR", "RSR", {{"NUMERID", none}});
    // Taken after the four columns with no number or an empty one, so those four are part of the
    // baseline.
    const QString before = server->fingerprint();

    MemTable t = emptyRecord(*c, "GetPolaRSR", acc.idInst, "mtPolaRSR");
    t.append();
    t.field(u"ID_INST").setAsInteger(acc.idInst);
    t.field(u"ID_RSR").setAsInteger(newId(*c, "RSR"));
    t.field(u"NUMERID").setAsString("00017-2026");
    t.post();
    // Inserting a column with the taken number answers exactly the refusal text, and nothing is
    // stored.
    EXPECT_EQ(c->apply("ApplyChangesPolaRSR", t), refusal);
    EXPECT_EQ(server->fingerprint(), before);

    const int second = addRecord("GetPolaRSR", "ApplyChangesPolaRSR", "RSR", {{"NUMERID", "00018-2026"}});
    MemTable edit = c->load("GetPolaRSR", {inst, QString::number(second)});
    edit.edit();
    edit.field(u"NUMERID").setAsString("00017-2026");
    edit.post();
    // Editing another column to the taken number is refused the same way, and its stored number
    // stays 00018-2026.
    EXPECT_EQ(c->apply("ApplyChangesPolaRSR", edit), refusal);
    EXPECT_EQ(server->scalar("SELECT numerid FROM rsr WHERE id_rsr = ?", {second}).toString(), "00018-2026");
    // The column that has the number keeps it through an edit of another field.
    MemTable own = c->load("GetPolaRSR", {inst, QString::number(first)});
    own.edit();
    own.field(u"ULICA").setAsString(QStringLiteral("Piotrkowska 2"));
    own.post();
    // An edit of another field on the column that holds the number is accepted, so the check does
    // not count a column against itself.
    EXPECT_EQ(c->apply("ApplyChangesPolaRSR", own), QString());

    // Another firm may use the same number.
    Account other = createAccount(server->port(), "inna.firma@firma.pl");
    // The namespace function is named with test:: because the fixture's own addRecord, which has a
    // different signature, hides it.
    test::addRecord(*other.client, other.idInst, "GetPolaRSR", "ApplyChangesPolaRSR", "RSR",
                    {{"NUMERID", "00017-2026"}});

    // The next number skips those in use: 1 and 2 are typed in already, 4 too.
    for (const char* n : {"00001-2030", "00002-2030", "00004-2030"})
        addRecord("GetPolaRSR", "ApplyChangesPolaRSR", "RSR", {{"NUMERID", n}});
    // With 1, 2 and 4 typed in, the first call answers 3 and the next one skips 4 to answer 5.
    EXPECT_EQ(c->text("NumNext", {inst, "2030"}), "3");
    EXPECT_EQ(c->text("NumNext", {inst, "2030"}), "5");
}

// Two servers on one database saving columns with the same number at the same moment: one
// column gets it, the other is refused in Polish; never two columns with one number.
TEST_P(Tables, TwoServersRacingForOneNumberStoreItOnce) {
    // A second server process on the same database, signed into the same account; a login answer
    // of "0" counts as success.
    ServerProcess second(GetParam(), {"--db", server->dbUrl()});
    Client other(second.port());
    ASSERT_EQ(other.text("Logowanie", {wire::kAppId, acc.login, acc.password, ""}), "0");
    constexpr int kRounds = 12;
    int refused = 0;
    for (int round = 0; round < kRounds; ++round) {
        const QString number = QStringLiteral("W-%1").arg(round);
        MemTable a = emptyRecord(*c, "GetPolaRSR", acc.idInst, "mtPolaRSR");
        MemTable b = emptyRecord(other, "GetPolaRSR", acc.idInst, "mtPolaRSR");
        // Both change sets are complete before either thread starts. Each takes its key from its
        // own server through newId, and both carry the same number.
        for (auto [t, client] : {std::pair{&a, c}, std::pair{&b, &other}}) {
            t->append();
            t->field(u"ID_INST").setAsInteger(acc.idInst);
            t->field(u"ID_RSR").setAsInteger(newId(*client, "RSR"));
            t->field(u"NUMERID").setAsString(number);
            t->post();
        }
        QString errA, errB;
        // The two applies run at the same time on two servers. Exactly one may succeed: the count
        // must be 1 and exactly one error text must be empty.
        std::thread ta([&] { errA = c->apply("ApplyChangesPolaRSR", a); });
        std::thread tb([&] { errB = other.apply("ApplyChangesPolaRSR", b); });
        ta.join();
        tb.join();
        EXPECT_EQ(server->scalar("SELECT COUNT(*) FROM rsr WHERE numerid = ?", {number}).toInt(), 1) << round;
        EXPECT_TRUE(errA.isEmpty() != errB.isEmpty()) << errA.toStdString() << " / " << errB.toStdString();
        const QString err = errA.isEmpty() ? errB : errA;
        EXPECT_TRUE(err.startsWith(QStringLiteral("Numer %1 ma już inny słup").arg(number)))
            << err.toStdString();
        refused += !err.isEmpty();
    }
    // Every one of the 12 rounds must end with exactly one refusal.
    EXPECT_EQ(refused, kRounds);
}

// Numbers stored twice before the rule: the oldest column keeps its number, the later ones get
// "/2", "/3" (cut to the field when long) and a remark saying what it was; then the rule holds.
TEST_P(Tables, DuplicateNumbersStoredBeforeAreRenamedOnceAndKeptInTheRemark) {
    // The unique index is dropped and version 20 is removed from schema_version, so the restart
    // below runs that step again over the duplicates inserted next.
    server->exec("DROP INDEX rsr_numerid");
    server->exec("DELETE FROM schema_version WHERE version = 20");
    // Rows are inserted straight into the database, with the fixed keys 1 to 8.
    auto column = [&](int id, const QString& number, const QVariant& remark) {
        server->exec("INSERT INTO rsr (id_inst, id_rsr, numerid, uwagi, akt) VALUES (?, ?, ?, ?, '0')",
                     {acc.idInst, id, number, remark});
    };
    column(1, "00017-2026", QVariant());
    column(2, "00017-2026", QStringLiteral("stara uwaga\r\n"));
    column(3, "00017-2026", QVariant());
    column(4, "NUMER-DLUGI-015", QVariant()); // 15 characters
    column(5, "NUMER-DLUGI-015", QVariant());
    column(6, "", QVariant());
    column(7, "", QVariant());
    column(8, "00018-2026", QVariant());
    int exitCode = 0;
    // The server is stopped and started again, which applies the schema step on the way up.
    server->terminate(&exitCode);
    server->restart();
    auto numberOf = [&](int id) {
        return server->scalar("SELECT numerid FROM rsr WHERE id_rsr = ?", {id}).toString();
    };
    auto remarkOf = [&](int id) {
        return server->scalar("SELECT uwagi FROM rsr WHERE id_rsr = ?", {id}).toString();
    };
    // Key 1 keeps its number and keys 2 and 3 get "/2" and "/3". For key 5, the 15 characters plus
    // "/2" would make 17, so the number is cut to 13 characters before "/2" is added. Key 8 has a
    // unique number and stays as it is.
    EXPECT_EQ(numberOf(1), "00017-2026");
    EXPECT_EQ(numberOf(2), "00017-2026/2");
    EXPECT_EQ(numberOf(3), "00017-2026/3");
    EXPECT_EQ(numberOf(4), "NUMER-DLUGI-015");
    EXPECT_EQ(numberOf(5), "NUMER-DLUGI-0/2");
    EXPECT_EQ(numberOf(8), "00018-2026");
    EXPECT_EQ(remarkOf(1), QString());
    // The note is appended after an existing remark and ends with CR LF; key 1 gets no remark.
    EXPECT_EQ(
        remarkOf(2),
        QStringLiteral("stara uwaga\r\nNumer 00017-2026 miał już inny słup; zmieniony na 00017-2026/2.\r\n"));
    EXPECT_EQ(remarkOf(5),
              QStringLiteral("Numer NUMER-DLUGI-015 miał już inny słup; zmieniony na NUMER-DLUGI-0/2.\r\n"));
    // The two empty numbers are left as they are, and version 20 is recorded again.
    EXPECT_EQ(server->scalar("SELECT COUNT(*) FROM rsr WHERE numerid = ''").toInt(), 2);
    EXPECT_TRUE(server->scalar("SELECT 1 FROM schema_version WHERE version = 20").isValid());
    // The database itself now refuses a repeat written behind the server's back.
    EXPECT_THROW(server->exec("UPDATE rsr SET numerid = '00018-2026' WHERE id_rsr = 1"), std::runtime_error);
}

INSTANTIATE_TEST_SUITE_P(Db, Tables, testing::Values(Backend::Sqlite, Backend::Postgres), backendName);

// The server keeps its frequent queries prepared between requests, per worker thread. With two
// workers every statement is used again many times; what another connection writes in the
// meantime must still show on the very next load, and a record removed there must be gone.
class FewWorkers : public Tables {
protected:
    // The server is started with two worker threads, so each kept statement is reused by many
    // requests.
    QStringList serverArgs() const override { return {"--threads", "2"}; }
};

// Writes go straight to the database behind the server. Each round, both the single-record load
// and the register list must show the new street.
TEST_P(FewWorkers, LoadsSeeWhatAnotherConnectionWroteMeanwhile) {
    const int id = addRecord("GetPolaRSR", "ApplyChangesPolaRSR", "RSR",
                             {{"NUMERID", "00001-2026"}, {"ULICA", QStringLiteral("Długa 1")}});
    const QString key = QString::number(id);
    // Returns the row's street, or an empty string when the row is absent.
    auto streetOf = [&](MemTable t) {
        return t.locate(u"ID_RSR", id) ? t.field(u"ULICA").asString() : QString();
    };
    for (int round = 0; round < 10; ++round) {
        const QString street = QStringLiteral("Krótka %1").arg(round);
        server->exec("UPDATE rsr SET ulica = ? WHERE id_inst = ? AND id_rsr = ?", {street, acc.idInst, id});
        EXPECT_EQ(streetOf(c->load("GetPolaRSR", {inst, key})), street) << round;
        EXPECT_EQ(streetOf(c->load("GetRejestr", {inst})), street) << round;
    }
    // After the row is deleted behind the server, repeated loads must find nothing, in both the
    // single-record load and the list.
    server->exec("DELETE FROM rsr WHERE id_inst = ? AND id_rsr = ?", {acc.idInst, id});
    for (int round = 0; round < 4; ++round) {
        EXPECT_EQ(c->load("GetPolaRSR", {inst, key}).recordCount(), 0);
        EXPECT_EQ(c->load("GetRejestr", {inst}).recordCount(), 0);
    }
}

// Each test runs with two workers, on both backends.
INSTANTIATE_TEST_SUITE_P(Db, FewWorkers, testing::Values(Backend::Sqlite, Backend::Postgres), backendName);

} // namespace
