#pragma once

// The listeners' task queue. cpp-httplib gives each connection to one task for its whole life
// (keep-alive requests and event streams included), so a fixed pool of a few threads starves as
// soon as that many streams or idle keep-alive clients are open. This queue starts a new thread
// whenever no idle one is waiting, up to a large cap; idle threads are reused, and a thread left
// idle for `idleTimeout` ends, so a burst of connections does not leave its threads behind.

#include <httplib.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace kiv::server {

/// A count of live threads that can be waited on; shared by the queues of several listeners.
class ThreadGauge {
public:
    void add();
    void remove(std::size_t count = 1);
    [[nodiscard]] std::size_t count() const;
    /// Waits until at most `limit` threads live, or `timeout` passes; answers whether they do.
    bool waitAtMost(std::size_t limit, std::chrono::milliseconds timeout) const;

private:
    mutable std::mutex m_mutex;
    mutable std::condition_variable m_changed;
    std::size_t m_count = 0;
};

class ElasticTaskQueue : public httplib::TaskQueue {
public:
    /// `gauge`, when given, counts this queue's threads (for monitoring).
    ElasticTaskQueue(std::size_t maxThreads, std::chrono::milliseconds idleTimeout,
                     std::shared_ptr<ThreadGauge> gauge = nullptr);
    ~ElasticTaskQueue() override;
    ElasticTaskQueue(const ElasticTaskQueue&) = delete;
    ElasticTaskQueue& operator=(const ElasticTaskQueue&) = delete;

    /// Runs `fn` on an idle thread, or a new one while under the cap; beyond the cap it waits
    /// for a free thread.
    void enqueue(std::function<void()> fn) override;
    /// Lets queued tasks finish, then joins every thread. Idempotent.
    void shutdown() override;

    /// Threads alive now (busy or idle).
    [[nodiscard]] std::size_t threadCount() const;

private:
    void work(std::size_t id);
    void joinFinished(std::unique_lock<std::mutex>& lock);

    const std::size_t m_maxThreads;
    const std::chrono::milliseconds m_idleTimeout;
    std::shared_ptr<ThreadGauge> m_gauge;
    mutable std::mutex m_mutex;
    std::condition_variable m_cv;
    std::deque<std::function<void()>> m_tasks;
    std::map<std::size_t, std::thread> m_threads;
    std::vector<std::thread> m_finished;  ///< threads that ended on their own, to be joined
    std::size_t m_nextId = 0;
    std::size_t m_idle = 0;
    bool m_stopping = false;
};

}  // namespace kiv::server
