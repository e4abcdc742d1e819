// Inspections through the running server: due dates from the schedule, the events, the mounting
// date and the day the rule was made; the filters; who may change the schedule and the firm's
// settings; and the plan of the due list's statement on both engines.
#include "appserver/methods/inspections.h"
#include "appserver/pdf/tests/pdf_tools.h"
#include "appserver/tests/query_plan.h"
#include "appserver/tests/testkit.h"
#include "dataset/convert.h"
#include "wire/wire.h"

#include <QDate>
#include <QImage>
#include <QJsonDocument>
#include <QMap>
#include <QRegularExpression>
#include <QSet>
#include <QSqlQuery>
#include <algorithm>
#include <functional>
#include <limits>
#include <random>

using namespace vx;
using namespace vx::test;

namespace {

constexpr int kPrzeglad = 2, kNaprawa = 3, kCzyszczenie = 6;

struct DueKey {
    int idRsr, idLzd;
    bool operator<(const DueKey& o) const { return std::tie(idRsr, idLzd) < std::tie(o.idRsr, o.idLzd); }
    bool operator==(const DueKey& o) const { return idRsr == o.idRsr && idLzd == o.idLzd; }
    friend void PrintTo(const DueKey& k, std::ostream* os) {
        *os << "(" << k.idRsr << ", " << k.idLzd << ")";
    }
};

class Inspections : public ServerTest {
protected:
    void SetUp() override {
        ServerTest::SetUp();
        acc = createAccount(server->port(), "przeglady@firma.pl");
        c = acc.client.get();
        inst = QString::number(acc.idInst);
        today = QDate::currentDate();
    }
    void schedule(Client& who, int type, int days) {
        who.call("ZmienHarmonogram", {inst, QString::number(type), QString::number(days)});
    }
    int column(const QString& numer, std::optional<int> mountedDaysAgo, const QString& akt = "0",
               const QString& town = QStringLiteral("Łódź"),
               const QString& street = QStringLiteral("Piotrkowska 1")) {
        QList<QPair<QString, QVariant>> v{
            {"NUMERID", numer}, {"MIEJSCOWOSC", town}, {"ULICA", street}, {"AKT", akt}};
        if (mountedDaysAgo) v.append({"DATAMTZ", today.addDays(-*mountedDaysAgo)});
        return addRecord(*c, acc.idInst, "GetPolaRSR", "ApplyChangesPolaRSR", "RSR", v);
    }
    int event(int col, int type, int daysAgo) {
        return addRecord(*c, acc.idInst, "GetPolaRZD", "ApplyChangesPolaRZD", "RZD",
                         {{"ID_RSR", col},
                          {"ID_LZD", type},
                          {"NAZWA", "Zdarzenie"},
                          {"DATAOPER", today.addDays(-daysAgo)}});
    }
    // Changes one record through its single-record load, as the client's form does.
    void change(const QString& code, int key, const QList<QPair<QString, QVariant>>& values) {
        MemTable t = c->load("GetPola" + code, {inst, QString::number(key)}, "mtPola" + code);
        ASSERT_EQ(t.recordCount(), 1);
        t.first();
        t.edit();
        for (const auto& [f, v] : values)
            t.field(f).setValue(v);
        t.post();
        ASSERT_EQ(c->apply("ApplyChangesPola" + code, t), QString());
    }
    // Moves a record to the trash and answers its trash entry.
    QString toTrash(const QString& code, int key) {
        EXPECT_EQ(c->call("Usun" + code, {inst, QString::number(key), ""})[1], QJsonValue(true));
        MemTable k = c->load("GetKosz", {inst});
        for (k.first(); !k.eof(); k.next())
            if (k.field(u"TABELA").asString() == code && k.field(u"KLUCZ").asInteger() == key)
                return QString::number(k.field(u"ID_KOSZ").asInteger());
        ADD_FAILURE() << "no trash entry for " << code.toStdString() << " " << key;
        return {};
    }
    // GetPrzeglady's rows as (column, type) → days overdue.
    QMap<DueKey, int> due(Client& who, const QString& horizon = "", const QString& type = "",
                          const QString& town = "") {
        MemTable t = who.load("GetPrzeglady", {inst, horizon, type, town}, "mtPrzeglady");
        QMap<DueKey, int> out;
        for (t.first(); !t.eof(); t.next()) {
            const DueKey k{int(t.field(u"ID_RSR").asInteger()), int(t.field(u"ID_LZD").asInteger())};
            out.insert(k, int(t.field(u"ZALEGLE").asInteger()));
            // The due date and the days overdue agree.
            EXPECT_EQ(dateOf(t.field(u"TERMIN").asDateTime()).daysTo(today), t.field(u"ZALEGLE").asInteger());
        }
        return out;
    }
    Account acc;
    Client* c = nullptr;
    QString inst;
    QDate today;
};

TEST_P(Inspections, DueDatesFollowTheLastEventOfEachScheduledType) {
    schedule(*c, kPrzeglad, 90);
    schedule(*c, kCzyszczenie, 30);
    // The rule was made 50 days ago: a column with neither an event nor a mounting date counts from then.
    server->exec("UPDATE inspection_schedule SET od = ? WHERE id_inst = ?", {today.addDays(-50), acc.idInst});

    struct Event {
        int type, daysAgo;
    };
    struct Case {
        const char* name;
        std::optional<int> mountedDaysAgo;
        const char* akt;
        QList<Event> events;
        std::optional<int> przeglad, czyszczenie; // days overdue; none: no row
    };
    const Case cases[] = {
        {"never done, mounted 100 days ago", 100, "0", {}, 10, 70},
        {"never done, no mounting date: from the day the rule was made", std::nullopt, "0", {}, -40, 20},
        {"done yesterday", 100, "0", {{kPrzeglad, 1}, {kCzyszczenie, 1}}, -89, -29},
        {"done long ago", 1000, "0", {{kPrzeglad, 400}}, 310, 970},
        {"the latest of several events counts",
         1000,
         "0",
         {{kPrzeglad, 400}, {kPrzeglad, 5}, {kPrzeglad, 200}},
         -85,
         970},
        {"two types on one column, each its own", 100, "0", {{kPrzeglad, 10}, {kCzyszczenie, 40}}, -80, 10},
        {"an event of another type does not count", 100, "0", {{kNaprawa, 1}}, 10, 70},
        {"inactive column", 100, "1", {}, std::nullopt, std::nullopt},
        {"a blank AKT is active", 100, " ", {}, 10, 70},
    };
    QMap<DueKey, int> expected;
    QMap<int, const char*> names;
    int n = 0;
    for (const Case& k : cases) {
        const int col =
            column(QStringLiteral("%1-2025").arg(++n, 5, 10, QLatin1Char('0')), k.mountedDaysAgo, k.akt);
        names.insert(col, k.name);
        for (const Event& e : k.events)
            event(col, e.type, e.daysAgo);
        if (k.przeglad) expected.insert({col, kPrzeglad}, *k.przeglad);
        if (k.czyszczenie) expected.insert({col, kCzyszczenie}, *k.czyszczenie);
    }
    const QMap<DueKey, int> got = due(*c);
    for (auto it = expected.cbegin(); it != expected.cend(); ++it)
        EXPECT_EQ(got.value(it.key(), 99999), it.value())
            << names.value(it.key().idRsr) << ", type " << it.key().idLzd;
    EXPECT_EQ(got.keys(), expected.keys()) << "a type not scheduled, or an inactive column, gave a row";

    // A type taken off the schedule gives no rows; a changed interval keeps the day the rule was made.
    schedule(*c, kCzyszczenie, 0);
    schedule(*c, kPrzeglad, 100);
    for (auto [k, v] : due(*c).asKeyValueRange()) {
        EXPECT_EQ(k.idLzd, kPrzeglad);
        EXPECT_EQ(v, expected.value(k) - 10);
    }
}

// The due dates follow every write that moves them: each case changes its own column (and may
// touch a neighbour mounted 100 days ago with no events) through the methods the client uses;
// then the schedule changes for the whole firm; another firm with the same keys never moves.
TEST_P(Inspections, DueDatesFollowEveryChangeOfEventsColumnsAndSchedule) {
    Account other = createAccount(server->port(), "przeglady.inna@firma.pl");
    const QString otherInst = QString::number(other.idInst);
    other.client->call("ZmienHarmonogram", {otherInst, QString::number(kPrzeglad), "90"});
    for (int k = 0; k < 4; ++k) {
        const int col =
            addRecord(*other.client, other.idInst, "GetPolaRSR", "ApplyChangesPolaRSR", "RSR",
                      {{"NUMERID", QStringLiteral("I-%1").arg(k)}, {"DATAMTZ", today.addDays(-100)}});
        addRecord(
            *other.client, other.idInst, "GetPolaRZD", "ApplyChangesPolaRZD", "RZD",
            {{"ID_RSR", col}, {"ID_LZD", kPrzeglad}, {"NAZWA", "Inna"}, {"DATAOPER", today.addDays(-k)}});
    }
    const auto otherDue = [&] {
        const Answer a = other.client->get("GetPrzeglady", {otherInst, "", "", ""});
        EXPECT_TRUE(a.ok());
        return QJsonDocument(a.result()).toJson();
    };
    const QByteArray otherBefore = otherDue();
    ASSERT_EQ(other.client->load("GetPrzeglady", {otherInst, "", "", ""}, "t").recordCount(), 4);

    schedule(*c, kPrzeglad, 90);
    schedule(*c, kCzyszczenie, 30);
    server->exec("UPDATE inspection_schedule SET od = ? WHERE id_inst = ?", {today.addDays(-50), acc.idInst});

    struct Keys {
        int col, neighbour;
        QList<int> events;
    };
    struct Case {
        const char* name;
        QList<std::pair<int, int>> events; // (type, days ago) on the case's column
        std::function<void(const Keys&)> act;
        std::optional<int> przeglad, czyszczenie; // days overdue after it; none: no row
        std::optional<int> neighbourPrzeglad = 10;
    };
    const Case cases[] = {
        {"an event added", {}, [&](const Keys& k) { event(k.col, kPrzeglad, 10); }, -80, 70},
        {"an event back-dated",
         {{kPrzeglad, 10}},
         [&](const Keys& k) {
             change("RZD", k.events[0], {{"DATAOPER", today.addDays(-200)}});
         },
         110,
         70},
        {"the latest event back-dated behind an older one",
         {{kPrzeglad, 10}, {kPrzeglad, 50}},
         [&](const Keys& k) {
             change("RZD", k.events[0], {{"DATAOPER", today.addDays(-300)}});
         },
         -40,
         70},
        {"an event in the trash",
         {{kPrzeglad, 10}},
         [&](const Keys& k) { toTrash("RZD", k.events[0]); },
         10,
         70},
        {"an event trashed and restored",
         {{kPrzeglad, 10}},
         [&](const Keys& k) {
             EXPECT_EQ(c->call("PrzywrocZKosza", {inst, toTrash("RZD", k.events[0]), ""})[1],
                       QJsonValue(true));
         },
         -80,
         70},
        {"an event deleted for good",
         {{kPrzeglad, 10}, {kPrzeglad, 60}},
         [&](const Keys& k) {
             EXPECT_EQ(c->call("UsunTrwale", {inst, toTrash("RZD", k.events[0]), ""})[1], QJsonValue(true));
         },
         -30,
         70},
        {"an event moved to another column",
         {{kPrzeglad, 10}},
         [&](const Keys& k) {
             change("RZD", k.events[0], {{"ID_RSR", k.neighbour}});
         },
         10,
         70,
         -80},
        {"an event moved to another type",
         {{kPrzeglad, 10}},
         [&](const Keys& k) {
             change("RZD", k.events[0], {{"ID_LZD", kCzyszczenie}});
         },
         10,
         -20},
        {"a column in the trash",
         {{kPrzeglad, 10}},
         [&](const Keys& k) { toTrash("RSR", k.col); },
         std::nullopt,
         std::nullopt},
        {"a column trashed with its events and restored",
         {{kPrzeglad, 10}, {kCzyszczenie, 5}},
         [&](const Keys& k) {
             toTrash("RZD", k.events[1]);
             EXPECT_EQ(c->call("PrzywrocZKosza", {inst, toTrash("RSR", k.col), ""})[1], QJsonValue(true));
         },
         -80,
         70},
        {"a column deleted for good",
         {{kPrzeglad, 10}},
         [&](const Keys& k) {
             EXPECT_EQ(c->call("UsunTrwale", {inst, toTrash("RSR", k.col), ""})[1], QJsonValue(true));
         },
         std::nullopt,
         std::nullopt},
        {"a mounting date changed",
         {{kCzyszczenie, 40}},
         [&](const Keys& k) {
             change("RSR", k.col, {{"DATAMTZ", today.addDays(-20)}});
         },
         -70,
         10},
        {"a mounting date removed: from the day the rule was made",
         {},
         [&](const Keys& k) {
             change("RSR", k.col, {{"DATAMTZ", QVariant()}});
         },
         -40,
         20},
    };
    std::vector<Keys> keys;
    int n = 0;
    for (const Case& k : cases) {
        Keys key{column(QStringLiteral("%1-2026").arg(++n, 5, 10, QLatin1Char('0')), 100),
                 column(QStringLiteral("%1-2026").arg(++n, 5, 10, QLatin1Char('0')), 100),
                 {}};
        for (const auto& [type, daysAgo] : k.events)
            key.events << event(key.col, type, daysAgo);
        keys.push_back(key);
    }
    for (size_t i = 0; i < keys.size(); ++i) {
        SCOPED_TRACE(cases[i].name);
        cases[i].act(keys[i]);
    }

    QMap<DueKey, int> expected;
    for (size_t i = 0; i < keys.size(); ++i) {
        const Case& k = cases[i];
        if (k.przeglad) expected.insert({keys[i].col, kPrzeglad}, *k.przeglad);
        if (k.czyszczenie) expected.insert({keys[i].col, kCzyszczenie}, *k.czyszczenie);
        if (k.neighbourPrzeglad) expected.insert({keys[i].neighbour, kPrzeglad}, *k.neighbourPrzeglad);
        expected.insert({keys[i].neighbour, kCzyszczenie}, 70);
    }
    const auto check = [&](const QMap<DueKey, int>& want, const char* when) {
        const QMap<DueKey, int> got = due(*c);
        for (size_t i = 0; i < keys.size(); ++i)
            for (int col : {keys[i].col, keys[i].neighbour})
                for (int type : {kPrzeglad, kCzyszczenie}) {
                    const DueKey key{col, type};
                    EXPECT_EQ(got.contains(key) ? std::optional(got.value(key)) : std::nullopt,
                              want.contains(key) ? std::optional(want.value(key)) : std::nullopt)
                        << when << ": " << cases[i].name
                        << (col == keys[i].neighbour ? ", its neighbour" : "") << ", type " << type;
                }
        EXPECT_EQ(got.keys(), want.keys()) << when;
        // The overdue list is the same rows cut at today.
        QList<DueKey> overdue;
        for (auto [k, v] : want.asKeyValueRange())
            if (v >= 0) overdue << k;
        EXPECT_EQ(due(*c, "0").keys(), overdue) << when;
    };
    check(expected, "after the changes");

    // A type taken off the schedule leaves no rows; put back on, its rule is made today, so only a
    // column with neither an event nor a mounting date counts from a new day.
    schedule(*c, kCzyszczenie, 0);
    QMap<DueKey, int> przeglad = expected;
    przeglad.removeIf([](auto it) { return it.key().idLzd == kCzyszczenie; });
    check(przeglad, "a type taken off");
    schedule(*c, kCzyszczenie, 30);
    expected[{keys.back().col, kCzyszczenie}] = -30;
    check(expected, "a type put back");

    // The firm's due dates are one row per live column and scheduled type, none left behind by
    // the column deleted for good; the other firm's rows, with the same keys, never moved.
    EXPECT_EQ(server->scalar("SELECT COUNT(*) FROM inspection_due WHERE id_inst = ?", {acc.idInst}).toInt(),
              2 * (2 * int(keys.size()) - 1));
    EXPECT_EQ(otherDue(), otherBefore);
}

// A database of an older server, its schedule, columns and events already there, gets every
// pair's due date when the server that keeps them first starts on it.
TEST_P(Inspections, AnUpgradedDatabaseGetsTheDueDatesOfWhatItHolds) {
    schedule(*c, kPrzeglad, 90);
    schedule(*c, kCzyszczenie, 30);
    const int done = column("00001-2026", 100), mounted = column("00002-2026", 100),
              unmounted = column("00003-2026", std::nullopt);
    event(done, kPrzeglad, 10);
    toTrash("RZD", event(mounted, kPrzeglad, 5));
    server->exec("UPDATE inspection_schedule SET od = ? WHERE id_inst = ?", {today.addDays(-50), acc.idInst});

    // As the older server left it: no table of due dates, nothing keeping it; an event written then.
    dropDueDates(*server);
    event(unmounted, kCzyszczenie, 35);

    int exitCode = 0;
    server->terminate(&exitCode);
    server->restart();
    Client fresh(server->port());
    ASSERT_EQ(fresh.text("Logowanie", {wire::kAppId, acc.login, acc.password, ""}), "0");
    const QMap<DueKey, int> expected{{{done, kPrzeglad}, -80},      {{done, kCzyszczenie}, 70},
                                     {{mounted, kPrzeglad}, 10},    {{mounted, kCzyszczenie}, 70},
                                     {{unmounted, kPrzeglad}, -40}, {{unmounted, kCzyszczenie}, 5}};
    EXPECT_EQ(due(fresh), expected);
}

TEST_P(Inspections, FiltersByHorizonTypeAndTown) {
    schedule(*c, kPrzeglad, 30);
    schedule(*c, kCzyszczenie, 30);
    const int late = column("00001-2025", 40);                                  // 10 days overdue
    const int today0 = column("00002-2025", 30, "0", QStringLiteral("Kraków")); // due today
    const int soon = column("00003-2025", 25);                                  // in 5 days
    const int later = column("00004-2025", 10, "0", QStringLiteral("Kraków"));  // in 20 days
    const int much = column("00005-2025", 0);                                   // in 30 days
    auto cols = [](const QMap<DueKey, int>& rows, int type) {
        QList<int> out;
        for (const DueKey& k : rows.keys())
            if (k.idLzd == type) out << k.idRsr;
        return out;
    };
    EXPECT_EQ(cols(due(*c), kPrzeglad), (QList<int>{late, today0, soon, later, much}));
    EXPECT_EQ(cols(due(*c, "0"), kPrzeglad), (QList<int>{late, today0}));
    EXPECT_EQ(cols(due(*c, "7"), kPrzeglad), (QList<int>{late, today0, soon}));
    EXPECT_EQ(cols(due(*c, "30"), kPrzeglad), (QList<int>{late, today0, soon, later, much}));
    EXPECT_EQ(cols(due(*c, "", QString::number(kCzyszczenie)), kPrzeglad), QList<int>{});
    EXPECT_EQ(cols(due(*c, "", QString::number(kCzyszczenie)), kCzyszczenie).size(), 5);
    EXPECT_EQ(cols(due(*c, "", "", QStringLiteral("Kraków")), kPrzeglad), (QList<int>{today0, later}));

    // The list comes in due-date order.
    MemTable t = c->load("GetPrzeglady", {inst, "", QString::number(kPrzeglad), ""}, "mtPrzeglady");
    QList<int> order;
    for (t.first(); !t.eof(); t.next())
        order << int(t.field(u"ID_RSR").asInteger());
    EXPECT_EQ(order, (QList<int>{late, today0, soon, later, much}));

    for (const QStringList& bad :
         {QStringList{inst, "abc", "", ""}, QStringList{inst, "-1", "", ""},
          QStringList{inst, "", "1 OR 1=1", ""}, QStringList{inst, "", "", QString(51, u'x')}})
        EXPECT_EQ(c->get("GetPrzeglady", bad).status, 500) << bad.join('|').toStdString();
}

// Rows of both types falling due on one day: the list keeps the database's own order (town, street,
// number, type) through texts that differ only in case or by a Polish letter, numbers alike in their
// first bytes, an empty and a missing number, a missing town and street, and a column whose two
// types fall due on the same day; its dates the same as the database works out. The same again once
// a column due a century ahead spreads the list's dates wide.
TEST_P(Inspections, RowsDueOnOneDayAreOrderedAsTheDatabaseOrdersThem) {
    schedule(*c, kPrzeglad, 30);
    schedule(*c, kCzyszczenie, 10);
    // Mounted 40 days ago: inspection 10 days overdue; mounted 20 days ago: cleaning 10 days overdue.
    struct Col {
        const char* numer;
        int mountedDaysAgo;
        const char* town;
        const char* street;
    };
    const Col cols[] = {
        {"B-1", 40, "Lublin", "Ogrodowa 2"},
        {"B-2", 20, "Lublin", "Ogrodowa 10"},
        {"A-3", 20, "Łódź", "Ogrodowa 2"},
        {"A-1", 40, "Lublin", "Ogrodowa 2"},
        {"a-5", 40, "lublin", "Ogrodowa 2"},
        {"C-6", 20, "Lublin", "ogrodowa 2"},
        {"", 40, "Lublin", "Ogrodowa 2"},
        {"N-8", 20, "Lublin", "Ogrodowa 2"},
        {"N-9", 40, nullptr, nullptr},
        {"Z-10", 20, "Łodygowice", "Ogrodowa 2"},
        // Numbers alike in their first eight bytes, and one starting with a Polish letter.
        {"ABCDEFGH-10", 40, "Lublin", "Ogrodowa 2"},
        {"ABCDEFGH-9", 40, "Lublin", "Ogrodowa 2"},
        {"Ł-1", 40, "Lublin", "Ogrodowa 2"},
    };
    for (const Col& k : cols) {
        const int col = column(QString::fromUtf8(k.numer), k.mountedDaysAgo, "0",
                               k.town ? QString::fromUtf8(k.town) : QStringLiteral("x"),
                               k.street ? QString::fromUtf8(k.street) : QStringLiteral("x"));
        if (!k.town)
            server->exec("UPDATE rsr SET miejscowosc = NULL, ulica = NULL WHERE id_inst = ? AND id_rsr = ?",
                         {acc.idInst, col});
    }
    server->exec("UPDATE rsr SET numerid = NULL WHERE id_inst = ? AND numerid = 'N-8'", {acc.idInst});
    // Cleaned 20 days ago: both types 10 days overdue.
    event(column(QStringLiteral("D-1"), 40, "0", QStringLiteral("Lublin"), QStringLiteral("Ogrodowa 2")),
          kCzyszczenie, 20);

    store::Database db(store::parseDbUrl(server->dbUrl()));
    const auto compare = [&](int rows, const char* what) {
        const methods::DueList byEngine = methods::dueRows(db, acc.idInst, today, {}, 1000);
        QStringList expected;
        for (const methods::DueRow& r : byEngine.rows)
            expected << QStringLiteral("%1/%2 %3 %4")
                            .arg(r.idRsr)
                            .arg(r.idLzd)
                            .arg(r.termin.toString(Qt::ISODate))
                            .arg(r.zalegle);
        MemTable t = c->load("GetPrzeglady", {inst, "", "", ""}, "mtPrzeglady");
        QStringList got;
        QMap<int, QSet<int>> typesByDay;
        for (t.first(); !t.eof(); t.next()) {
            const QDate termin = dateOf(t.field(u"TERMIN").asDateTime());
            got << QStringLiteral("%1/%2 %3 %4")
                       .arg(t.field(u"ID_RSR").asInteger())
                       .arg(t.field(u"ID_LZD").asInteger())
                       .arg(termin.toString(Qt::ISODate))
                       .arg(t.field(u"ZALEGLE").asInteger());
            typesByDay[int(t.field(u"ZALEGLE").asInteger())] << int(t.field(u"ID_LZD").asInteger());
        }
        ASSERT_EQ(got.size(), rows) << what;
        EXPECT_EQ(typesByDay.value(10), (QSet<int>{kPrzeglad, kCzyszczenie}))
            << what << ": no day shared by both types";
        EXPECT_EQ(got, expected) << what;
    };
    compare(28, "dates of a few weeks");
    column(QStringLiteral("F-1"), -36500);
    compare(30, "with dates a century apart");
}

// The list's order is worked out by counting passes where a comparison sort would do: for every
// shape of list it must come out exactly as the comparison sort puts it. Rows of one column (its
// types) and of columns alike in their texts share a place; the databases deliver them in
// whatever order their plans give, so some cases hand them over reversed.
TEST(DueOrder, CountingPassesOrderAsAComparisonSortWould) {
    using methods::detail::DuePlace;
    struct Case {
        const char* name;
        std::function<std::vector<DuePlace>()> rows;
    };
    const auto shuffled = [](std::vector<DuePlace> rows, unsigned seed) {
        std::shuffle(rows.begin(), rows.end(), std::mt19937(seed));
        return rows;
    };
    // A firm's list: many columns (places), three types, due dates within a few weeks of each other.
    const auto firm = [](int columns, int firstDay, int days, int placesAlike) {
        std::vector<DuePlace> rows;
        quint32 row = 0;
        for (int col = 1; col <= columns; ++col)
            for (const int type : {2, 6, 9})
                rows.emplace_back(firstDay + (col * 7 + type) % days, quint32(col / placesAlike), type, col,
                                  row++);
        return rows;
    };
    const std::vector<Case> cases{
        {"nothing", [] { return std::vector<DuePlace>{}; }},
        {"one row",
         [] {
             return std::vector<DuePlace>{{45000, 3, 2, 7, 0}};
         }},
        {"a column's types due on one day, the later type first",
         [] {
             return std::vector<DuePlace>{{45000, 1, 6, 7, 0}, {45000, 1, 2, 7, 1}, {45000, 0, 6, 9, 2}};
         }},
        {"columns alike in their texts, the later key first",
         [] {
             return std::vector<DuePlace>{{45000, 4, 2, 12, 0}, {45000, 4, 2, 11, 1}, {44999, 4, 2, 10, 2}};
         }},
        {"a firm's list as a plan delivers it, reversed",
         [&] {
             std::vector<DuePlace> rows = firm(3000, 45000, 40, 3);
             std::reverse(rows.begin(), rows.end());
             return rows;
         }},
        {"a firm's list in no order", [&] { return shuffled(firm(3000, 45000, 40, 2), 7); }},
        {"dates before the day zero and after it", [&] { return shuffled(firm(500, -20, 40, 1), 11); }},
        {"dates spread wider than the list is long",
         [&] {
             std::vector<DuePlace> rows = firm(200, 45000, 30, 2);
             rows.emplace_back(45000 + 36500, 5, 2, 999, quint32(rows.size()));
             return shuffled(rows, 13);
         }},
        {"the first and last days a date holds",
         [] {
             return std::vector<DuePlace>{{std::numeric_limits<qint32>::max(), 0, 2, 1, 0},
                                          {std::numeric_limits<qint32>::min(), 1, 2, 2, 1},
                                          {0, 0, 2, 3, 2}};
         }},
    };
    const auto order = [](const std::vector<DuePlace>& rows) {
        std::vector<std::pair<quint64, quint64>> out;
        for (const DuePlace& d : rows)
            out.emplace_back(d.first, d.second);
        return out;
    };
    for (const Case& k : cases) {
        std::vector<DuePlace> got = k.rows(), expected = got;
        std::sort(expected.begin(), expected.end());
        methods::detail::sortDue(got);
        EXPECT_EQ(order(got), order(expected)) << k.name;
    }
}

// A pair due past the last day a date holds (a column "mounted" in December 9999) is not due in any
// time the system can name: it is left out of every list and count on both engines, and the rest of
// the firm's list is answered as before, its dates intact.
TEST_P(Inspections, APairDuePastTheLastDayIsInNoListNorCount) {
    schedule(*c, kPrzeglad, 90);
    schedule(*c, kCzyszczenie, 30);
    const int late = column("00001-2025", 100);
    // Cleaning due on the last day itself; the inspection after it.
    const int lastDay = column("00002-2025", int(QDate(9999, 12, 1).daysTo(today)));
    column("00003-2025", int(QDate(9999, 12, 15).daysTo(today)));
    const int lastDayLeft = int(today.daysTo(QDate(9999, 12, 31)));
    for (const QString horizon : {"", "0", "30"}) {
        QMap<DueKey, int> want{{{late, kPrzeglad}, 10}, {{late, kCzyszczenie}, 70}};
        if (horizon.isEmpty()) want.insert({lastDay, kCzyszczenie}, -lastDayLeft);
        EXPECT_EQ(due(*c, horizon), want) << "horizon '" << horizon.toStdString() << "'";
    }
    const QJsonArray counts = c->call("LicznikiPrzegladow", {inst});
    EXPECT_EQ(counts.at(0).toInt(), 2);
    EXPECT_EQ(counts.at(1).toInt(), 2);
    store::Database db(store::parseDbUrl(server->dbUrl()));
    const methods::DueList all = methods::dueRows(db, acc.idInst, today, {}, 10);
    ASSERT_EQ(all.total, 3);
    EXPECT_EQ(all.rows.last().termin, QDate(9999, 12, 31));
}

// The start page's figures: overdue rows, rows due within 7 days, this month's events (one in the
// trash and one of last month not counted); another firm's never.
TEST_P(Inspections, CountsForTheStartPage) {
    schedule(*c, kPrzeglad, 30);
    column("00001-2025", 40);                 // 10 days overdue
    column("00002-2025", 30);                 // due today
    column("00003-2025", 25);                 // in 5 days
    const int far = column("00004-2025", 10); // in 20 days
    event(far, kNaprawa, 0);
    event(far, kNaprawa, today.day()); // the last day of last month
    const int trashed =
        addRecord(*c, acc.idInst, "GetPolaRZD", "ApplyChangesPolaRZD", "RZD",
                  {{"ID_RSR", far}, {"ID_LZD", kNaprawa}, {"NAZWA", "Usunięte"}, {"DATAOPER", today}});
    c->call("UsunRZD", {inst, QString::number(trashed), ""});
    EXPECT_EQ(c->call("LicznikiPrzegladow", {inst}), (QJsonArray{1, 3, 1}));

    Account other = createAccount(server->port(), "liczniki.inna@firma.pl");
    EXPECT_EQ(other.client->call("LicznikiPrzegladow", {QString::number(other.idInst)}),
              (QJsonArray{0, 0, 0}));
    EXPECT_EQ(other.client->get("LicznikiPrzegladow", {inst}).status, 500);
}

// A firm sees and changes only its own; every role reads the schedule, only the owner and the
// administrators change it (and the firm's settings).
TEST_P(Inspections, TenancyAndRoles) {
    schedule(*c, kPrzeglad, 90);
    const int col = column("00001-2025", 100);
    Account other = createAccount(server->port(), "inna.firma@firma.pl");
    const QString otherInst = QString::number(other.idInst);
    EXPECT_EQ(other.client->get("GetPrzeglady", {inst, "", "", ""}).status, 500);
    EXPECT_EQ(other.client->get("ZmienHarmonogram", {inst, "2", "10"}).status, 500);
    EXPECT_EQ(other.client->get("GetHarmonogram", {inst}).status, 500);
    EXPECT_EQ(other.client->load("GetPrzeglady", {otherInst, "", "", ""}, "t").recordCount(), 0);
    EXPECT_EQ(other.client->load("GetHarmonogram", {otherInst}, "t").recordCount(), 7);

    auto guest = addUser(*server, acc, "gosc.przeglady@firma.pl", 3);
    auto user = addUser(*server, acc, "pracownik.przeglady@firma.pl", 2);
    auto admin = addUser(*server, acc, "admin.przeglady@firma.pl", 1);
    const QString before = server->fingerprint();
    for (Client* who : {guest.get(), user.get()}) {
        const Answer a = who->get("ZmienHarmonogram", {inst, "2", "10"});
        EXPECT_EQ(a.status, 500);
        EXPECT_EQ(a.error(),
                  QStringLiteral("Tylko właściciel lub administrator może zmieniać harmonogram przeglądów"));
        EXPECT_EQ(who->get("ZmienUstawieniaFirmy", {inst, "X", "", "false", "1", "7"}).status, 500);
        EXPECT_EQ(due(*who).value({col, kPrzeglad}), 10);
        MemTable h = who->load("GetHarmonogram", {inst}, "t");
        ASSERT_TRUE(h.locate(u"ID_LZD", kPrzeglad));
        EXPECT_EQ(h.field(u"DNI").asInteger(), 90);
    }
    EXPECT_EQ(server->fingerprint(), before);
    schedule(*admin, kPrzeglad, 45);
    EXPECT_EQ(due(*guest).value({col, kPrzeglad}), 55);
}

TEST_P(Inspections, ScheduleAndFirmSettingsRefuseWhatIsOutOfRange) {
    for (const QStringList& bad : {QStringList{inst, "2", "-1"}, QStringList{inst, "2", "3651"},
                                   QStringList{inst, "99", "30"}, QStringList{inst, "2", "30 dni"}}) {
        const Answer a = c->get("ZmienHarmonogram", bad);
        EXPECT_EQ(a.status, 500) << bad.join('|').toStdString();
        EXPECT_FALSE(a.error().isEmpty());
    }
    for (const QStringList& bad :
         {QStringList{inst, "F", "biuro@", "true", "1", "7"}, QStringList{inst, "F", "", "tak", "1", "7"},
          QStringList{inst, "F", "", "true", "0", "7"}, QStringList{inst, "F", "", "true", "1", "24"},
          QStringList{inst, QString(101, u'F'), "", "true", "1", "7"}})
        EXPECT_EQ(c->get("ZmienUstawieniaFirmy", bad).status, 500) << bad.join('|').toStdString();

    MemTable f = c->load("GetUstawieniaFirmy", {inst}, "t");
    ASSERT_EQ(f.recordCount(), 1);
    EXPECT_EQ(f.field(u"PRZEGLAD_WL").asInteger(), 1);
    EXPECT_EQ(f.field(u"PRZEGLAD_DZIEN").asInteger(), 1);
    EXPECT_EQ(f.field(u"PRZEGLAD_GODZ").asInteger(), 7);
    c->call("ZmienUstawieniaFirmy", {inst, QStringLiteral("Żuraw"), "biuro@zuraw.pl", "false", "5", "16"});
    f = c->load("GetUstawieniaFirmy", {inst}, "t");
    EXPECT_EQ(f.field(u"NAZWA").asString(), QStringLiteral("Żuraw"));
    EXPECT_EQ(f.field(u"EMAIL_BIURA").asString(), "biuro@zuraw.pl");
    EXPECT_EQ(f.field(u"PRZEGLAD_WL").asInteger(), 0);
    EXPECT_EQ(f.field(u"PRZEGLAD_DZIEN").asInteger(), 5);
    EXPECT_EQ(f.field(u"PRZEGLAD_GODZ").asInteger(), 16);

    // The account's deletion takes the schedule and settings with it.
    schedule(*c, kPrzeglad, 30);
    EXPECT_EQ(c->text("KasujKonto", {inst}), "true");
    EXPECT_EQ(server->scalar("SELECT COUNT(*) FROM inspection_schedule").toInt(), 0);
    EXPECT_EQ(server->scalar("SELECT COUNT(*) FROM firm_settings").toInt(), 0);
}

// A horizon is a range of each scheduled type's due dates in their index: the list reads the
// pairs due, never every pair of the firm nor its events.
TEST_P(Inspections, DueListReadsARangeOfDueDatesPerType) {
    schedule(*c, kPrzeglad, 90);
    schedule(*c, kCzyszczenie, 30);
    const bool lite = GetParam() == Backend::Sqlite;
    // Enough columns and events for PostgreSQL's planner to prefer an index to a scan; the events
    // of the last 60 days, so few pairs are due.
    const QString series =
        lite ? "WITH RECURSIVE g(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM g WHERE n < %1) SELECT n FROM g"
             : "SELECT generate_series(1, %1) AS n";
    server->exec(QStringLiteral("INSERT INTO rsr (id_inst, id_rsr, numerid, miejscowosc, akt) SELECT ?, n, "
                                "'N' || CAST(n AS VARCHAR(10)), 'M', '0' FROM (%1) x")
                     .arg(series.arg(5000)),
                 {acc.idInst});
    server->exec(QStringLiteral("INSERT INTO rzd (id_inst, id_rzd, id_rsr, id_lzd, dataoper) SELECT ?, n, 1 "
                                "+ n % 5000, 1 + n % 7, %2 FROM (%1) x")
                     .arg(series.arg(40000), lite ? QStringLiteral("date('now', '-' || (n % 60) || ' days')")
                                                  : QStringLiteral("CURRENT_DATE - n % 60")),
                 {acc.idInst});
    server->exec(lite ? "ANALYZE" : "VACUUM ANALYZE");

    methods::DueFilter filter;
    filter.horizonDays = 0;
    const methods::Statement st = methods::dueStatement(
        lite ? store::Engine::Sqlite : store::Engine::Postgres, acc.idInst, today, filter);
    const QString text = queryPlan(server->dbUrl(), st.sql, st.binds);
    EXPECT_FALSE(text.contains("rzd")) << text.toStdString();
    if (lite) {
        EXPECT_TRUE(text.contains(
            "SEARCH d USING COVERING INDEX inspection_due_baza (id_inst=? AND id_lzd=? AND baza<?)"))
            << text.toStdString();
        EXPECT_FALSE(text.contains("SCAN d")) << text.toStdString();
    } else {
        EXPECT_FALSE(text.contains("Seq Scan on inspection_due")) << text.toStdString();
        EXPECT_TRUE(text.contains(QRegularExpression("Index (Only )?Scan using inspection_due_baza on "
                                                     "inspection_due d")))
            << text.toStdString();
        EXPECT_TRUE(text.contains(QRegularExpression("Index Cond: .*baza <= "))) << text.toStdString();
    }
    // And the answer is the pairs due: the type of 30 days only, columns whose last cleaning is
    // 30 days old or more.
    const QMap<DueKey, int> rows = due(*c, "0");
    ASSERT_FALSE(rows.isEmpty());
    for (auto [k, v] : rows.asKeyValueRange()) {
        EXPECT_EQ(k.idLzd, kCzyszczenie);
        EXPECT_GE(v, 0);
    }
}

QString tag4(int n) {
    return QStringLiteral("%1").arg(n, 4, 10, QLatin1Char('0'));
}

QByteArray pdfOfAnswer(const Answer& a) {
    EXPECT_TRUE(a.ok()) << a.error().toStdString();
    QByteArray out;
    for (QChar ch : a.result().last().toString())
        out.append(char(ch.unicode()));
    return out;
}

// The crew's worksheet: the chosen rows or the filtered list, grouped by town (Polish order) and
// sorted by street, each row's QR code scanning back to its column, the firm, pages, signature.
TEST_P(Inspections, WorksheetGroupsByTownSortsByStreetAndCarriesScannableCodes) {
    schedule(*c, kPrzeglad, 90);
    schedule(*c, kCzyszczenie, 30);
    c->call("ZmienUstawieniaFirmy", {inst, QStringLiteral("Słupy Żuraw"), "", "true", "1", "7"});
    const int piotrkowska =
        column("00011-2025", 100, "0", QStringLiteral("Łódź"), QStringLiteral("Piotrkowska 5"));
    const int kosciuszki =
        column("00012-2025", 100, "0", QStringLiteral("Łódź"), QStringLiteral("Al. Kościuszki 2"));
    const int gdansk = column("00013-2025", 100, "0", QStringLiteral("Gdańsk"), QStringLiteral("Długa 1"));
    const int fine = column("00014-2025", 1, "0", QStringLiteral("Łódź"), QStringLiteral("Zielona 9"));
    event(piotrkowska, kPrzeglad, 100);
    server->exec("UPDATE rsr SET ngps = '51.765432', egps = '19.456789' WHERE id_inst = ? AND id_rsr = ?",
                 {acc.idInst, piotrkowska});

    // The whole list within 7 days, Przegląd only: three columns, not the one mounted yesterday.
    const QByteArray all =
        pdfOfAnswer(c->post("WdrPrzeglady", {inst, "", "7", QString::number(kPrzeglad), ""}));
    ASSERT_TRUE(all.startsWith("%PDF-"));
    const QString text = pdftest::textOf(all);
    for (const QString& s :
         {QStringLiteral("Słupy Żuraw"), QStringLiteral("Karta pracy — przeglądy (3)"),
          QStringLiteral("wykonano"), QStringLiteral("Uwagi:"), QStringLiteral("Podpis wykonawcy"),
          QStringLiteral("GPS: 51.765432, 19.456789"),
          QStringLiteral("Ostatnio: %1").arg(today.addDays(-100).toString(Qt::ISODate)),
          QStringLiteral("Termin: %1 (zaległy 10 dni)").arg(today.addDays(-10).toString(Qt::ISODate)),
          QStringLiteral("Ostatnio: nigdy"),
          QStringLiteral("Data wydruku: %1").arg(today.toString(Qt::ISODate))})
        EXPECT_TRUE(text.contains(s)) << s.toStdString() << "\n" << text.toStdString();
    const int pages = pdftest::pageCount(all);
    EXPECT_TRUE(text.contains(QStringLiteral("Strona %1 z %1").arg(pages)));
    EXPECT_FALSE(text.contains("00014-2025"));
    EXPECT_FALSE(text.contains(QStringLiteral("Czyszczenie")));
    // Gdańsk before Łódź; in Łódź, Al. Kościuszki before Piotrkowska.
    EXPECT_LT(text.indexOf("00013-2025"), text.indexOf("00012-2025")) << text.toStdString();
    EXPECT_LT(text.indexOf("00012-2025"), text.indexOf("00011-2025")) << text.toStdString();
    QSet<QString> scanned;
    for (const QImage& page : pdftest::rasterise(all, 200))
        for (const QString& t : pdftest::decodeQr(page))
            scanned << t;
    const QString prefix = "R" + tag4(acc.idInst) + "-";
    EXPECT_EQ(scanned,
              (QSet<QString>{prefix + tag4(piotrkowska), prefix + tag4(kosciuszki), prefix + tag4(gdansk)}));

    // Chosen rows, whatever their horizon: one row of a column, every scheduled type of another; a
    // key of another firm's column or of no column prints nothing.
    Account other = createAccount(server->port(), "obca.karta@firma.pl");
    const QString chosen = QStringLiteral("%1;%2\r\n%3\r\n777;2\r\n").arg(gdansk).arg(kCzyszczenie).arg(fine);
    const QString picked = pdftest::textOf(pdfOfAnswer(c->post("WdrPrzeglady", {inst, chosen, "0", "", ""})));
    EXPECT_TRUE(picked.contains(QStringLiteral("Karta pracy — przeglądy (3)"))) << picked.toStdString();
    EXPECT_TRUE(picked.contains(QStringLiteral("00013-2025 — Czyszczenie")));
    EXPECT_FALSE(picked.contains(QStringLiteral("00013-2025 — Przegląd")));
    EXPECT_TRUE(picked.contains(QStringLiteral("00014-2025 — Przegląd")));
    EXPECT_TRUE(picked.contains(QStringLiteral("00014-2025 — Czyszczenie")));
    EXPECT_EQ(other.client->post("WdrPrzeglady", {QString::number(other.idInst), chosen, "", "", ""})
                  .result()
                  .last()
                  .toString(),
              QString());
    EXPECT_EQ(other.client->post("WdrPrzeglady", {inst, chosen, "", "", ""}).status, 500);
    for (const QString& bad : {QStringLiteral("1;2;3"), QStringLiteral("1 OR 1=1"), QStringLiteral("1;x")})
        EXPECT_EQ(c->post("WdrPrzeglady", {inst, bad, "", "", ""}).status, 500) << bad.toStdString();
    const Answer tooMany = c->post("WdrPrzeglady", {inst, QStringLiteral("1\n").repeated(401), "", "", ""});
    EXPECT_EQ(tooMany.status, 500);
    EXPECT_TRUE(tooMany.error().contains(QStringLiteral("najwyżej 400"))) << tooMany.error().toStdString();

    // The whole list longer than a sheet is refused with its length, before anything is painted.
    const QString series =
        GetParam() == Backend::Sqlite
            ? "WITH RECURSIVE g(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM g WHERE n < 200) SELECT n FROM g"
            : "SELECT generate_series(1, 200) AS n";
    server->exec(QStringLiteral("INSERT INTO rsr (id_inst, id_rsr, numerid, akt) SELECT ?, 1000 + n, 'M' || "
                                "CAST(n AS VARCHAR(10)), '0' "
                                "FROM (%1) x")
                     .arg(series),
                 {acc.idInst});
    const Answer whole = c->post("WdrPrzeglady", {inst, "", "", "", ""});
    EXPECT_EQ(whole.status, 500);
    EXPECT_EQ(whole.error(),
              QStringLiteral("Za dużo przeglądów na jednej karcie pracy: 408 (najwyżej 400); zawęź "
                             "filtr albo wybierz wiersze"));
}

INSTANTIATE_TEST_SUITE_P(Db, Inspections, testing::Values(Backend::Sqlite, Backend::Postgres), backendName);

} // namespace
