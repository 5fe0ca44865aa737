/*
 * Reads the system time and drives the manual scheduler, whose two maps must change together:
 * m_tasks orders the work by due time and handle, while m_dueOf gives cancel() the due time it
 * needs to rebuild a key.
 */
#include "base/clock.h"

#include <chrono>

namespace kiv {

std::int64_t SystemClock::nowMs() const {
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

const SystemClock& SystemClock::instance() {
    static const SystemClock clock;
    return clock;
}

Scheduler::Handle ManualScheduler::schedule(std::int64_t delayMs, std::function<void()> task) {
    const Handle h = m_next++;
    const std::int64_t due = m_now + (delayMs > 0 ? delayMs : 0);
    m_tasks.emplace(Key{due, h}, std::move(task));
    m_dueOf.emplace(h, due);
    return h;
}

void ManualScheduler::cancel(Handle handle) {
    const auto it = m_dueOf.find(handle);
    if (it == m_dueOf.end()) return;
    m_tasks.erase(Key{it->second, handle});
    m_dueOf.erase(it);
}

void ManualScheduler::advance(std::int64_t ms) {
    const std::int64_t target = m_now + (ms > 0 ? ms : 0);
    while (!m_tasks.empty() && m_tasks.begin()->first.due <= target) {
        // Taken out before it runs, so the task may schedule or cancel freely. From 100,
        // advance(50) runs a task due at 120; if that one schedules another 20 ms later, it runs
        // at 140 in the same call.
        auto node = m_tasks.extract(m_tasks.begin());
        m_dueOf.erase(node.key().seq);
        if (node.key().due > m_now) m_now = node.key().due;
        node.mapped()();
    }
    m_now = target;
}

std::int64_t ManualScheduler::nextDelay() const {
    return m_tasks.empty() ? -1 : m_tasks.begin()->first.due - m_now;
}

}  // namespace kiv
