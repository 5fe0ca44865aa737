#pragma once

// The service layer's adapters over the shared clock and scheduler (base/clock.h): the system
// scheduler on QTimer, a coroutine sleep, and a cancel function for owners that keep "a pending
// timer" as something to call. Also the injected source of randomness.

#include "base/abort.h"
#include "base/clock.h"

#include <qcoro/qcorotask.h>
#include <QByteArray>
#include <QString>

#include <functional>
#include <mutex>
#include <unordered_map>

class QTimer;

namespace kiv::service {

/// The system clock with QTimer timers. A task runs on the thread that scheduled it, which needs
/// an event loop.
class SystemScheduler final : public Scheduler {
public:
    [[nodiscard]] std::int64_t nowMs() const override;
    Handle schedule(std::int64_t delayMs, std::function<void()> task) override;
    void cancel(Handle handle) override;
    /// One shared instance.
    static SystemScheduler& instance();

private:
    std::mutex m_mutex;
    Handle m_next = 1;
    std::unordered_map<Handle, QTimer*> m_timers;
};

/// Waits `ms` milliseconds on `scheduler`; fails with CancelledError when `signal` fires first.
QCoro::Task<> sleep(Scheduler& scheduler, qint64 ms, AbortSignal signal = {});

/// Runs `task` once after `ms` on `scheduler`; the answer cancels it (and does nothing once the
/// task has run). `scheduler` must outlive the answer's last call.
[[nodiscard]] std::function<void()> later(Scheduler& scheduler, qint64 ms,
                                          std::function<void()> task);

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
