// The request threads: the thread that went idle last takes the next connection, work that finds
// every thread busy waits in arrival order, and stopping runs what is waiting before the threads end.
#include "appserver/core/workers.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

using vx::server::WorkerPool;

namespace {

using Clock = std::chrono::steady_clock;

// A gate jobs wait at until it opens.
class Gate {
public:
    void wait() {
        std::unique_lock lock(m_mutex);
        m_cv.wait(lock, [&] { return m_open; });
    }
    void open() {
        {
            // The flag is set under the mutex before notifying, so a waiter that checks the
            // predicate just before `open()` still sees it on wake.
            std::lock_guard lock(m_mutex);
            m_open = true;
        }
        m_cv.notify_all();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_cv;
    bool m_open = false;
};

// Polls `done` with yields for up to 20 seconds and returns false on timeout, so a stuck pool
// fails the ASSERT instead of hanging the test.
bool eventually(const std::function<bool()>& done) {
    const auto until = Clock::now() + std::chrono::seconds(20);
    while (!done())
        if (Clock::now() > until)
            return false;
        else
            std::this_thread::yield();
    return true;
}

TEST(WorkerPool, OneConnectionAtATimeIsServedByOneThread) {
    WorkerPool pool(8);
    // Starting with all 8 threads idle gives the pool a full choice for the first job.
    ASSERT_TRUE(eventually([&] { return pool.idleThreads() == 8; }));
    std::set<std::thread::id> threads;
    for (int i = 0; i < 20; ++i) {
        std::atomic<bool> ran{false};
        pool.enqueue([&] {
            threads.insert(std::this_thread::get_id());
            ran = true;
        });
        // Waiting for all 8 threads to be idle again before the next enqueue means each job is
        // handed out while every thread is free. This also means `threads` is touched by one job
        // at a time without a lock.
        ASSERT_TRUE(eventually([&] { return ran && pool.idleThreads() == 8; })) << "job " << i;
    }
    EXPECT_EQ(threads.size(), 1u) << "each job should go to the thread that finished the one before";
}

TEST(WorkerPool, WorkFindingEveryThreadBusyWaitsInArrivalOrder) {
    WorkerPool pool(1);
    Gate gate;
    // With one thread, this job holds it, so the five below all queue.
    pool.enqueue([&] { gate.wait(); });
    std::mutex m;
    std::vector<int> order;
    std::atomic<int> done{0};
    for (int i = 0; i < 5; ++i)
        pool.enqueue([&, i] {
            std::lock_guard lock(m);
            order.push_back(i);
            ++done;
        });
    gate.open();
    ASSERT_TRUE(eventually([&] { return done == 5; }));
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4}));
}

TEST(WorkerPool, ShutdownRunsWhatIsWaitingAndEndsEveryThread) {
    WorkerPool pool(3);
    Gate gate;
    std::atomic<int> started{0}, done{0};
    for (int i = 0; i < 3; ++i)
        pool.enqueue([&] {
            ++started;
            gate.wait();
        });
    // All three threads are held at the gate, so the next four jobs can only wait in the queue.
    ASSERT_TRUE(eventually([&] { return started == 3; }));
    for (int i = 0; i < 4; ++i)
        pool.enqueue([&] { ++done; });
    // `shutdown` is run on its own thread because it blocks until the threads end, and they end
    // only after the gate below opens.
    std::thread stopper([&] { pool.shutdown(); });
    gate.open();
    stopper.join(); // returns only once every thread has ended
    EXPECT_EQ(done, 4);
    EXPECT_EQ(pool.idleThreads(), 0u);
}

} // namespace
