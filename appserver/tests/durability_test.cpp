// A crash in the middle of work: several clients post change sets, the server is killed with
// SIGKILL while they do, and after a restart on the same database every acknowledged change set
// is there whole and no change set is there in part.
#include "appserver/tests/testkit.h"
#include "wire/wire.h"

#include <QMap>
#include <atomic>
#include <cstdio>
#include <mutex>
#include <thread>

using namespace vx;
using namespace vx::test;

namespace {

constexpr int kClients = 6;
constexpr int kRowsPerSet = 40;      // large enough that the kill often lands inside a transaction
constexpr int kAckedBeforeKill = 30; // change sets acknowledged before the kill, across clients

class Durability : public ServerTest {};

TEST_P(Durability, AcknowledgedChangeSetsSurviveAKillAndNoneIsHalfApplied) {
    Account acc = createAccount(server->port(), "trwalosc@firma.pl");
    const QString inst = QString::number(acc.idInst);

    // The kill waits for every client to be signed in and to hold its template: a sign-in cut off
    // by the kill would say nothing about durability, only that the test killed too early.
    std::atomic<int> acked{0}, running{kClients}, ready{0};
    std::mutex m;
    QStringList acknowledged, attempted;
    std::vector<std::thread> clients;
    for (int n = 0; n < kClients; ++n) {
        clients.emplace_back([&, n] {
            struct Done {
                std::atomic<int>& r;
                ~Done() { --r; }
            } done{running};
            Client c(server->port());
            const bool in = c.text("Logowanie", {wire::kAppId, acc.login, acc.password, ""}) == "0";
            MemTable t = in ? c.load("GetPolaRSR", {inst, "0"}, "mtPolaRSR") : MemTable("mtPolaRSR");
            ++ready; // counted either way, so a failed sign-in cannot hold the kill back forever
            if (!in) return;
            c.setTolerateNoAnswer(true);
            for (int set = 0;; ++set) {
                // Each change set inserts kRowsPerSet columns sharing one marker.
                const QString marker = QStringLiteral("k%1-%2").arg(n).arg(set);
                appendMarkedColumns(t, acc.idInst, (n + 1) * 1000000 + set * kRowsPerSet, kRowsPerSet,
                                    marker);
                {
                    std::lock_guard lock(m);
                    attempted << marker;
                }
                const Answer a = c.post("ApplyChangesPolaRSR", QJsonArray{deltasOf(t).toJson()});
                if (a.status == 0) return;
                EXPECT_EQ(a.status, 200) << a.error().toStdString();
                if (a.status == 200) {
                    std::lock_guard lock(m);
                    acknowledged << marker;
                    ++acked;
                }
            }
        });
    }
    while ((acked.load() < kAckedBeforeKill || ready.load() < kClients) && running.load() > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    server->kill();
    for (auto& t : clients)
        t.join();

    server->restart();
    QMap<QString, int> rows;
    Client c(server->port());
    ASSERT_EQ(c.text("Logowanie", {wire::kAppId, acc.login, acc.password, ""}), "0");
    MemTable all = c.load("GetRejestr", {inst});
    for (all.first(); !all.eof(); all.next())
        ++rows[all.field(u"ULICA").asString()];

    ASSERT_GE(acknowledged.size(), kAckedBeforeKill);
    // Informational: how many change sets were in flight when the server died.
    RecordProperty("acknowledged", int(acknowledged.size()));
    RecordProperty("in_flight", int(attempted.size() - acknowledged.size()));
    std::fprintf(stderr, "acknowledged %d, in flight at the kill %d, stored %d\n", int(acknowledged.size()),
                 int(attempted.size() - acknowledged.size()), int(rows.size()));
    for (const QString& marker : acknowledged)
        EXPECT_EQ(rows.value(marker), kRowsPerSet) << marker.toStdString();
    for (auto it = rows.begin(); it != rows.end(); ++it) {
        EXPECT_TRUE(attempted.contains(it.key())) << it.key().toStdString();
        EXPECT_EQ(it.value(), kRowsPerSet) << "half-applied change set " << it.key().toStdString();
    }
    // The killed server left nothing that stops the next one from writing.
    MemTable more = c.load("GetPolaRSR", {inst, "0"}, "mtPolaRSR");
    more.append();
    more.field(u"ID_INST").setAsInteger(acc.idInst);
    more.field(u"ID_RSR").setAsInteger(newId(c, "RSR"));
    more.field(u"NUMERID").setAsString("po-restarcie");
    more.post();
    EXPECT_EQ(c.apply("ApplyChangesPolaRSR", more), QString());
}

INSTANTIATE_TEST_SUITE_P(Db, Durability, testing::Values(Backend::Sqlite, Backend::Postgres), backendName);

} // namespace
