#pragma once

// The listeners' task queue. cpp-httplib gives each connection to one task for its whole life
// (keep-alive requests and event streams included), so a fixed pool of a few threads starves as
// soon as that many streams or idle keep-alive clients are open. This queue starts a new thread
// whenever no idle one is waiting, up to a large cap; idle threads are reused.

#include <httplib.h>

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace kiv::server {

class ElasticTaskQueue : public httplib::TaskQueue {
public:
    explicit ElasticTaskQueue(std::size_t maxThreads) : m_maxThreads(maxThreads) {}
    ~ElasticTaskQueue() override { shutdown(); }

    /// Runs `fn` on an idle thread, or a new one while under the cap; beyond the cap it waits
    /// for a free thread.
    void enqueue(std::function<void()> fn) override;
    /// Lets queued tasks finish, then joins every thread. Idempotent.
    void shutdown() override;

    [[nodiscard]] std::size_t threadCount() const;

private:
    void work();

    const std::size_t m_maxThreads;
    mutable std::mutex m_mutex;
    std::condition_variable m_cv;
    std::deque<std::function<void()>> m_tasks;
    std::vector<std::thread> m_threads;
    std::size_t m_idle = 0;
    bool m_stopping = false;
};

}  // namespace kiv::server
