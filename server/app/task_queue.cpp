/*
 * Runs queued tasks on threads that are created on demand, reused while idle and ended after an
 * idle timeout, and keeps a waitable count of them. A new task either wakes an idle worker or gets
 * a thread of its own. A worker that times out cannot join itself, so it parks its handle for a
 * later enqueue() or shutdown() to join.
 */
#include "server/app/task_queue.h"

#include <algorithm>

namespace kiv::server {

void ThreadGauge::add() {
    std::lock_guard lock(m_mutex);
    ++m_count;
}

void ThreadGauge::remove(std::size_t count) {
    {
        std::lock_guard lock(m_mutex);
        // Clamped because the count is unsigned: removing 3 from 2 gives 0 instead of wrapping to
        // a huge number.
        m_count -= std::min(count, m_count);
    }
    m_changed.notify_all();
}

std::size_t ThreadGauge::count() const {
    std::lock_guard lock(m_mutex);
    return m_count;
}

bool ThreadGauge::waitAtMost(std::size_t limit, std::chrono::milliseconds timeout) const {
    std::unique_lock lock(m_mutex);
    return m_changed.wait_for(lock, timeout, [&] { return m_count <= limit; });
}

ElasticTaskQueue::ElasticTaskQueue(std::size_t maxThreads, std::chrono::milliseconds idleTimeout,
                                   std::shared_ptr<ThreadGauge> gauge)
    : m_maxThreads(maxThreads), m_idleTimeout(idleTimeout), m_gauge(std::move(gauge)) {}

ElasticTaskQueue::~ElasticTaskQueue() {
    shutdown();
}

void ElasticTaskQueue::enqueue(std::function<void()> fn) {
    std::unique_lock lock(m_mutex);
    if (m_stopping) return;
    joinFinished(lock);
    m_tasks.push_back(std::move(fn));
    // Every queued task needs its own idle thread; connections hold their task for a long time.
    if (m_tasks.size() > m_idle && m_threads.size() < m_maxThreads) {
        // For example, 3 queued tasks with 2 idle workers start one more thread. A worker that was
        // notified but has not woken still counts as idle, and its task as queued, so the two
        // balance.
        const std::size_t id = m_nextId++;
        m_threads.emplace(id, std::thread([this, id] { work(id); }));
        // Counted while m_mutex is held: the new worker needs that mutex to leave, so its remove()
        // cannot come before this add().
        if (m_gauge) m_gauge->add();
    }
    m_cv.notify_one();
}

void ElasticTaskQueue::joinFinished(std::unique_lock<std::mutex>& lock) {
    if (m_finished.empty()) return;
    std::vector<std::thread> finished;
    finished.swap(m_finished);
    lock.unlock();
    for (auto& t : finished) t.join();  // each has left work() already: this does not block
    lock.lock();
}

void ElasticTaskQueue::shutdown() {
    std::map<std::size_t, std::thread> threads;
    std::vector<std::thread> finished;
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
        // Once the map is taken, a worker that times out finds no entry for itself and leaves the
        // gauge alone; the removal at the end counts it once.
        threads.swap(m_threads);
        finished.swap(m_finished);
    }
    m_cv.notify_all();
    for (auto& [id, t] : threads) {
        if (t.joinable()) t.join();
    }
    for (auto& t : finished) t.join();
    if (m_gauge) m_gauge->remove(threads.size());
}

std::size_t ElasticTaskQueue::threadCount() const {
    std::lock_guard lock(m_mutex);
    return m_threads.size();
}

void ElasticTaskQueue::work(std::size_t id) {
    for (;;) {
        std::function<void()> task;
        {
            std::unique_lock lock(m_mutex);
            ++m_idle;
            const bool woken =
                m_cv.wait_for(lock, m_idleTimeout, [&] { return m_stopping || !m_tasks.empty(); });
            --m_idle;
            // Tasks are looked at before m_stopping, so a stopping queue is drained before its
            // workers return.
            if (m_tasks.empty()) {
                if (m_stopping) return;  // shutdown() joins this thread
                if (!woken) {
                    // Idle too long: leave, handing the thread's handle to be joined later.
                    auto self = m_threads.find(id);
                    if (self != m_threads.end()) {
                        m_finished.push_back(std::move(self->second));
                        m_threads.erase(self);
                        if (m_gauge) m_gauge->remove();
                    }
                    return;
                }
                continue;
            }
            task = std::move(m_tasks.front());
            m_tasks.pop_front();
        }
        // Runs unlocked, so that a long connection does not hold up enqueue() or the other
        // workers.
        task();
    }
}

}  // namespace kiv::server
