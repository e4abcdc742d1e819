/*
 * Runs jobs on a fixed set of threads. A job goes straight to the thread that went idle most
 * recently, through that worker's own condition variable, or waits in the queue in arrival order
 * when no thread is idle. One mutex guards the idle stack, the queue, the shutdown flag and every
 * worker's job slot. Shutdown wakes only idle workers; busy ones drain the queue and exit when
 * they find it empty with the flag set.
 */
#include "appserver/core/workers.h"

namespace vx::server {

WorkerPool::WorkerPool(size_t threads) {
    m_idle.reserve(threads);
    m_workers.reserve(threads);
    m_threads.reserve(threads);
    for (size_t i = 0; i < threads; ++i) {
        m_workers.push_back(std::make_unique<Worker>());
        // Each thread captures its Worker's address at creation. Holding Workers through
        // unique_ptr keeps that address fixed for the thread's whole life.
        m_threads.emplace_back([this, w = m_workers.back().get()] { run(*w); });
    }
}

WorkerPool::~WorkerPool() {
    shutdown();
}

void WorkerPool::enqueue(std::function<void()> fn) {
    std::unique_lock lock(m_mutex);
    if (m_idle.empty()) {
        m_queue.push_back(std::move(fn));
        return;
    }
    Worker* w = m_idle.back();
    m_idle.pop_back();
    w->job = std::move(fn);
    // The job is already in the worker's slot under the lock, so the wait predicate sees it even
    // if the notify comes first.
    lock.unlock();
    w->wake.notify_one();
}

void WorkerPool::shutdown() {
    {
        std::lock_guard lock(m_mutex);
        if (m_shutdown) return;
        m_shutdown = true;
        for (Worker* w : m_idle) {
            w->stop = true;
            w->wake.notify_one();
        }
        m_idle.clear();
    }
    for (std::thread& t : m_threads)
        t.join();
}

size_t WorkerPool::idleThreads() const {
    std::lock_guard lock(m_mutex);
    return m_idle.size();
}

void WorkerPool::run(Worker& w) {
    std::unique_lock lock(m_mutex);
    for (;;) {
        std::function<void()> job;
        if (!m_queue.empty()) {
            job = std::move(m_queue.front());
            m_queue.pop_front();
        } else if (m_shutdown) {
            return;
        } else {
            m_idle.push_back(&w);
            w.wake.wait(lock, [&] { return w.job || w.stop; });
            if (!w.job) continue; // stopped: what is still queued goes first
            job = std::move(w.job);
            w.job = nullptr;
        }
        lock.unlock();
        job();
        // A thread that goes idle is pushed back on the idle stack, so the next enqueue hands it
        // work again.
        job = nullptr; // what the job captured goes before the next wait
        lock.lock();
    }
}

} // namespace vx::server
