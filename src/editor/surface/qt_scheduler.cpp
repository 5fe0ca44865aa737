#include "editor/surface/qt_scheduler.h"

#include <QTimer>

#include <algorithm>

namespace kiv {

QtScheduler::~QtScheduler() {
    for (auto& [handle, timer] : m_timers) delete timer;
}

std::int64_t QtScheduler::nowMs() const {
    return SystemClock::instance().nowMs();
}

Scheduler::Handle QtScheduler::schedule(std::int64_t delayMs, std::function<void()> task) {
    const Handle handle = m_next++;
    auto* timer = new QTimer(this);
    timer->setSingleShot(true);
    timer->setTimerType(Qt::PreciseTimer);
    connect(timer, &QTimer::timeout, this, [this, handle, task = std::move(task)] {
        auto it = m_timers.find(handle);
        if (it == m_timers.end()) return;
        it->second->deleteLater();
        m_timers.erase(it);
        task();
    });
    m_timers.emplace(handle, timer);
    timer->start(static_cast<int>(std::max<std::int64_t>(0, delayMs)));
    return handle;
}

void QtScheduler::cancel(Handle handle) {
    auto it = m_timers.find(handle);
    if (it == m_timers.end()) return;
    it->second->stop();
    it->second->deleteLater();
    m_timers.erase(it);
}

}  // namespace kiv
