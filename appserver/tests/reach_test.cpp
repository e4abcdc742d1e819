// Where the history and the trash meet the newer writers and readers: a schedule change, the
// firm's settings and an import leave their history rows; a column in the trash is neither due,
// nor in the operator's export, nor matched by an import, and its number stays its own against an
// imported row.
#include "appserver/tests/testkit.h"

#include <QDate>
#include <QJsonDocument>
#include <QProcess>

using namespace vx;
using namespace vx::test;

namespace {

constexpr int kPrzeglad = 2;

class Reach : public ServerTest {
protected:
    void SetUp() override {
        ServerTest::SetUp();
        acc = createAccount(server->port(), "zasieg@firma.pl");
        c = acc.client.get();
        inst = QString::number(acc.idInst);
    }
    int column(const QString& numer) {
        return addRecord(
            *c, acc.idInst, "GetPolaRSR", "ApplyChangesPolaRSR", "RSR",
            {{"NUMERID", numer}, {"MIEJSCOWOSC", "Łódź"}, {"ULICA", "Piotrkowska 1"}, {"AKT", "0"}});
    }
    // Kinds of the history rows of one record, oldest first.
    QStringList kinds(const QString& code, int key) {
        MemTable t = c->load("GetHistoria", {inst, code, QString::number(key)});
        QStringList out;
        for (t.first(); !t.eof(); t.next())
            out.prepend(t.field(u"RODZAJ").asString());
        return out;
    }
    // The same from the firm's journal, for records no screen opens alone (the schedule's types).
    QStringList journalKinds(const QString& code, int key) {
        MemTable t = c->load("GetDziennik", {inst, "", "", "", ""});
        QStringList out;
        for (t.first(); !t.eof(); t.next())
            if (t.field(u"TABELA").asString() == code && t.field(u"KLUCZ").asInteger() == key)
                out.prepend(t.field(u"RODZAJ").asString());
        return out;
    }
    QJsonObject importColumns(const QList<QStringList>& rows) {
        QJsonArray wiersze;
        for (const QStringList& r : rows) {
            QJsonArray a{r.at(0).toInt()};
            for (int i = 1; i < r.size(); ++i)
                a << r.at(i);
            wiersze << a;
        }
        const QJsonObject body{{"pola", QJsonArray{"NUMERID", "MIEJSCOWOSC", "ULICA"}}, {"wiersze", wiersze}};
        const Answer a = c->post("ImportRejestru", {inst, "false", "false", body});
        EXPECT_TRUE(a.ok()) << a.error().toStdString();
        return a.result().at(0).toObject();
    }
    Account acc;
    Client* c = nullptr;
    QString inst;
};

TEST_P(Reach, ScheduleFirmSettingsAndImportsLeaveTheirHistory) {
    c->call("ZmienHarmonogram", {inst, QString::number(kPrzeglad), "90"});
    c->call("ZmienHarmonogram", {inst, QString::number(kPrzeglad), "90"}); // no change: no row
    c->call("ZmienHarmonogram", {inst, QString::number(kPrzeglad), "30"});
    c->call("ZmienHarmonogram", {inst, QString::number(kPrzeglad), "0"});
    EXPECT_EQ(journalKinds("HRM", kPrzeglad), (QStringList{"I", "U", "D"}));

    c->call("ZmienUstawieniaFirmy", {inst, "Słupy Sp. z o.o.", "", "true", "1", "7"});
    EXPECT_EQ(journalKinds("FRM", acc.idInst), QStringList{"U"});

    const int kept = column("00001-2026");
    const QJsonObject first =
        importColumns({{"2", "00001-2026", "Łódź", "Zgierska 5"}, {"3", "00002-2026", "Łódź", "Nowa 1"}});
    EXPECT_EQ(first.value("nowe").toInt(), 1);
    EXPECT_EQ(first.value("zmienione").toInt(), 1);
    EXPECT_EQ(kinds("RSR", kept), (QStringList{"I", "U"}));
    const int fresh =
        server->scalar("SELECT id_rsr FROM rsr WHERE id_inst = ? AND numerid = '00002-2026'", {acc.idInst})
            .toInt();
    EXPECT_EQ(kinds("RSR", fresh), (QStringList{"I"}));
}

TEST_P(Reach, AColumnInTheTrashIsNotDueNotExportedAndKeepsItsNumber) {
    c->call("ZmienHarmonogram", {inst, QString::number(kPrzeglad), "30"});
    const int stays = column("00001-2026");
    const int gone = column("00002-2026");
    ASSERT_EQ(c->call("UsunRSR", {inst, QString::number(gone), ""}).at(1).toBool(), true);

    MemTable due = c->load("GetPrzeglady", {inst, "", "", ""}, "mtPrzeglady");
    QList<int> dueColumns;
    for (due.first(); !due.eof(); due.next())
        dueColumns << int(due.field(u"ID_RSR").asInteger());
    EXPECT_EQ(dueColumns, QList<int>{stays});

    // The trashed column's number is refused on a new row (with its line), not matched, not taken.
    const QJsonObject a = importColumns({{"2", "00002-2026", "Łódź", "Inna 9"}});
    ASSERT_EQ(a.value("bledy").toArray().size(), 1);
    EXPECT_EQ(a.value("bledy").toArray().at(0).toObject().value("wiersz").toInt(), 2);
    EXPECT_EQ(
        server->scalar("SELECT COUNT(*) FROM rsr WHERE id_inst = ? AND numerid = '00002-2026'", {acc.idInst})
            .toInt(),
        1);

    // The operator's export, read back by a real workbook reader.
    const QString file = server->dataDir() + "/firma.xlsx";
    QProcess p;
    p.start(QStringLiteral(VEXIL_SERVER_BIN), {"--db", server->dbUrl(), "--export", acc.login, file});
    ASSERT_TRUE(p.waitForFinished(60000));
    ASSERT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
    p.start("/usr/bin/python3",
            {"-c",
             "import sys, openpyxl\n"
             "for ws in openpyxl.load_workbook(sys.argv[1]).worksheets:\n"
             "    for row in ws.iter_rows(values_only=True): print(ws.title, *row, sep=';')",
             file});
    ASSERT_TRUE(p.waitForFinished(60000));
    const QByteArray cells = p.readAllStandardOutput();
    EXPECT_TRUE(cells.contains("00001-2026")) << cells.toStdString();
    EXPECT_FALSE(cells.contains("00002-2026")) << cells.toStdString();
}

INSTANTIATE_TEST_SUITE_P(Db, Reach, testing::Values(Backend::Sqlite, Backend::Postgres), backendName);

} // namespace
