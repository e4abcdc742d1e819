// Imports of columns and equipment: new, changed and unchanged rows, the same file twice, every
// refusal with its line, all-or-nothing against only the valid rows, numbers and keys drawn for the
// batch without collisions, roles and tenancy; and the operator's export of a firm as a workbook.
#include "appserver/tests/testkit.h"

#include <QDate>
#include <QJsonDocument>
#include <thread>

using namespace vx;
using namespace vx::test;

namespace {

using Rows = QList<QStringList>; // line, then the values of the fields

// Builds the request body. "pola" holds the field names. "wiersze" holds one array per row: the
// row's first string as an integer line number, then the remaining values as strings. For example,
// {"2", "00005-2024"} becomes [2, "00005-2024"]. A first string that is not a number reads as 0.
QJsonObject data(const QStringList& fields, const Rows& rows) {
    QJsonArray out;
    for (const QStringList& r : rows) {
        QJsonArray a{r.at(0).toInt()};
        for (int i = 1; i < r.size(); ++i)
            a << r.at(i);
        out << a;
    }
    return {{"pola", QJsonArray::fromStringList(fields)}, {"wiersze", out}};
}

// The import methods take their options as the texts "true" and "false", not as JSON booleans.
QString flag(bool b) {
    return b ? "true" : "false";
}

// "line FIELD: message" of every refusal, for comparing whole lists.
QStringList problems(const QJsonObject& a) {
    QStringList out;
    for (const QJsonValue& v : a.value("bledy").toArray()) {
        const QJsonObject o = v.toObject();
        out << QStringLiteral("%1 %2: %3")
                   .arg(o.value("wiersz").toInt())
                   .arg(o.value("pole").toString(), o.value("komunikat").toString());
    }
    return out;
}

// The order is new, changed, unchanged, refused, which is the order of every expected QList in the
// tests; a missing key counts as 0.
QList<int> counts(const QJsonObject& a) {
    return {a.value("nowe").toInt(), a.value("zmienione").toInt(), a.value("bezZmian").toInt(),
            a.value("bledne").toInt()};
}

// Each Rows entry for columns gives its line first, then values in this order, so a row has one
// more element than this list.
const QStringList kColumnFields{"NUMERID", "MIEJSCOWOSC", "ULICA", "NGPS", "EGPS", "DATAMTZ", "AKT"};

class Imports : public ServerTest {
protected:
    // Each test gets its own account; inst, its firm's key as text, is the first argument of every
    // call.
    void SetUp() override {
        ServerTest::SetUp();
        acc = createAccount(server->port(), "import@firma.pl");
        inst = QString::number(acc.idInst);
    }
    // Posts as the account's owner unless another client is given. The arguments are firm,
    // only-valid, dry-run, then the data. A failed call is recorded but the test goes on to read
    // the first result object, which holds the counts, refusals, keys and "zapisano".
    QJsonObject importColumns(const QStringList& fields, const Rows& rows, bool onlyValid = false,
                              bool dryRun = false, Client* as = nullptr) {
        const Answer a =
            (as ? as : acc.client.get())
                ->post("ImportRejestru", {inst, flag(onlyValid), flag(dryRun), data(fields, rows)});
        EXPECT_TRUE(a.ok()) << a.error().toStdString();
        return a.result().at(0).toObject();
    }
    // The third argument is always sent as "false"; addCards goes in fourth place, after it.
    QJsonObject importEquipment(const QStringList& fields, const Rows& rows, bool addCards = false,
                                bool onlyValid = false) {
        const Answer a = acc.client->post(
            "ImportWyposazenia", {inst, flag(onlyValid), "false", flag(addCards), data(fields, rows)});
        EXPECT_TRUE(a.ok()) << a.error().toStdString();
        return a.result().at(0).toObject();
    }
    // number → "town|street|lat|lon|date|flag|NUM" of the firm's columns.
    QMap<QString, QString> columns() {
        // Coordinates are printed with 10 significant digits so values such as 51.759445 compare
        // exactly, and a null coordinate becomes an empty part ("Łódź|Żółkiewskiego 7|||…"). NUM
        // is read straight from the rsr table because it is not taken from the GetRejestr record.
        QMap<QString, QString> out;
        const MemTable t = acc.client->load("GetRejestr", {inst});
        for (int i = 0; i < t.recordCount(); ++i) {
            const RecordView r = t.record(i);
            const int id = r.value(u"ID_RSR").toInt();
            const QVariant num =
                server->scalar("SELECT num FROM rsr WHERE id_inst = ? AND id_rsr = ?", {acc.idInst, id});
            out.insert(r.value(u"NUMERID").toString(),
                       QStringList{r.value(u"MIEJSCOWOSC").toString(), r.value(u"ULICA").toString(),
                                   r.isNull(r.fieldIndex(u"NGPS"))
                                       ? ""
                                       : QString::number(r.value(u"NGPS").toDouble(), 'g', 10),
                                   r.isNull(r.fieldIndex(u"EGPS"))
                                       ? ""
                                       : QString::number(r.value(u"EGPS").toDouble(), 'g', 10),
                                   r.value(u"DATAMTZ").toDate().toString(Qt::ISODate),
                                   r.value(u"AKT").toString(), num.toString()}
                           .join('|'));
        }
        return out;
    }
    // Adds an active equipment card with the given name and code and answers its key.
    int addCard(const QString& name, const QString& code) {
        return addRecord(*acc.client, acc.idInst, "GetPolaKWP", "ApplyChangesPolaKWP", "KWP",
                         {{"NAZWA", name}, {"KOD", code}, {"AKT", "0"}, {"ID_TUH", 0}});
    }
    Account acc;
    QString inst;
};

TEST_P(Imports, NewChangedAndUnchangedRowsAndTheSameFileTwiceChangesNothing) {
    const int existing = addRecord(*acc.client, acc.idInst, "GetPolaRSR", "ApplyChangesPolaRSR", "RSR",
                                   {{"NUMERID", "00005-2024"},
                                    {"MIEJSCOWOSC", "Gdańsk"},
                                    {"ULICA", "Długa 1"},
                                    {"NGPS", 54.35},
                                    {"EGPS", 18.65},
                                    {"AKT", "0"},
                                    {"NUM", 5}});
    // Row 2 has the existing number and a new street, so it counts as changed; rows 3 and 4 are
    // new. Row 4 has no number and a 2025 mounting date, so it is expected to become 00001-2025.
    const Rows rows{{"2", "00005-2024", "Gdańsk", "Długa 2", "54.35", "18.65", "2024-03-01", "0"},
                    {"3", "00012-2024", "Łódź", "Piotrkowska 1", "51.759445", "19.457216", "2024-05-01", "1"},
                    {"4", "", "Łódź", "Żółkiewskiego 7", "", "", "2025-02-03", "0"}};

    // onlyValid false, dryRun true: the counts are reported, "zapisano" stays false, and only the
    // existing column remains.
    const QJsonObject dry = importColumns(kColumnFields, rows, false, true);
    EXPECT_EQ(counts(dry), QList<int>({2, 1, 0, 0}));
    EXPECT_FALSE(dry.value("zapisano").toBool());
    EXPECT_EQ(columns().size(), 1) << "a dry run writes nothing";

    const QJsonObject first = importColumns(kColumnFields, rows);
    EXPECT_EQ(counts(first), QList<int>({2, 1, 0, 0}));
    EXPECT_TRUE(first.value("zapisano").toBool());
    // The first key answered is the one of row 2, the column that already existed.
    EXPECT_EQ(first.value("klucze").toArray().at(0).toInt(), existing);
    // The row without a number got the first number of its mounting year.
    const QMap<QString, QString> want{
        {"00005-2024", "Gdańsk|Długa 2|54.35|18.65|2024-03-01|0|5"},
        {"00012-2024", "Łódź|Piotrkowska 1|51.759445|19.457216|2024-05-01|1|12"},
        {"00001-2025", "Łódź|Żółkiewskiego 7|||2025-02-03|0|1"}};
    EXPECT_EQ(columns(), want);

    // The fingerprint covers the whole database, so equality after the second import means no row
    // was touched.
    const QString before = server->fingerprint();
    const QJsonObject second = importColumns(kColumnFields, rows);
    EXPECT_EQ(counts(second), QList<int>({0, 0, 3, 0}));
    EXPECT_EQ(server->fingerprint(), before);
}

TEST_P(Imports, EveryRefusalIsReportedWithItsLineAndAllOrNothingWritesNothing) {
    addRecord(*acc.client, acc.idInst, "GetPolaRSR", "ApplyChangesPolaRSR", "RSR",
              {{"NUMERID", "00007-2024"}});
    // A column in the trash keeps its number: a new row cannot take it.
    const int trashed = addRecord(*acc.client, acc.idInst, "GetPolaRSR", "ApplyChangesPolaRSR", "RSR",
                                  {{"NUMERID", "00009-2024"}});
    acc.client->call("UsunRSR", {inst, QString::number(trashed), ""});
    // Row 2 is the only valid one. Rows 3 to 9 each break one rule, and row 10 breaks two (a comma
    // decimal and flag "2"). That gives nine refusals over eight lines, hence counts {1, 0, 0, 8}.
    const Rows rows{{"2", "00020-2024", "Łódź", "Dobra 1", "51.5", "19.5", "2024-01-01", "0"},
                    {"3", "17", "Łódź", "Zła 1", "", "", "", "0"},
                    {"4", "00021-2024", "Łódź", "Zła 2", "95", "19.5", "", "0"},
                    {"5", "00022-2024", "Łódź", "Zła 3", "51.5", "-181", "", "0"},
                    {"6", "00023-2024", "Łódź", "Zła 4", "", "", "2024-02-30", "0"},
                    {"7", "00024-2024", QString(51, u'x'), "Zła 5", "", "", "", "0"},
                    {"8", "00020-2024", "Łódź", "Zła 6", "", "", "", "0"},
                    {"9", "00009-2024", "Łódź", "Zła 7", "", "", "", "0"},
                    {"10", "00025-2024", "Łódź", "Zła 8", "51,5", "", "", "2"}};
    const QString before = server->fingerprint();
    const QJsonObject a = importColumns(kColumnFields, rows);
    EXPECT_EQ(problems(a),
              QStringList(
                  {"3 NUMERID: Numer „17” nie ma postaci numeru firmy (00017-2026)",
                   "4 NGPS: Szerokość GPS 95 poza zakresem od -90 do 90",
                   "5 EGPS: Długość GPS -181 poza zakresem od -180 do 180",
                   "6 DATAMTZ: „2024-02-30” nie jest datą", "7 MIEJSCOWOSC: Tekst dłuższy niż 50 znaków (51)",
                   "8 NUMERID: Numer 00020-2024 powtarza się w pliku (wiersz 2)",
                   "9 NUMERID: Numer 00009-2024 ma słup w koszu (przywróć go albo usuń trwale)",
                   "10 NGPS: „51,5” nie jest współrzędną GPS", "10 AKT: Znacznik „2” nie jest 0 ani 1"}));
    EXPECT_EQ(counts(a), QList<int>({1, 0, 0, 8}));
    EXPECT_FALSE(a.value("zapisano").toBool());
    // Without only-valid, the single valid row is not written either.
    EXPECT_EQ(server->fingerprint(), before) << "one refused row leaves nothing written";

    // "Importuj tylko poprawne": the valid row goes in, the refused ones are still listed.
    const QJsonObject b = importColumns(kColumnFields, rows, true);
    EXPECT_TRUE(b.value("zapisano").toBool());
    EXPECT_EQ(problems(b).size(), 9);
    EXPECT_TRUE(columns().contains("00020-2024"));
    // The listing holds the hand-added 00007-2024 and the imported 00020-2024; the trashed
    // 00009-2024 is not counted.
    EXPECT_EQ(acc.client->load("GetRejestr", {inst}).recordCount(), 2); // the trashed column is not listed
}

TEST_P(Imports, DrawnNumbersAndKeysSkipWhatIsInUse) {
    // A number and a key the counters do not know of yet (typed by hand, or an older version).
    server->exec("INSERT INTO rsr (id_inst, id_rsr, numerid, num) VALUES (?, 1, '00001-2026', 1)",
                 {acc.idInst});
    server->exec("INSERT INTO rsr (id_inst, id_rsr, numerid, num) VALUES (?, 3, '00003-2026', 3)",
                 {acc.idInst});
    // Three rows without a number dated 2026 plus one carrying 00002-2026. The drawn numbers must
    // step over 1, 2 and 3 and land on 4, 5 and 6.
    Rows rows;
    for (int i = 0; i < 3; ++i)
        rows << QStringList{
            QString::number(i + 2), "", "Kraków", QStringLiteral("Floriańska %1").arg(i), "", "",
            "2026-04-01",           "0"};
    rows << QStringList{"5", "00002-2026", "Kraków", "Grodzka 1", "", "", "2026-04-01", "0"};
    const QJsonObject a = importColumns(kColumnFields, rows);
    ASSERT_TRUE(a.value("zapisano").toBool()) << problems(a).join('\n').toStdString();
    // QMap keys come sorted, so the list compares in number order.
    QStringList numbers = columns().keys();
    EXPECT_EQ(numbers, QStringList({"00001-2026", "00002-2026", "00003-2026", "00004-2026", "00005-2026",
                                    "00006-2026"}));
    QList<int> keys;
    for (const QJsonValue& k : a.value("klucze").toArray())
        keys << k.toInt();
    // Four keys for four rows, none equal to the keys 1 and 3 inserted by hand, and all distinct.
    EXPECT_EQ(keys.size(), 4);
    EXPECT_FALSE(keys.contains(1) || keys.contains(3)) << "keys already held are skipped";
    EXPECT_EQ(QSet<int>(keys.begin(), keys.end()).size(), 4);
    // The register's own number button goes on after the import's numbers.
    EXPECT_GT(acc.client->text("NumNext", {inst, "2026"}).toInt(), 3);
}

// Two people bringing in the same file at once: the second sees the first one's columns, so the
// file's columns exist once, with numbers of their own.
TEST_P(Imports, TwoImportsOfOneFileAtOnceAddItOnce) {
    // Role 1 is used here as the administrator, the role allowed to import.
    auto admin = addUser(*server, acc, "admin@firma.pl", 1);
    Rows rows;
    // 300 rows without numbers, enough that the two imports can run at the same time.
    for (int i = 0; i < 300; ++i)
        rows << QStringList{
            QString::number(i + 2), "", "Poznań", QStringLiteral("Półwiejska %1").arg(i), "", "",
            "2026-01-01",           "0"};
    QJsonObject answers[2];
    // The second import runs on its own thread as the administrator. Each thread writes only its
    // own slot of answers, and join comes before either slot is read.
    std::thread other([&] { answers[1] = importColumns(kColumnFields, rows, false, false, admin.get()); });
    answers[0] = importColumns(kColumnFields, rows);
    other.join();
    // Each row is new to exactly one import and unchanged to the other, so both totals are 300.
    EXPECT_EQ(answers[0].value("nowe").toInt() + answers[1].value("nowe").toInt(), 300);
    EXPECT_EQ(answers[0].value("bezZmian").toInt() + answers[1].value("bezZmian").toInt(), 300);
    EXPECT_EQ(
        server->scalar("SELECT COUNT(DISTINCT numerid) FROM rsr WHERE id_inst = ?", {acc.idInst}).toInt(),
        300);
    // As many rows as distinct numbers: no column was added twice and no number was drawn twice.
    EXPECT_EQ(server->scalar("SELECT COUNT(*) FROM rsr WHERE id_inst = ?", {acc.idInst}).toInt(), 300);
}

TEST_P(Imports, OnlyTheOwnerAndAdministratorsImportAndOnlyIntoTheirFirm) {
    // Roles as passed to addUser: 1 administrator, 2 user, 3 guest.
    const Rows rows{{"2", "00001-2024", "Łódź", "A 1", "", "", "", "0"}};
    auto admin = addUser(*server, acc, "admin@firma.pl", 1);
    auto user = addUser(*server, acc, "user@firma.pl", 2);
    auto guest = addUser(*server, acc, "gosc@firma.pl", 3);
    // The user and the guest are refused on both methods before their data is looked at; the
    // equipment request even carries no rows.
    for (Client* c : {user.get(), guest.get()}) {
        const Answer a = c->post("ImportRejestru", {inst, "false", "false", data(kColumnFields, rows)});
        EXPECT_EQ(a.error(), "Import może wykonać tylko właściciel lub administrator");
        const Answer e =
            c->post("ImportWyposazenia", {inst, "false", "false", "false", data({"NUMERID", "KOD"}, {})});
        EXPECT_EQ(e.error(), "Import może wykonać tylko właściciel lub administrator");
    }
    // A separate account sending the first firm's key is refused on tenancy, not on role.
    Account other = createAccount(server->port(), "inna@firma.pl");
    const Answer foreign =
        other.client->post("ImportRejestru", {inst, "false", "false", data(kColumnFields, rows)});
    EXPECT_EQ(foreign.error(), "Brak dostępu do danych innego konta");
    // None of the refused calls wrote a column; the administrator's import then adds one.
    EXPECT_EQ(columns().size(), 0);
    EXPECT_EQ(importColumns(kColumnFields, rows, false, false, admin.get()).value("nowe").toInt(), 1);

    // Malformed requests are refused as a whole.
    for (const QJsonValue& bad :
         {QJsonValue("x"), QJsonValue(QJsonObject{{"pola", QJsonArray{"HASLO"}}, {"wiersze", QJsonArray{}}}),
          QJsonValue(QJsonObject{{"pola", QJsonArray{"NUMERID"}}, {"wiersze", QJsonArray{QJsonArray{2}}}})}) {
        const Answer a = acc.client->post("ImportRejestru", {inst, "false", "false", bad});
        EXPECT_FALSE(a.ok());
        EXPECT_FALSE(a.error().isEmpty());
    }
}

TEST_P(Imports, EquipmentFindsColumnsAndCardsAndMakesMissingCardsOnRequest) {
    addRecord(*acc.client, acc.idInst, "GetPolaRSR", "ApplyChangesPolaRSR", "RSR",
              {{"NUMERID", "00001-2024"}});
    const int lamp = addCard("Lampa LED", "LED-1");
    const QStringList fields{"NUMERID", "KOD", "NAZWA", "ILOSC", "NS"};
    // Row 2 names the card by code with serial SN-1, row 3 by name, row 4 an unknown card, row 5
    // an unknown column, and row 6 a zero quantity.
    const Rows rows{{"2", "00001-2024", "LED-1", "", "2", "SN-1"},
                    {"3", "00001-2024", "", "Lampa LED", "1.5", ""},
                    {"4", "00001-2024", "", "Gablota", "1", ""},
                    {"5", "00099-2024", "LED-1", "", "1", ""},
                    {"6", "00001-2024", "LED-1", "", "0", ""}};
    const QString before = server->fingerprint();
    // Without addCards, "Gablota" is refused like the other two, and the whole file writes
    // nothing.
    QJsonObject a = importEquipment(fields, rows);
    EXPECT_EQ(problems(a), QStringList({"4 NAZWA: Nieznana karta „Gablota”",
                                        "5 NUMERID: Nieznany słup o numerze 00099-2024",
                                        "6 ILOSC: Ilość „0” nie jest liczbą większą od zera"}));
    EXPECT_FALSE(a.value("zapisano").toBool());
    EXPECT_EQ(server->fingerprint(), before);

    const Rows good = rows.mid(0, 3);
    // With addCards, the first three rows go in and the missing card is created and listed in
    // "karty".
    a = importEquipment(fields, good, true);
    EXPECT_EQ(counts(a), QList<int>({3, 0, 0, 0}));
    EXPECT_EQ(a.value("karty").toArray(), QJsonArray({"Gablota"}));
    // Rows 2 and 3 both resolve to the lamp card, one by code and one by name.
    EXPECT_EQ(server->scalar("SELECT COUNT(*) FROM lwp WHERE id_inst = ? AND id_kwp = ?", {acc.idInst, lamp})
                  .toInt(),
              2);
    EXPECT_EQ(server->scalar("SELECT COUNT(*) FROM kwp WHERE id_inst = ? AND nazwa = 'Gablota'", {acc.idInst})
                  .toInt(),
              1);

    const QString after = server->fingerprint();
    // The same file again counts three unchanged rows and leaves the database as it was.
    a = importEquipment(fields, good, true);
    EXPECT_EQ(counts(a), QList<int>({0, 0, 3, 0}));
    EXPECT_EQ(server->fingerprint(), after);

    // A quantity changed in the file updates the position it names (column, card, serial).
    Rows changed = good;
    // Index 4 is ILOSC (line, NUMERID, KOD, NAZWA, ILOSC, NS), so row 2's quantity goes from 2 to
    // 3; the other two rows stay unchanged.
    changed[0][4] = "3";
    a = importEquipment(fields, changed, true);
    EXPECT_EQ(counts(a), QList<int>({0, 1, 2, 0}));
    EXPECT_EQ(
        server->scalar("SELECT ilosc FROM lwp WHERE id_inst = ? AND ns = 'SN-1'", {acc.idInst}).toDouble(),
        3.0);
}

TEST_P(Imports, ExportWritesTheFirmAsAWorkbookOnlyForAKnownLogin) {
    addRecord(*acc.client, acc.idInst, "GetPolaRSR", "ApplyChangesPolaRSR", "RSR",
              {{"NUMERID", "00001-2024"}, {"MIEJSCOWOSC", "Łódź"}});
    const QString file = server->dataDir() + "/firma.xlsx";
    QProcess p;
    // The export runs the server binary as a separate process against the same database, with the
    // login and the target file as arguments.
    p.start(QStringLiteral(VEXIL_SERVER_BIN), {"--db", server->dbUrl(), "--export", "import@firma.pl", file});
    // Waits at most 60 seconds; a hang fails the test instead of blocking it.
    ASSERT_TRUE(p.waitForFinished(60000));
    EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // An xlsx workbook is a zip archive, and zip files start with the bytes "PK".
    EXPECT_TRUE(f.read(2) == "PK") << "a zip container";

    // For a login with no account, the process must fail, name the login on stderr and leave no
    // file behind.
    p.start(QStringLiteral(VEXIL_SERVER_BIN),
            {"--db", server->dbUrl(), "--export", "nikt@firma.pl", file + "2"});
    ASSERT_TRUE(p.waitForFinished(60000));
    EXPECT_NE(p.exitCode(), 0);
    EXPECT_TRUE(p.readAllStandardError().contains("nikt@firma.pl"));
    EXPECT_FALSE(QFile::exists(file + "2"));
}

// Every test of the suite runs once on SQLite and once on PostgreSQL.
INSTANTIATE_TEST_SUITE_P(Db, Imports, testing::Values(Backend::Sqlite, Backend::Postgres), backendName);

} // namespace
