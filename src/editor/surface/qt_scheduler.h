#pragma once

// The editor's scheduler on the Qt event loop: each task is a single-shot QTimer owned by the
// scheduler, so pending tasks go with it.

#include "base/clock.h"

#include <QObject>

#include <unordered_map>

class QTimer;

namespace kiv {

class QtScheduler final : public QObject, public Scheduler {
    Q_OBJECT
public:
    explicit QtScheduler(QObject* parent = nullptr) : QObject(parent) {}
    ~QtScheduler() override;
    /// The system clock's time.
    [[nodiscard]] std::int64_t nowMs() const override;
    /// Runs `task` on this object's thread after `delayMs` (0: the next turn of the loop).
    Handle schedule(std::int64_t delayMs, std::function<void()> task) override;
    void cancel(Handle handle) override;

private:
    Handle m_next = 1;
    std::unordered_map<Handle, QTimer*> m_timers;
};

}  // namespace kiv
