// The weekly inspection digest through running servers and a real SMTP peer: it reaches the firm's
// owner, administrators and office once, lists only that firm's columns, waits for the firm's day
// and hour, stays away when switched off, is delivered after the mail server came back, and is
// queued once when two servers share one PostgreSQL.
#include "appserver/mail/tests/sink.h"
#include "appserver/methods/digest.h"
#include "appserver/tests/testkit.h"

#include <QDate>
#include <QSet>
#include <vector>

using namespace vx;
using namespace vx::test;
using mailtest::SmtpSink;

namespace {

constexpr int kPrzeglad = 2;
const QString kFrom = QStringLiteral("przeglady@vexil.example");

// This week's Monday: the servers' clocks start at 7:00:05 on it, just past the default hour.
QDate monday() {
    const QDate d = QDate::currentDate();
    return d.addDays(1 - d.dayOfWeek());
}

QStringList digestServerArgs(int smtpPort) {
    return {"--smtp",         QStringLiteral("smtp://127.0.0.1:%1").arg(smtpPort),
            "--mail-from",    kFrom,
            "--mail-retry",   "1",
            "--digest-check", "1",
            "--clock",        QDateTime(monday(), QTime(7, 0, 5)).toString(Qt::ISODate)};
}

int rounds(const ServerProcess& s) {
    return int(s.log().count("przeglądy tygodniowe sprawdzone"));
}

// Waits until each server has begun and ended two more digest rounds than now: whatever was due
// by now has been queued, and so has any second copy.
bool twoMoreRounds(std::initializer_list<const ServerProcess*> servers) {
    QList<int> start;
    for (const ServerProcess* s : servers)
        start << rounds(*s);
    return waitUntil([&] {
        int i = 0;
        for (const ServerProcess* s : servers)
            if (rounds(*s) < start[i++] + 2) return false;
        return true;
    });
}

// A firm with columns (one overdue, one due within the week, one not due), its schedule set last:
// from that moment its digest may go.
struct Firm {
    Account acc;
    QString inst;
};
Firm firm(ServerProcess& s, const QString& login, const QString& marker, const QStringList& settings = {},
          bool scheduled = true) {
    Firm f{createAccount(s.port(), login), {}};
    f.inst = QString::number(f.acc.idInst);
    Client& c = *f.acc.client;
    const QDate today = monday();
    for (const auto& [n, mountedAgo] : {std::pair{1, 100}, {2, 85}, {3, 10}})
        addRecord(c, f.acc.idInst, "GetPolaRSR", "ApplyChangesPolaRSR", "RSR",
                  {{"NUMERID", QStringLiteral("%1-%2").arg(marker).arg(n)},
                   {"MIEJSCOWOSC", QStringLiteral("Łódź")},
                   {"ULICA", QStringLiteral("Piotrkowska %1").arg(n)},
                   {"AKT", "0"},
                   {"DATAMTZ", today.addDays(-mountedAgo)}});
    if (!settings.isEmpty()) c.call("ZmienUstawieniaFirmy", QStringList{f.inst} + settings);
    if (scheduled) c.call("ZmienHarmonogram", {f.inst, QString::number(kPrzeglad), "90"});
    return f;
}

QStringList recipients(const QList<QJsonObject>& mails) {
    QStringList out;
    for (const QJsonObject& m : mails)
        for (const QJsonValue& r : m.value("rcpt_tos").toArray())
            out << r.toString();
    out.sort();
    return out;
}

class Digests : public testing::TestWithParam<Backend> {};

TEST_P(Digests, GoesOnceToTheFirmsOwnPeopleWhenItsHourHasComeAndAfterTheMailServerCameBack) {
    const int smtpPort = mailtest::freePort();
    ServerProcess server(GetParam(), digestServerArgs(smtpPort));

    // Firms made first, whose digest must not go: switched off, and due only on Tuesday.
    Firm off = firm(server, "wylaczona@firma.pl", "OBCY-W", {"", "", "false", "1", "7"});
    Firm tuesday = firm(server, "wtorek@firma.pl", "OBCY-T", {"", "", "true", "2", "7"});
    // The firm whose digest goes: owner, administrator, office; a user and a guest get none.
    Firm a = firm(server, "wlasciciel@firma.pl", "NASZ",
                  {QStringLiteral("Słupy Żuraw"), "biuro@zuraw.pl", "true", "1", "7"}, false);
    addUser(server, a.acc, "admin@zuraw.pl", 1);
    addUser(server, a.acc, "pracownik@zuraw.pl", 2);
    addUser(server, a.acc, "gosc@zuraw.pl", 3);
    a.acc.client->call("ZmienHarmonogram", {a.inst, QString::number(kPrzeglad), "90"});

    // Queued while no mail server listens: the claim and the mails are in the database, and the
    // outbox tries again until the peer comes up.
    ASSERT_TRUE(waitUntil(
        [&] { return server.scalar("SELECT MIN(attempts) FROM mail_outbox WHERE kind = 10").toInt() >= 1; }));
    SmtpSink sink(smtpPort);
    const QList<QJsonObject> mails = sink.waitFor(3);
    ASSERT_TRUE(twoMoreRounds({&server}));

    const QList<QJsonObject> all = sink.received();
    EXPECT_EQ(recipients(all), (QStringList{"admin@zuraw.pl", "biuro@zuraw.pl", "wlasciciel@firma.pl"}));
    for (const QJsonObject& m : all) {
        const QString body = m.value("body").toString(), html = m.value("html").toString();
        EXPECT_EQ(m.value("subject").toString(),
                  QStringLiteral("Przeglądy: zaległe 1, w ciągu 7 dni 1 — Słupy Żuraw"));
        EXPECT_EQ(m.value("mail_from").toString(), kFrom);
        for (const QString& text : {body, html}) {
            EXPECT_TRUE(text.contains("NASZ-1")) << text.toStdString();
            EXPECT_TRUE(text.contains("NASZ-2")) << text.toStdString();
            EXPECT_FALSE(text.contains("NASZ-3")) << "not due within 7 days";
            EXPECT_FALSE(text.contains("OBCY")) << "another firm's column";
            EXPECT_TRUE(text.contains(QStringLiteral("zaległy 10 dni"))) << text.toStdString();
            EXPECT_TRUE(text.contains(QStringLiteral("za 5 dni"))) << text.toStdString();
        }
        EXPECT_TRUE(body.contains(QStringLiteral("Zaległe: 1"))) << body.toStdString();
        EXPECT_TRUE(html.contains("<table")) << html.toStdString();
    }
    EXPECT_EQ(server.scalar("SELECT COUNT(*) FROM mail_outbox WHERE kind = 10").toInt(), 3);
    EXPECT_EQ(server.scalar("SELECT COUNT(*) FROM digest_claims").toInt(), 1);
    EXPECT_EQ(server.scalar("SELECT id_inst FROM digest_claims").toInt(), a.acc.idInst);
    Q_UNUSED(off);
    Q_UNUSED(tuesday);
}

// Two servers on one PostgreSQL look at the same firms every second: each firm's digest is
// claimed by one of them and its mail queued and sent once.
TEST(DigestRace, TwoServersOnOnePostgresSendEachFirmsDigestOnce) {
    SmtpSink sink(mailtest::freePort());
    ServerProcess first(Backend::Postgres, digestServerArgs(sink.port()));
    // The firms exist before the second server starts, so both find them due in their first rounds.
    std::vector<Firm> firms;
    for (int i = 0; i < 6; ++i)
        firms.push_back(
            firm(first, QStringLiteral("wyscig%1@firma.pl").arg(i), QStringLiteral("W%1").arg(i), {}, false));
    QStringList args = digestServerArgs(sink.port());
    ServerProcess second(Backend::Postgres, QStringList{"--db", first.dbUrl()} + args);
    for (Firm& f : firms)
        f.acc.client->call("ZmienHarmonogram", {f.inst, QString::number(kPrzeglad), "90"});

    sink.waitFor(int(firms.size()));
    ASSERT_TRUE(twoMoreRounds({&first, &second}));
    ASSERT_TRUE(waitUntil(
        [&] { return first.scalar("SELECT COUNT(*) FROM mail_outbox WHERE status = 0").toInt() == 0; }));
    const QStringList got = recipients(sink.received());
    EXPECT_EQ(got.size(), firms.size()) << got.join(", ").toStdString();
    EXPECT_EQ(QSet<QString>(got.begin(), got.end()).size(), firms.size());
    EXPECT_EQ(first.scalar("SELECT COUNT(*) FROM mail_outbox WHERE kind = 10").toInt(), firms.size());
    EXPECT_EQ(first.scalar("SELECT COUNT(*) FROM digest_claims").toInt(), firms.size());
}

// A long list is cut after 200 rows, the overdue ones first, and the rest counted.
TEST_P(Digests, ListsTheFirst200RowsThenCountsTheRest) {
    ServerProcess server(GetParam());
    Account acc = createAccount(server.port(), "dlugi@firma.pl");
    const bool lite = GetParam() == Backend::Sqlite;
    const QString series =
        lite ? "WITH RECURSIVE g(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM g WHERE n < 205) SELECT n FROM g"
             : "SELECT generate_series(1, 205) AS n";
    const QDate today(2026, 12, 14);
    // 150 overdue (mounted 100 days ago), 55 due in 5 days (mounted 85 days ago).
    server.exec(QStringLiteral(
                    "INSERT INTO rsr (id_inst, id_rsr, numerid, akt, datamtz) SELECT ?, n, 'K-' || n, '0', "
                    "CASE WHEN n <= 150 THEN %2 ELSE %2 END FROM (%1) x")
                    .arg(series, lite ? "?" : "CAST(? AS DATE)"), // SQLite keeps dates as ISO text
                {acc.idInst, today.addDays(-100), today.addDays(-85)});
    acc.client->call("ZmienHarmonogram", {QString::number(acc.idInst), QString::number(kPrzeglad), "90"});

    store::Database db(store::parseDbUrl(server.dbUrl()));
    const methods::Digest d = methods::prepareDigest(db, acc.idInst, today);
    EXPECT_EQ(d.overdue, 150);
    EXPECT_EQ(d.soon, 55);
    EXPECT_EQ(d.text.count(QStringLiteral("\r\n- K-")), methods::kDigestRows);
    EXPECT_EQ(d.html.count(QStringLiteral("<tr><td>K-")), methods::kDigestRows);
    EXPECT_TRUE(d.text.contains(QStringLiteral("\r\ni 5 więcej\r\n"))) << d.text.toStdString();
    EXPECT_TRUE(d.html.contains(QStringLiteral("<p>i 5 więcej</p>")));
    EXPECT_LT(d.text.indexOf(QStringLiteral("Zaległe:\r\n")),
              d.text.indexOf(QStringLiteral("W ciągu 7 dni:\r\n")));
}

INSTANTIATE_TEST_SUITE_P(Db, Digests, testing::Values(Backend::Sqlite, Backend::Postgres), backendName);

} // namespace
