#pragma once
// The request threads. Each keeps state of its own that is costly to bring back into the CPU's
// caches: a database connection with its page cache and prepared statements, its malloc arena and
// stack. The library's pool hands a connection to whichever waiting thread its condition variable
// wakes, which in practice cycles through all of them, so under a steady load every request ran on
// a thread whose state had long left the caches. Here the thread that went idle last is woken
// first, so a load of a few connections at a time keeps being served by the same few threads; the
// others stay asleep until a burst needs them. Work that finds every thread busy waits in arrival
// order.
#include <httplib.h>

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace vx::server {

class WorkerPool : public httplib::TaskQueue {
public:
    explicit WorkerPool(size_t threads);
    ~WorkerPool() override;
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    void enqueue(std::function<void()> fn) override;
    // Runs what is queued, then ends and joins the threads.
    void shutdown() override;

    // Threads waiting for work.
    size_t idleThreads() const;

private:
    struct Worker {
        std::condition_variable wake;
        std::function<void()> job; // handed over under the pool's lock
        bool stop = false;
    };
    void run(Worker& w);

    mutable std::mutex m_mutex;
    std::vector<Worker*> m_idle; // a stack: the back went idle last
    std::deque<std::function<void()>> m_queue;
    bool m_shutdown = false;
    std::vector<std::unique_ptr<Worker>> m_workers;
    std::vector<std::thread> m_threads;
};

} // namespace vx::server
