#pragma once

// Time, injected into every layer: a wall clock in milliseconds since the Unix epoch, a scheduler
// for "later" and "on the next turn of the event loop", the system clock, a clock stopped at one
// moment and a scheduler driven by hand for tests and the replay tool. The event-loop schedulers
// (QTimer) live with the Qt layers that own the loop.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>

namespace kiv {

/// Wall clock in milliseconds since the Unix epoch.
class Clock {
public:
    virtual ~Clock() = default;
    [[nodiscard]] virtual std::int64_t nowMs() const = 0;
};

/// A clock that also runs callbacks later on its owner's (event-loop) thread. Handles are never
/// 0, so 0 can mean "nothing pending".
class Scheduler : public Clock {
public:
    using Handle = std::uint64_t;
    /// Runs `task` once after `delayMs` (at most once; a negative delay counts as 0); the answer
    /// cancels it through cancel().
    virtual Handle schedule(std::int64_t delayMs, std::function<void()> task) = 0;
    /// Runs `task` on the next turn of the event loop (a zero delay).
    Handle nextTurn(std::function<void()> task) { return schedule(0, std::move(task)); }
    /// Forgets a pending task; 0, unknown and finished handles are ignored.
    virtual void cancel(Handle handle) = 0;
};

/// The system's wall clock (std::chrono::system_clock). Stateless: safe from any thread.
class SystemClock final : public Clock {
public:
    [[nodiscard]] std::int64_t nowMs() const override;
    /// One shared instance.
    static const SystemClock& instance();
};

/// A clock stopped at one moment: what is made later, on another thread, from a change still
/// reads the time the change was made.
class FrozenClock final : public Clock {
public:
    explicit FrozenClock(std::int64_t ms) : m_ms(ms) {}
    [[nodiscard]] std::int64_t nowMs() const override { return m_ms; }

private:
    std::int64_t m_ms;
};

/// A clock and scheduler driven by hand: time moves only through advance() and runPending(),
/// which run the tasks that fall due at their own times.
class ManualScheduler final : public Scheduler {
public:
    explicit ManualScheduler(std::int64_t startMs = 1'700'000'000'000) : m_now(startMs) {}
    [[nodiscard]] std::int64_t nowMs() const override { return m_now; }
    Handle schedule(std::int64_t delayMs, std::function<void()> task) override;
    /// O(log n).
    void cancel(Handle handle) override;
    /// Moves time forward by `ms` (a negative step counts as 0), running due tasks in due-time
    /// order (ties: scheduling order), each with the clock at its due time.
    void advance(std::int64_t ms);
    /// Runs every task due now (the "next turn"), including tasks they schedule for now.
    void runPending() { advance(0); }
    /// Number of tasks not yet run.
    [[nodiscard]] std::size_t pendingCount() const { return m_tasks.size(); }
    /// Delay from now to the earliest pending task, or -1 when there is none.
    [[nodiscard]] std::int64_t nextDelay() const;

private:
    struct Key {
        std::int64_t due;
        Handle seq;
        bool operator<(const Key& o) const { return due < o.due || (due == o.due && seq < o.seq); }
    };
    std::int64_t m_now;
    Handle m_next = 1;
    std::map<Key, std::function<void()>> m_tasks;
    std::map<Handle, std::int64_t> m_dueOf;
};

}  // namespace kiv
