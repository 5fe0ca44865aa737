#pragma once

// Time for the editor, injected: a clock in milliseconds and a scheduler for "later" and "next
// turn of the event loop". The Qt surface provides a timer-backed scheduler; tests and the replay
// tool use ManualScheduler and advance time by hand.

#include <cstdint>
#include <functional>
#include <map>

namespace kiv {

/// Wall clock in milliseconds since the Unix epoch.
class Clock {
public:
    virtual ~Clock() = default;
    [[nodiscard]] virtual double nowMs() const = 0;
};

/// Runs callbacks later on the same (UI) thread. Handles are never 0.
class Scheduler {
public:
    using Handle = std::uint64_t;
    virtual ~Scheduler() = default;
    /// Runs `task` once after `delayMs`; the answer cancels it through cancel().
    virtual Handle schedule(double delayMs, std::function<void()> task) = 0;
    /// Runs `task` on the next turn of the event loop (a zero delay).
    Handle nextTurn(std::function<void()> task) { return schedule(0, std::move(task)); }
    /// Forgets a pending task; unknown or finished handles are ignored.
    virtual void cancel(Handle handle) = 0;
};

/// The system clock (std::chrono::system_clock).
class SystemClock final : public Clock {
public:
    [[nodiscard]] double nowMs() const override;
};

/// A clock and scheduler driven by hand: time moves only through advance() / runPending().
class ManualScheduler final : public Clock, public Scheduler {
public:
    explicit ManualScheduler(double startMs = 0) : m_now(startMs) {}
    [[nodiscard]] double nowMs() const override { return m_now; }
    Handle schedule(double delayMs, std::function<void()> task) override;
    void cancel(Handle handle) override;
    /// Moves time forward by `ms`, running due tasks in due-time order (ties: scheduling order).
    void advance(double ms);
    /// Runs every task due now (the "next turn"), including tasks they schedule for now.
    void runPending() { advance(0); }
    [[nodiscard]] std::size_t pendingCount() const { return m_tasks.size(); }

private:
    struct Key {
        double due;
        Handle seq;
        bool operator<(const Key& o) const { return due < o.due || (due == o.due && seq < o.seq); }
    };
    double m_now;
    Handle m_next = 1;
    std::map<Key, std::function<void()>> m_tasks;
};

}  // namespace kiv
