#pragma once

// The editor's scheduler on the Qt event loop: each task is a single-shot QTimer.

#include "editor/core/scheduler.h"

#include <QObject>

#include <unordered_map>

class QTimer;

namespace kiv {

class QtScheduler final : public QObject, public Scheduler {
    Q_OBJECT
public:
    explicit QtScheduler(QObject* parent = nullptr) : QObject(parent) {}
    ~QtScheduler() override;
    /// Runs `task` on this object's thread after `delayMs` (0: the next turn of the loop).
    Handle schedule(double delayMs, std::function<void()> task) override;
    void cancel(Handle handle) override;

private:
    Handle m_next = 1;
    std::unordered_map<Handle, QTimer*> m_timers;
};

}  // namespace kiv
