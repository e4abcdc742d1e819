// Bringing a register in and out from the client's side: CSV files as spreadsheets save them,
// headers mapped, every problem on its cell with its line, the preview model; and against a real
// server on both engines: a firm exported and imported into an empty firm comes back field for
// field, the same file twice changes nothing, and the workbook reads back in a real XLSX reader.
#include "appserver/tests/testkit.h"
#include "dataset/errors.h"
#include "exchange/book.h"
#include "mobile/exchange/csvfile.h"
#include "mobile/exchange/preview.h"
#include "mobile/exchange/tests/files.h"

#include <QAbstractItemModelTester>
#include <QCoreApplication>
#include <QDate>
#include <QJsonDocument>
#include <QProcess>
#include <QTemporaryDir>
#include <QTextStream>
#include <functional>
#include <future>

using namespace vx;
using namespace vx::exchange;
using namespace vx::test;
using vx::exchange::testfiles::cp1250;

namespace {

TEST(Csv, ReadsWhatSpreadsheetsSave) {
    // An encoding of Auto means the case leaves the detected encoding unchecked; all other fields
    // are always compared.
    struct Case {
        const char* name;
        QByteArray bytes;
        Encoding encoding;
        QChar separator;
        QStringList header;
        QList<QStringList> rows;
        QList<int> lines;
    };
    // The same text with CRLF line ends, saved in three encodings, must come back identical from
    // each.
    const QString polish = QStringLiteral("Miejscowość;Ulica\r\nŁódź;Żółkiewskiego 7\r\n");
    const QList<Case> cases{
        {"UTF-8 with BOM",
         "\xEF\xBB\xBF" + polish.toUtf8(),
         Encoding::Utf8,
         u';',
         {"Miejscowość", "Ulica"},
         {{"Łódź", "Żółkiewskiego 7"}},
         {2}},
        {"UTF-8 without BOM",
         polish.toUtf8(),
         Encoding::Utf8,
         u';',
         {"Miejscowość", "Ulica"},
         {{"Łódź", "Żółkiewskiego 7"}},
         {2}},
        {"Windows-1250",
         cp1250(polish),
         Encoding::Windows1250,
         u';',
         {"Miejscowość", "Ulica"},
         {{"Łódź", "Żółkiewskiego 7"}},
         {2}},
        {"commas, LF, quoted separator and doubled quotes",
         "Nr,Adres\n1,\"Długa 1, \"\"B\"\"\"\n",
         Encoding::Auto,
         u',',
         {"Nr", "Adres"},
         {{"1", "Długa 1, \"B\""}},
         {2}},
        {"tabs, a quoted line break moves the next row's line, empty lines skipped",
         "Nr\tUwagi\n1\t\"dwie\r\nlinie\"\n\n2\tx\n",
         Encoding::Auto,
         u'\t',
         {"Nr", "Uwagi"},
         {{"1", "dwie\r\nlinie"}, {"2", "x"}},
         {2, 5}},
        {"last row without a line break, empty cells kept",
         "A;B;C\n;;\n1;;3",
         Encoding::Auto,
         u';',
         {"A", "B", "C"},
         {{"", "", ""}, {"1", "", "3"}},
         {2, 3}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // With only the bytes given, parseCsv has to detect the encoding and the separator itself.
        const CsvFile f = parseCsv(c.bytes);
        if (c.encoding != Encoding::Auto) EXPECT_EQ(int(f.encoding), int(c.encoding));
        EXPECT_EQ(f.separator, c.separator);
        EXPECT_EQ(f.header, c.header);
        EXPECT_EQ(f.rows, c.rows);
        EXPECT_EQ(f.lines, c.lines);
    }
    // The user's choice wins over the guess: UTF-8 bytes read as Windows-1250 are not Polish.
    const CsvFile forced = parseCsv(polish.toUtf8(), Encoding::Windows1250, u',');
    EXPECT_EQ(forced.separator, u',');
    EXPECT_NE(forced.rows.value(0).value(0), QStringLiteral("Łódź;Żółkiewskiego 7"));
    // A file of nothing but empty lines has no header, and parseCsv throws Error instead of
    // returning an empty file.
    EXPECT_THROW(parseCsv("\n\n"), Error);
}

// Each case pairs a cell's text with the parser for its field; value is the canonical text that is
// stored, and every error case expects an empty value. For example, "51.1234567" is rounded to six
// decimals as "51.123457", "1.5.2024" is read day first as "2024-05-01", and an empty quantity
// becomes "1".
TEST(Rules, SpreadsheetTextBecomesTheCanonicalValueOrAProblem) {
    struct Case {
        const char* text;
        std::function<Parsed(const QString&)> parse;
        QString value, error; // error: the start of the message
    };
    // The flag passed to parseCoordinate chooses latitude, so "90.000001" fails the ±90 range; the
    // second case passes false for a longitude.
    const auto lat = [](const QString& t) { return parseCoordinate(t, true); };
    const QList<Case> cases{
        {"51,5", lat, "51.5", {}},
        {" +19.45678 ", [](const QString& t) { return parseCoordinate(t, false); }, "19.45678", {}},
        {"51.1234567", lat, "51.123457", {}},
        {"-90", lat, "-90", {}},
        {"90.000001", lat, {}, "Szerokość GPS"},
        {"51.5.1", lat, {}, "„51.5.1” nie jest współrzędną GPS"},
        {"51,5,1", lat, {}, "Przecinek zamiast kropki"},
        {"1.5.2024", parseDate, "2024-05-01", {}},
        {"01/05/2024", parseDate, "2024-05-01", {}},
        {"2024-05-01 10:30:00", parseDate, "2024-05-01", {}},
        {"2024-13-01", parseDate, {}, "„2024-13-01” nie jest datą"},
        {"maj 2024", parseDate, {}, "„maj 2024” nie jest datą"},
        {"X", parseFlag, "1", {}},
        {"nie", parseFlag, "0", {}},
        {"może", parseFlag, {}, "„może” nie jest"},
        {"1 234,5", parseQuantity, "1234.5", {}},
        {"1\u00A0234,5", parseQuantity, "1234.5", {}},
        {"", parseQuantity, "1", {}},
        {"0", parseQuantity, {}, "Ilość „0”"},
        {"2,0001", parseQuantity, {}, "Ilość „2,0001”"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // fromUtf8 because the case texts are UTF-8 literals carrying Polish letters and a
        // no-break space.
        const Parsed p = c.parse(QString::fromUtf8(c.text));
        EXPECT_EQ(p.value, c.value);
        // An empty expected error needs an exact empty match: an empty prefix would pass
        // startsWith for any message.
        if (c.error.isEmpty())
            EXPECT_EQ(p.error, QString());
        else
            EXPECT_TRUE(p.error.startsWith(c.error)) << p.error.toStdString();
    }
    // The test expects a leading apostrophe to be dropped before a text starting with '=', while
    // an apostrophe before ordinary text is kept.
    EXPECT_EQ(parseText("'=SUMA(A1)"), "=SUMA(A1)");
    EXPECT_EQ(parseText("'zwykły"), "'zwykły");
}

TEST(Mapping, ExportHeadersAndCommonNamesFindTheirFields) {
    // guessMapping returns one Target per header, in header order; a header it cannot place gets
    // None.
    QList<Target> exported = guessMapping(registerHeaders(), Kind::Columns);
    EXPECT_EQ(exported, QList<Target>({Target::Numer, Target::Miasto, Target::Ulica, Target::Typ,
                                       Target::Zasilanie, Target::Ngps, Target::Egps, Target::Data,
                                       Target::Akt, Target::Uwagi, Target::None}));
    EXPECT_EQ(guessMapping(equipmentHeaders(), Kind::Equipment),
              QList<Target>({Target::Numer, Target::Nazwa, Target::Kod, Target::Ilosc, Target::None,
                             Target::Ns, Target::Uwagi}));
    // guessKind decides from the headers alone whether the file holds columns or equipment.
    EXPECT_EQ(guessKind(equipmentHeaders()), Kind::Equipment);
    EXPECT_EQ(guessKind(registerHeaders()), Kind::Columns);
    // Differences in case and missing diacritics still find the field, and an unknown header such
    // as "Kolor" gets None.
    const QList<std::pair<QString, Target>> synonyms{
        {"Nr", Target::Numer},           {"NUMER", Target::Numer},  {"Miasto", Target::Miasto},
        {"miejscowosc", Target::Miasto}, {"Adres", Target::Ulica},  {"Ulica", Target::Ulica},
        {"Szerokość", Target::Ngps},     {"Długość", Target::Egps}, {"Lat", Target::Ngps},
        {"Lon", Target::Egps},           {"GPS", Target::Gps},      {"Data montażu", Target::Data},
        {"Uwagi", Target::Uwagi},        {"Kolor", Target::None}};
    for (const auto& [header, target] : synonyms)
        EXPECT_EQ(guessTarget(header, Kind::Columns), target) << header.toStdString();
    // One field from one column: the second "Miasto" is left out.
    EXPECT_EQ(guessMapping({"Miasto", "Miejscowość", "GPS", "Lat"}, Kind::Columns),
              QList<Target>({Target::Miasto, Target::None, Target::Gps, Target::None}));
}

// "line header: message" of the preview's list.
QStringList listed(const ImportPreview& p) {
    // The single arg(pr.column, pr.message) call fills %2 and %3 together; pr.line fills %1.
    QStringList out;
    for (const ImportPreview::Problem& pr : p.problems())
        out << QStringLiteral("%1 %2: %3").arg(pr.line).arg(pr.column, pr.message);
    return out;
}

// Builds an in-memory register with only the key, the number and the town, with every row in Łódź;
// a file's row is new, changed or unchanged against it by number and town.
MemTable registerOf(const QList<QPair<int, QString>>& numbers) {
    MemTable t;
    t.setFieldDefs(
        {FieldDef::integer("ID_RSR"), FieldDef::string("NUMERID", 15), FieldDef::string("MIEJSCOWOSC", 50)});
    // The table is opened before rows are appended, and each row is committed by post.
    t.open();
    for (const auto& [id, numer] : numbers) {
        t.append();
        t.field(u"ID_RSR").setAsInteger(id);
        t.field(u"NUMERID").setAsString(numer);
        t.field(u"MIEJSCOWOSC").setAsString("Łódź");
        t.post();
    }
    return t;
}

TEST(Preview, EveryProblemIsOnItsCellWithItsLine) {
    ImportPreview p;
    // The tester checks the model's invariants on each change the preview signals and stops the
    // test at the first break.
    QAbstractItemModelTester tester(&p, QAbstractItemModelTester::FailureReportingMode::Fatal);
    p.setFirm(registerOf({{7, "00007-2024"}, {8, "00008-2024"}}));
    const QByteArray file = "Nr;Miasto;Ulica;Szerokość;Długość;Data montażu\n"
                            "00001-2024;Łódź;Dobra 1;51.5;19,5;2024-05-01\n" // 2: new
                            "00007-2024;Kraków;;;;\n"                        // 3: changes the town
                            "00008-2024;Łódź;;;;\n"                          // 4: as it is
                            "17;Łódź;Zła 1;;;\n"                             // 5: number format
                            "00002-2024;Łódź;Zła 2;95;19.5;\n"               // 6: latitude range
                            "00003-2024;Łódź;Zła 3;51,5,1;19.5;\n"           // 7: comma for a dot
                            "00004-2024;Łódź;Zła 4;;;30.02.2024\n"           // 8: not a date
                            "00005-2024;Łódź;" +
                            QByteArray(101, 'x') +
                            ";;;\n"                       // 9: too long
                            "00001-2024;Łódź;Zła 6;;;\n"; // 10: repeated
    p.setFile(parseCsv(file));
    // Problems are listed in line order, each under the column header as the file spells it, not
    // under the field's name.
    EXPECT_EQ(listed(p), QStringList({"5 Nr: Numer „17” nie ma postaci numeru firmy (00017-2026)",
                                      "6 Szerokość: Szerokość GPS 95 poza zakresem od -90 do 90",
                                      "7 Szerokość: Przecinek zamiast kropki w GPS: „51,5,1”",
                                      "8 Data montażu: „30.02.2024” nie jest datą",
                                      "9 Ulica: Tekst dłuższy niż 100 znaków (101)",
                                      "10 Nr: Numer 00001-2024 powtarza się w pliku (wiersz 2)"}));
    EXPECT_EQ(p.summary(), "1 nowych, 1 do zmiany, 6 z błędami");
    EXPECT_EQ(p.outcome(2), Outcome::Unchanged);
    EXPECT_EQ(p.index(4, 3).data(ImportPreview::ProblemRole).toString(),
              "Szerokość GPS 95 poza zakresem od -90 do 90");
    EXPECT_EQ(p.index(4, 4).data(ImportPreview::ProblemRole).toString(), QString());
    // Column 6, one past the file's six columns, shows the row's outcome.
    EXPECT_EQ(p.index(4, 6).data().toString(), "Błąd");
    // The vertical header gives the file line of a model row: 6 for row 4.
    EXPECT_EQ(p.headerData(4, Qt::Vertical).toInt(), 6);

    // The request carries the canonical values of the rows (all, or the valid ones).
    const QJsonObject all = p.request(false), valid = p.request(true);
    EXPECT_EQ(all.value("pola").toArray(),
              QJsonArray({"NUMERID", "MIEJSCOWOSC", "ULICA", "NGPS", "EGPS", "DATAMTZ"}));
    EXPECT_EQ(all.value("wiersze").toArray().size(), 9);
    EXPECT_EQ(valid.value("wiersze").toArray().at(0).toArray(),
              QJsonArray({2, "00001-2024", "Łódź", "Dobra 1", "51.5", "19.5", "2024-05-01"}));
    EXPECT_EQ(valid.value("wiersze").toArray().size(), 3);

    // Unmapping the street drops its problem; mapping "Data montażu" away drops the date's.
    p.setTarget(2, Target::None);
    p.setTarget(5, Target::None);
    EXPECT_EQ(p.summary(), "3 nowych, 1 do zmiany, 4 z błędami");
}

TEST(Preview, GpsInOneCellAndACommaSplitCoordinate) {
    ImportPreview p;
    QAbstractItemModelTester tester(&p, QAbstractItemModelTester::FailureReportingMode::Fatal);
    p.setFile(parseCsv("Numer,GPS,Szerokość\n"
                       "00001-2024,\"51.76543, 19.45678\",\n"
                       "00002-2024,\"51,76543, 19,45678\",\n"
                       "00003-2024,,51,76543\n"));
    // The guess maps the GPS column and leaves Szerokość unmapped, since the GPS column already
    // gives the latitude.
    EXPECT_EQ(p.mapping(), QList<Target>({Target::Numer, Target::Gps, Target::None}));
    p.setTarget(2, Target::Ngps); // takes latitude from the GPS column, which gives it up
    // Mapping Szerokość to latitude has cleared the GPS column's mapping.
    EXPECT_EQ(p.mapping(), QList<Target>({Target::Numer, Target::None, Target::Ngps}));
    p.setTarget(1, Target::Gps);
    EXPECT_EQ(p.mapping(), QList<Target>({Target::Numer, Target::Gps, Target::None}));
    EXPECT_EQ(p.request(false).value("wiersze").toArray().at(0).toArray(),
              QJsonArray({2, "00001-2024", "51.76543", "19.45678"}));
    p.setTarget(1, Target::None);
    p.setTarget(2, Target::Ngps);
    EXPECT_EQ(listed(p), QStringList({"4 Szerokość: Przecinek zamiast kropki w GPS: „51,76543”"}));
    p.setTarget(2, Target::None);
    p.setTarget(1, Target::Gps);
    EXPECT_EQ(listed(p).value(0), "3 GPS: Przecinek zamiast kropki w GPS: „51,76543, 19,45678”");
}

TEST(Preview, UnknownCardsAreErrorsUnlessTheyAreToBeMade) {
    ImportPreview p;
    QAbstractItemModelTester tester(&p, QAbstractItemModelTester::FailureReportingMode::Fatal);
    // A card catalog holding one card, key 3 and code L1; equipment rows refer to cards by code.
    MemTable katalog;
    katalog.setFieldDefs(
        {FieldDef::integer("ID_KWP"), FieldDef::string("NAZWA", 50), FieldDef::string("KOD", 20)});
    katalog.open();
    katalog.append();
    katalog.field(u"ID_KWP").setAsInteger(3);
    katalog.field(u"NAZWA").setAsString("Lampa");
    katalog.field(u"KOD").setAsString("L1");
    katalog.post();
    // The second argument gives the preview the catalog, which register-only previews go without.
    p.setFirm(registerOf({{7, "00007-2024"}}), katalog);
    // The equipment headers make guessKind choose Equipment without the caller saying so.
    p.setFile(parseCsv("Numer identyfikacyjny;Kod;Ilość;Numer S/N\n00007-2024;L1;2;A\n00007-2024;G9;1;\n"
                       "00009-2024;L1;1;\n00007-2024;L1;-1;\n"));
    EXPECT_EQ(p.kind(), Kind::Equipment);
    EXPECT_EQ(listed(p), QStringList({"3 Kod: Nieznana karta „G9”",
                                      "4 Numer identyfikacyjny: Nieznany słup o numerze 00009-2024",
                                      "5 Ilość: Ilość „-1” nie jest liczbą większą od zera"}));
    p.setAddCards(true);
    EXPECT_EQ(p.summary(), "2 nowych, 0 do zmiany, 2 z błędami");
}

// A large file is worked out on a worker (progress heard, cancel honoured) and shown as it is.
TEST(Preview, WorkedOutOnAWorkerWithProgressAndCancel) {
    QByteArray csv = "Numer;Miejscowość\n";
    // arg(i, 5, 10, '0') pads to five digits, so the numbers run from 00001-2024 to 02500-2024.
    for (int i = 1; i <= 2500; ++i)
        csv += QStringLiteral("%1-2024;Łódź\n").arg(i, 5, 10, QChar(u'0')).toUtf8();
    // Firm and Setup are built on this thread and then only read by the worker; the register holds
    // just 00001-2024.
    const ImportPreview::Firm firm = ImportPreview::Firm::of(registerOf({{1, "00001-2024"}}));
    const ImportPreview::Setup setup = ImportPreview::Setup::guess(parseCsv(csv));
    std::atomic_bool cancel{false};
    QList<int> heard;
    // std::launch::async runs evaluate on another thread, and get() waits for it, so the heard and
    // cancel captured by reference outlive the worker.
    auto result =
        std::async(std::launch::async, [&] {
            return ImportPreview::evaluate(firm, setup, &cancel, [&](int done, int) { heard << done; });
        }).get();
    // evaluate gives no result when cancelled, as the last check shows.
    ASSERT_TRUE(result);
    // Progress is reported at the start, after each 1000 rows and at the end: 0, 1000, 2000, 2500
    // for 2500 rows.
    EXPECT_EQ(heard, QList<int>({0, 1000, 2000, 2500}));
    ImportPreview p;
    QAbstractItemModelTester tester(&p, QAbstractItemModelTester::FailureReportingMode::Fatal);
    // show puts a worked-out result into the model on this thread, with the same firm and setup it
    // was worked out from.
    p.show(firm, setup, *result);
    EXPECT_EQ(p.rowCount(), 2500);
    // Of the 2500 rows, 00001-2024 matches the register and is unchanged, so it is not in the
    // summary.
    EXPECT_EQ(p.summary(), "2499 nowych, 0 do zmiany, 0 z błędami");
    EXPECT_EQ(p.count(Outcome::Unchanged), 1);
    // With cancel set before the call, evaluate gives no result; no progress callback is passed
    // here.
    cancel = true;
    EXPECT_FALSE(ImportPreview::evaluate(firm, setup, &cancel));
}

// --- against a real server ---------------------------------------------------------------------

class RoundTrip : public ServerTest {
protected:
    // A failed call is recorded as a test failure with the server's error text, but the first
    // result's object is still read and returned.
    QJsonObject call(Client& c, const QString& method, const QJsonArray& args) {
        const Answer a = c.post(method, args);
        EXPECT_TRUE(a.ok()) << a.error().toStdString();
        return a.result().at(0).toObject();
    }
};

// Every stored field of the firm's columns and positions, keyed by number, without the keys.
QStringList firmRows(Client& c, int idInst) {
    // Rows from two firms can be compared because none holds a key, and the sort below makes their
    // order irrelevant.
    const QString inst = QString::number(idInst);
    QStringList out;
    const MemTable rsr = c.load("GetRejestr", {inst});
    for (int i = 0; i < rsr.recordCount(); ++i) {
        const RecordView r = rsr.record(i);
        QStringList cells;
        // A NULL field shows as ∅, so a NULL and an empty text stay distinct after the round trip.
        for (const char* f : {"NUMERID", "MIEJSCOWOSC", "ULICA", "TYP", "ZASILANIE", "NGPS", "EGPS",
                              "DATAMTZ", "AKT", "UWAGI"})
            cells << (r.isNull(r.fieldIndex(QString::fromLatin1(f))) ? "∅"
                                                                     : r.asString(QString::fromLatin1(f)));
        // NUM is read from each column's own record loaded with GetPolaRSR, and appended as the
        // last cell.
        const MemTable num = c.load("GetPolaRSR", {inst, QString::number(r.value(u"ID_RSR").toInt())});
        cells << num.record(0).asString(u"NUM");
        out << "RSR " + cells.join('|');
    }
    const MemTable lwp = c.load("GetWyposazenie", {inst});
    for (int i = 0; i < lwp.recordCount(); ++i) {
        const RecordView r = lwp.record(i);
        QStringList cells;
        for (const char* f : {"NUMERID", "NAZWA", "KOD", "ILOSC", "JM", "NS", "UWAGI"})
            cells << (r.isNull(r.fieldIndex(QString::fromLatin1(f))) ? "∅"
                                                                     : r.asString(QString::fromLatin1(f)));
        out << "LWP " + cells.join('|');
    }
    // Sorting removes the order of the loads; each line starts with RSR or LWP and the number, so
    // it lines up with its match.
    out.sort();
    return out;
}

TEST_P(RoundTrip, ExportImportedIntoAnEmptyFirmGivesTheSameRegisterAndEquipment) {
    // The default locale is set to Polish for the whole process before anything is exported or
    // parsed.
    QLocale::setDefault(QLocale(QLocale::Polish, QLocale::Poland));
    Account a = createAccount(server->port(), "zrodlo@firma.pl");
    const QString instA = QString::number(a.idInst);
    Client& ca = *a.client;
    // Two cards: one with a code and unit 1, and one whose name holds a ';' and has no code or
    // unit, to cross the CSV file intact.
    const int lamp =
        addRecord(ca, a.idInst, "GetPolaKWP", "ApplyChangesPolaKWP", "KWP",
                  {{"NAZWA", "Lampa LED"}, {"KOD", "LED-1"}, {"AKT", "0"}, {"ID_TUH", 0}, {"ID_JM", 1}});
    const int box = addRecord(ca, a.idInst, "GetPolaKWP", "ApplyChangesPolaKWP", "KWP",
                              {{"NAZWA", "Gablota; duża"}, {"AKT", "0"}, {"ID_TUH", 0}});
    // Three columns: a full one whose remarks hold CRLF, quotes and ';'; one with a formula-like
    // street, zero coordinates and AKT 1; one with negative coordinates and no street, type or
    // remarks.
    const QList<QList<QPair<QString, QVariant>>> columns{{{"NUMERID", "00001-2024"},
                                                          {"MIEJSCOWOSC", "Łódź"},
                                                          {"ULICA", "Żółkiewskiego 7"},
                                                          {"TYP", "Walec"},
                                                          {"ZASILANIE", "230V"},
                                                          {"NGPS", "51.759445"},
                                                          {"EGPS", "19.457216"},
                                                          {"DATAMTZ", QDate(2024, 5, 1)},
                                                          {"AKT", "0"},
                                                          {"UWAGI", "pierwsza linia\r\n\"druga\"; linia"},
                                                          {"ID_TUH", 0},
                                                          {"NUM", 1}},
                                                         {{"NUMERID", "00002-2024"},
                                                          {"MIEJSCOWOSC", "Gdańsk"},
                                                          {"ULICA", "=SUMA(A1)"},
                                                          {"NGPS", "0"},
                                                          {"EGPS", "0"},
                                                          {"AKT", "1"},
                                                          {"ID_TUH", 0},
                                                          {"NUM", 2}},
                                                         {{"NUMERID", "00003-2025"},
                                                          {"MIEJSCOWOSC", "Kraków"},
                                                          {"NGPS", "-33.5"},
                                                          {"EGPS", "-70.25"},
                                                          {"DATAMTZ", QDate(2025, 12, 31)},
                                                          {"AKT", "0"},
                                                          {"ID_TUH", 0},
                                                          {"NUM", 3}}};
    // The new columns' keys are kept so the positions can refer to them.
    QList<int> ids;
    for (const auto& values : columns)
        ids << addRecord(ca, a.idInst, "GetPolaRSR", "ApplyChangesPolaRSR", "RSR", values);
    // Four positions over two columns, including a fractional quantity 2.5, an empty serial and
    // empty remarks.
    const QList<std::tuple<int, int, QString, QString, QString>> positions{
        {ids[0], lamp, "2.5", "SN-1", "na górze"},
        {ids[0], lamp, "1", "SN-2", ""},
        {ids[0], box, "1", "", ""},
        {ids[1], box, "3", "", "uwaga"}};
    // As the register writes them: an empty serial number is NULL, empty remarks an empty text.
    for (const auto& [rsr, kwp, ilosc, ns, uwagi] : positions)
        addRecord(ca, a.idInst, "GetPolaLWP", "ApplyChangesPolaLWP", "LWP",
                  {{"ID_RSR", rsr},
                   {"ID_KWP", kwp},
                   {"ILOSC", ilosc},
                   {"NS", ns.isEmpty() ? QVariant() : QVariant(ns)},
                   {"UWAGI", uwagi}});

    // Out, as CSV files.
    const QByteArray registerFile = registerCsv(ca.load("GetRejestr", {instA}));
    // Both files are made from the tables the client loads, as an export from the screen would be.
    const QByteArray equipmentFile = equipmentCsv(ca.load("GetWyposazenie", {instA}));

    // In, into an empty firm: the register, then its equipment with the cards it lacks made.
    Account b = createAccount(server->port(), "cel@firma.pl");
    const QString instB = QString::number(b.idInst);
    Client& cb = *b.client;
    // The preview is given firm B's empty register, so all three columns must come out new.
    ImportPreview p;
    p.setFirm(cb.load("GetRejestr", {instB}));
    p.setFile(parseCsv(registerFile));
    EXPECT_EQ(p.summary(), "3 nowych, 0 do zmiany, 0 z błędami");
    // The request carries all rows; "zapisano" says the import was written and "klucze" holds one
    // key per new column.
    QJsonObject done = call(cb, "ImportRejestru", {instB, "false", "false", p.request(false)});
    EXPECT_TRUE(done.value("zapisano").toBool());
    EXPECT_EQ(done.value("klucze").toArray().size(), 3);

    ImportPreview e;
    // Equipment needs the register to find columns by number, the catalog to find cards, and the
    // current equipment to tell unchanged positions.
    e.setFirm(cb.load("GetRejestr", {instB}), cb.load("GetPodzespoly", {instB}),
              cb.load("GetWyposazenie", {instB}));
    e.setFile(parseCsv(equipmentFile));
    EXPECT_EQ(e.kind(), Kind::Equipment);
    // Firm B has no cards yet, so each of the four positions names an unknown card.
    EXPECT_EQ(e.summary(), "0 nowych, 0 do zmiany, 4 z błędami") << "the cards are missing";
    e.setAddCards(true);
    EXPECT_EQ(e.summary(), "4 nowych, 0 do zmiany, 0 z błędami");
    // The extra "true" goes with setAddCards; "karty" names the cards the import made, in this
    // order.
    done = call(cb, "ImportWyposazenia", {instB, "false", "false", "true", e.request(false)});
    EXPECT_EQ(done.value("karty").toArray(), QJsonArray({"Lampa LED", "Gablota; duża"}));
    // The unit is not part of a card the import makes: set it as the source has it, then compare.
    server->exec("UPDATE kwp SET id_jm = 1 WHERE id_inst = ? AND kod = 'LED-1'", {b.idInst});
    // Compared without keys, the second firm's register and equipment match the first's field for
    // field, NULLs included.
    EXPECT_EQ(firmRows(cb, b.idInst), firmRows(ca, a.idInst));

    // The same files again change nothing, and the preview says so first.
    const QString before = server->fingerprint();
    // Setting the firm again recomputes the preview against the reloaded register without reading
    // the file again.
    p.setFirm(cb.load("GetRejestr", {instB}));
    EXPECT_EQ(p.summary(), "0 nowych, 0 do zmiany, 0 z błędami");
    EXPECT_EQ(p.count(Outcome::Unchanged), 3);
    // The request is sent even so: the server reports all three columns as unchanged.
    done = call(cb, "ImportRejestru", {instB, "false", "false", p.request(false)});
    EXPECT_EQ(done.value("bezZmian").toInt(), 3);
    e.setFirm(cb.load("GetRejestr", {instB}), cb.load("GetPodzespoly", {instB}),
              cb.load("GetWyposazenie", {instB}));
    EXPECT_EQ(e.count(Outcome::Unchanged), 4);
    done = call(cb, "ImportWyposazenia", {instB, "false", "false", "true", e.request(false)});
    EXPECT_EQ(done.value("bezZmian").toInt(), 4);
    // An unchanged fingerprint shows that neither repeated import wrote anything.
    EXPECT_EQ(server->fingerprint(), before);
}

// The helper's error becomes a non-fatal test failure; the lines, empty on failure, are returned.
QStringList readXlsx(const QString& file) {
    QString error;
    const QStringList lines = vx::exchange::testfiles::readXlsx(file, &error);
    if (!error.isEmpty()) ADD_FAILURE() << error.toStdString();
    return lines;
}

// What the server refuses that the firm's lists did not show (another user's change since the
// preview) comes back onto its cell, and nothing was written.
TEST_P(RoundTrip, TheServersRefusalsLandOnTheirCells) {
    Account a = createAccount(server->port(), "odmowa@firma.pl");
    const QString inst = QString::number(a.idInst);
    ImportPreview p;
    QAbstractItemModelTester tester(&p, QAbstractItemModelTester::FailureReportingMode::Fatal);
    p.setFirm(a.client->load("GetRejestr", {inst}));
    p.setFile(parseCsv("Nr;Miasto\n00001-2024;Łódź\n00002-2024;Łódź\n"));
    // Both rows are new against the register as loaded here.
    EXPECT_EQ(p.summary(), "2 nowych, 0 do zmiany, 0 z błędami");
    // Meanwhile a column with the second number was added and deleted: the trash keeps its number.
    const int trashed = addRecord(*a.client, a.idInst, "GetPolaRSR", "ApplyChangesPolaRSR", "RSR",
                                  {{"NUMERID", "00002-2024"}});
    // UsunRSR moves the column to the trash after the preview was made, so the preview's register
    // no longer matches the server.
    a.client->call("UsunRSR", {inst, QString::number(trashed), ""});
    const QString before = server->fingerprint();
    const Answer answer = a.client->post("ImportRejestru", {inst, "false", "false", p.request(false)});
    // The call itself succeeds: the refusal arrives inside the result, not as an error.
    ASSERT_TRUE(answer.ok());
    // "zapisano" is false and the fingerprint is unchanged: the valid row 00001-2024 was not
    // written either.
    EXPECT_FALSE(answer.result().at(0).toObject().value("zapisano").toBool());
    EXPECT_EQ(server->fingerprint(), before);
    p.addServerProblems(answer.result().at(0).toObject());
    EXPECT_EQ(p.summary(), "1 nowych, 0 do zmiany, 1 z błędami");
    EXPECT_EQ(p.index(1, 0).data(ImportPreview::ProblemRole).toString(),
              "Numer 00002-2024 ma słup w koszu (przywróć go albo usuń trwale)");
    EXPECT_EQ(listed(p),
              QStringList({"3 Nr: Numer 00002-2024 ma słup w koszu (przywróć go albo usuń trwale)"}));
}

// The operator's workbook read back by openpyxl: every sheet's cells, numbers and dates typed; the
// register screen's workbook (register and equipment) has the same cells.
TEST_P(RoundTrip, TheWorkbookReadsBackInARealReaderWithTheSameCells) {
    Account a = createAccount(server->port(), "arkusz@firma.pl");
    Client& ca = *a.client;
    // AKT 1 shows in the catalog sheet as "tak" under Kartoteka nieaktywna.
    const int card =
        addRecord(ca, a.idInst, "GetPolaKWP", "ApplyChangesPolaKWP", "KWP",
                  {{"NAZWA", "Lampa"}, {"KOD", "L1"}, {"AKT", "1"}, {"ID_TUH", 0}, {"ID_JM", 1}});
    // The newline in the remarks reads back as '/', which is how the reader script writes it.
    const int rsr = addRecord(ca, a.idInst, "GetPolaRSR", "ApplyChangesPolaRSR", "RSR",
                              {{"NUMERID", "00001-2024"},
                               {"MIEJSCOWOSC", "Łódź"},
                               {"ULICA", "Żółkiewskiego 7"},
                               {"NGPS", "51.759445"},
                               {"EGPS", "19.457216"},
                               {"DATAMTZ", QDate(2024, 5, 1)},
                               {"AKT", "0"},
                               {"UWAGI", "a\nb"}});
    addRecord(ca, a.idInst, "GetPolaLWP", "ApplyChangesPolaLWP", "LWP",
              {{"ID_RSR", rsr}, {"ID_KWP", card}, {"ILOSC", "2.5"}, {"NS", "SN-1"}});
    addRecord(
        ca, a.idInst, "GetPolaRZD", "ApplyChangesPolaRZD", "RZD",
        {{"ID_RSR", rsr}, {"ID_LZD", 2}, {"NAZWA", "Przegląd wiosenny"}, {"DATAOPER", QDate(2025, 3, 4)}});

    const QString file = server->dataDir() + "/firma.xlsx";
    QProcess exp;
    // VEXIL_SERVER_BIN is a compile-time path to the server binary; --export writes the account's
    // workbook to the file.
    exp.start(QStringLiteral(VEXIL_SERVER_BIN),
              {"--db", server->dbUrl(), "--export", "arkusz@firma.pl", file});
    // The export must end within 60 seconds with exit code 0; otherwise its standard error is
    // shown.
    ASSERT_TRUE(exp.waitForFinished(60000));
    ASSERT_EQ(exp.exitCode(), 0) << exp.readAllStandardError().toStdString();

    // Each sheet gives a line with its title, frozen panes and whether column A is wider than 5,
    // then one line per row; numbers carry N and dates D.
    const QStringList lines = readXlsx(file);
    EXPECT_EQ(
        lines,
        QStringList(
            {"# Rejestr A2 True",
             "Numer identyfikacyjny|Miejscowość|Ulica|Typ|Zasilanie|GPS North|GPS East|Data montażu|"
             "Kartoteka nieaktywna|Uwagi|Klucz",
             QStringLiteral("00001-2024|Łódź|Żółkiewskiego 7|||N51.759445|N19.457216|D2024-05-01||a/b|N%1")
                 .arg(rsr),
             "# Wyposażenie A2 True", "Numer identyfikacyjny|Kartoteka|Kod|Ilość|JM|Numer S/N|Uwagi",
             "00001-2024|Lampa|L1|N2.5|szt|SN-1|", "# Zdarzenia A2 True",
             "Data|Zdarzenie|Nazwa|Numer identyfikacyjny|Miejscowość|Ulica|Uwagi|Klucz",
             "D2025-03-04|Przegląd|Przegląd wiosenny|00001-2024|Łódź|Żółkiewskiego 7||N1",
             "# Katalog A2 True", "Nazwa|Kod|JM|Kartoteka nieaktywna|Uwagi|Klucz",
             QStringLiteral("Lampa|L1|szt|tak||N%1").arg(card)}));

    const QString inst = QString::number(a.idInst);
    const QString own = server->dataDir() + "/rejestr.xlsx";
    writeRegisterWorkbook(own, ca.load("GetRejestr", {inst}), ca.load("GetWyposazenie", {inst}));
    // The client's own workbook has only the register and equipment sheets, so it must equal the
    // first six lines: two sheets of a title, a header and one row.
    EXPECT_EQ(readXlsx(own), lines.mid(0, 6));
}

// Each RoundTrip test runs once against SQLite and once against PostgreSQL, named by backendName.
INSTANTIATE_TEST_SUITE_P(Db, RoundTrip, testing::Values(Backend::Sqlite, Backend::Postgres), backendName);

} // namespace

int main(int argc, char** argv) {
    // The application object exists for the whole run, before gtest starts any test.
    QCoreApplication app(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
