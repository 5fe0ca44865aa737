/*
 * Supplies wall-clock time and a scheduler whose time moves only through advance, which runs the
 * due tasks on the caller's thread.
 */
#include "editor/core/scheduler.h"

#include <chrono>

namespace kiv {

double SystemClock::nowMs() const {
    using namespace std::chrono;
    return static_cast<double>(
        duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count());
}

Scheduler::Handle ManualScheduler::schedule(double delayMs, std::function<void()> task) {
    const Handle h = m_next++;
    // Negative delays count as 0. The handle in the key lets cancel find the task.
    m_tasks.emplace(Key{m_now + (delayMs > 0 ? delayMs : 0), h}, std::move(task));
    return h;
}

void ManualScheduler::cancel(Handle handle) {
    for (auto it = m_tasks.begin(); it != m_tasks.end(); ++it) {
        if (it->first.seq == handle) {
            m_tasks.erase(it);
            return;
        }
    }
}

void ManualScheduler::advance(double ms) {
    const double target = m_now + (ms > 0 ? ms : 0);
    while (!m_tasks.empty() && m_tasks.begin()->first.due <= target) {
        // Taken out before it runs, so the task may schedule or cancel others. In advance(100)
        // from 0, a task due at 30 that schedules another 50 ahead sees that one run too, at 80.
        auto node = m_tasks.extract(m_tasks.begin());
        if (node.key().due > m_now) m_now = node.key().due;
        node.mapped()();
    }
    m_now = target;
}

}  // namespace kiv
