// Keys and sequence numbers from many parallel callers: never a duplicate, never a gap in the
// tenant's own numbering, and one tenant's counting does not touch another's.
#include "appserver/tests/testkit.h"
#include "wire/wire.h"

#include <QSet>
#include <mutex>
#include <thread>

using namespace vx;
using namespace vx::test;

namespace {

class Concurrency : public ServerTest {};

TEST_P(Concurrency, ParallelKeysAndNumbersAreUnique) {
    Account a = createAccount(server->port(), "rownolegle@firma.pl");
    Account b = createAccount(server->port(), "inna@firma.pl");
    const QString inst = QString::number(a.idInst);
    // 8 threads × 25 rounds give 200 keys and 200 numbers.
    constexpr int kThreads = 8, kEach = 25;
    std::mutex m;
    QList<int> keys, numbers;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&] {
            Client c(server->port());
            // Each thread signs in on its own session. A thread that fails returns early, and the
            // size checks below then fail.
            if (c.text("Logowanie", {wire::kAppId, a.login, a.password, ""}) != "0") return;
            for (int i = 0; i < kEach; ++i) {
                const Answer k = c.get("GetNewId", {"RSR"});
                const Answer n = c.get("NumNext", {inst, "2026"});
                // Only the appending is locked, so the server calls from all threads overlap.
                std::lock_guard lock(m);
                // The GetNewId key is read as a JSON number; the NumNext number arrives as text.
                if (k.ok()) keys << k.result().last().toInt();
                if (n.ok()) numbers << n.result().last().toString().toInt();
            }
        });
    }
    for (auto& t : threads)
        t.join();
    ASSERT_EQ(keys.size(), kThreads * kEach);
    ASSERT_EQ(numbers.size(), kThreads * kEach);
    const QSet<int> uniqueKeys(keys.begin(), keys.end()), uniqueNumbers(numbers.begin(), numbers.end());
    EXPECT_EQ(uniqueKeys.size(), keys.size());
    EXPECT_EQ(uniqueNumbers.size(), numbers.size());
    // 200 distinct keys whose largest is 200 leave no gap, given the count starts at 1 as it does
    // for tenant b below.
    EXPECT_EQ(*std::max_element(keys.begin(), keys.end()), kThreads * kEach);
    EXPECT_EQ(*std::max_element(numbers.begin(), numbers.end()), kThreads * kEach);
    // The other tenant starts at 1.
    EXPECT_EQ(newId(*b.client, "RSR"), 1);
    EXPECT_EQ(b.client->text("NumNext", {QString::number(b.idInst), "2026"}), "1");
}

INSTANTIATE_TEST_SUITE_P(Db, Concurrency, testing::Values(Backend::Sqlite, Backend::Postgres), backendName);

} // namespace
