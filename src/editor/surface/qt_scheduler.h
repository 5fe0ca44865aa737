#pragma once

// The editor's scheduler on the Qt event loop. Pending tasks wait in one queue ordered by when
// they are due, behind a single QTimer armed for the earliest: a long note can have a task per
// block (their fade-in), and a timer each would make every schedule and cancel walk them all.
// Pending tasks go with the scheduler.

#include "base/clock.h"

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

#include <functional>
#include <map>
#include <memory>
#include <unordered_map>
#include <utility>

namespace kiv {

class QtScheduler final : public QObject, public Scheduler {
    Q_OBJECT
public:
    explicit QtScheduler(QObject* parent = nullptr);
    ~QtScheduler() override;
    /// The system clock's time.
    [[nodiscard]] std::int64_t nowMs() const override;
    /// Runs `task` on this object's thread after `delayMs` (0: a later turn of the loop). Tasks
    /// due at the same time run in the order they were scheduled.
    Handle schedule(std::int64_t delayMs, std::function<void()> task) override;
    void cancel(Handle handle) override;

private:
    using Key = std::pair<std::int64_t, Handle>;  // due (ms on the monotonic clock), order
    void runDue();
    void arm();

    Handle m_next = 1;
    std::map<Key, std::function<void()>> m_queue;
    std::unordered_map<Handle, std::int64_t> m_dueOf;
    QTimer m_timer;
    QElapsedTimer m_elapsed;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

}  // namespace kiv
