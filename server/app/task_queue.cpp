#include "server/app/task_queue.h"

namespace kiv::server {

void ElasticTaskQueue::enqueue(std::function<void()> fn) {
    std::lock_guard lock(m_mutex);
    if (m_stopping) return;
    m_tasks.push_back(std::move(fn));
    // Every queued task needs its own idle thread; connections hold their task for a long time.
    if (m_tasks.size() > m_idle && m_threads.size() < m_maxThreads) {
        m_threads.emplace_back([this] { work(); });
    }
    m_cv.notify_one();
}

void ElasticTaskQueue::shutdown() {
    std::vector<std::thread> threads;
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
        threads.swap(m_threads);
    }
    m_cv.notify_all();
    for (auto& t : threads) {
        if (t.joinable()) t.join();
    }
}

std::size_t ElasticTaskQueue::threadCount() const {
    std::lock_guard lock(m_mutex);
    return m_threads.size();
}

void ElasticTaskQueue::work() {
    for (;;) {
        std::function<void()> task;
        {
            std::unique_lock lock(m_mutex);
            ++m_idle;
            m_cv.wait(lock, [&] { return m_stopping || !m_tasks.empty(); });
            --m_idle;
            if (m_tasks.empty()) return;  // stopping and nothing left
            task = std::move(m_tasks.front());
            m_tasks.pop_front();
        }
        task();
    }
}

}  // namespace kiv::server
