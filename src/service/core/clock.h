#pragma once

#include "service/core/abort.h"

#include <qcoro/qcorotask.h>
#include <QByteArray>
#include <QString>

#include <functional>
#include <map>

namespace kiv::service {

/// Wall clock and timers, injected so that timing rules can be tested without waiting.
class Clock {
public:
    virtual ~Clock() = default;
    /// Milliseconds since the Unix epoch.
    [[nodiscard]] virtual qint64 nowMs() const = 0;
    /// Calls `callback` once after `ms` milliseconds; the returned function cancels it.
    virtual std::function<void()> schedule(qint64 ms, std::function<void()> callback) = 0;

    /// Waits `ms` milliseconds; fails with CancelledError when `signal` fires first.
    QCoro::Task<> sleep(qint64 ms, AbortSignal signal = {});
};

/// The system clock with QTimer timers (needs the thread's event loop).
class SystemClock final : public Clock {
public:
    [[nodiscard]] qint64 nowMs() const override;
    std::function<void()> schedule(qint64 ms, std::function<void()> callback) override;
    /// One shared instance.
    static SystemClock& instance();
};

/// A clock that moves only when told to: `advance` fires every timer that falls due, in order.
class FakeClock final : public Clock {
public:
    explicit FakeClock(qint64 startMs = 1'700'000'000'000) : m_now(startMs) {}
    [[nodiscard]] qint64 nowMs() const override { return m_now; }
    std::function<void()> schedule(qint64 ms, std::function<void()> callback) override;
    /// Moves the time forward by `ms`, firing due timers at their own times.
    void advance(qint64 ms);
    /// Number of timers not yet fired.
    [[nodiscard]] std::size_t pendingTimers() const { return m_timers.size(); }
    /// Delay from now to the earliest pending timer, or -1 when there is none.
    [[nodiscard]] qint64 nextTimerDelay() const;

private:
    qint64 m_now;
    std::uint64_t m_seq = 0;
    std::multimap<std::pair<qint64, std::uint64_t>, std::function<void()>> m_timers;
};

/// A source of random bytes (cryptographic in the real one), injected for tests.
class Random {
public:
    virtual ~Random() = default;
    virtual QByteArray bytes(int count) = 0;
    /// `count` base-36 digits.
    QString base36(int count);
    /// 8 lower-case hexadecimal digits of a version-4 UUID.
    QString uuidPrefix8();
};

/// QRandomGenerator::system().
class SystemRandom final : public Random {
public:
    QByteArray bytes(int count) override;
    static SystemRandom& instance();
};

}  // namespace kiv::service
