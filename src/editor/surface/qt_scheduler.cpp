#include "editor/surface/qt_scheduler.h"

#include <algorithm>
#include <vector>

namespace kiv {

QtScheduler::QtScheduler(QObject* parent) : QObject(parent) {
    m_elapsed.start();
    m_timer.setSingleShot(true);
    m_timer.setTimerType(Qt::PreciseTimer);
    connect(&m_timer, &QTimer::timeout, this, &QtScheduler::runDue);
}

QtScheduler::~QtScheduler() {
    *m_alive = false;
}

std::int64_t QtScheduler::nowMs() const {
    return SystemClock::instance().nowMs();
}

Scheduler::Handle QtScheduler::schedule(std::int64_t delayMs, std::function<void()> task) {
    const Handle handle = m_next++;
    const std::int64_t due = m_elapsed.elapsed() + std::max<std::int64_t>(0, delayMs);
    const bool first = m_queue.empty() || Key{due, handle} < m_queue.begin()->first;
    m_queue.emplace(Key{due, handle}, std::move(task));
    m_dueOf.emplace(handle, due);
    if (first) arm();
    return handle;
}

void QtScheduler::cancel(Handle handle) {
    const auto it = m_dueOf.find(handle);
    if (it == m_dueOf.end()) return;
    const Key key{it->second, handle};
    m_dueOf.erase(it);
    const bool first = m_queue.begin()->first == key;
    m_queue.erase(key);
    if (first) arm();
}

void QtScheduler::arm() {
    if (m_queue.empty()) {
        m_timer.stop();
        return;
    }
    const std::int64_t wait = m_queue.begin()->first.first - m_elapsed.elapsed();
    // A day at most: QTimer takes an int of milliseconds.
    constexpr std::int64_t kLongestWaitMs = std::int64_t{24} * 3600 * 1000;
    m_timer.start(static_cast<int>(std::clamp<std::int64_t>(wait, 0, kLongestWaitMs)));
}

void QtScheduler::runDue() {
    // Only what was due when the timer fired runs now; what those tasks schedule waits for a
    // later turn of the loop, as a timer of its own would.
    const std::int64_t now = m_elapsed.elapsed();
    std::vector<Handle> due;
    for (const auto& [key, task] : m_queue) {
        if (key.first > now) break;
        due.push_back(key.second);
    }
    const std::shared_ptr<bool> alive = m_alive;
    for (const Handle handle : due) {
        const auto it = m_dueOf.find(handle);
        if (it == m_dueOf.end()) continue;  // cancelled by an earlier task
        const auto node = m_queue.extract(Key{it->second, handle});
        m_dueOf.erase(it);
        node.mapped()();
        if (!*alive) return;  // a task deleted this scheduler
    }
    arm();
}

}  // namespace kiv
