/*
 * Runs delayed tasks on Qt timers and builds a cancellable coroutine sleep on top of them, next to
 * the random source. SystemScheduler keeps each pending timer in a map under its handle; firing
 * and cancelling both remove the entry first, so whichever comes second finds nothing to do.
 */
#include "service/core/clock.h"

#include <QDateTime>
#include <QRandomGenerator>
#include <QTimer>

namespace kiv::service {

QCoro::Task<> sleep(Scheduler& scheduler, qint64 ms, AbortSignal signal) {
    signal.throwIfAborted();
    Wake wake;
    // The timer and the signal hold copies of the same wake; the argument true marks the wake as a
    // cancellation.
    const Scheduler::Handle timer = scheduler.schedule(ms, [wake] { wake.fire(); });
    auto subscription = signal.onAbort([wake] { wake.fire(true); });
    co_await wake;
    subscription.reset();
    if (wake.cancelled()) {
        // A cancelled wake leaves the timer pending, so it is removed before the exception ends
        // the coroutine.
        scheduler.cancel(timer);
        throw CancelledError();
    }
}

std::function<void()> later(Scheduler& scheduler, qint64 ms, std::function<void()> task) {
    const Scheduler::Handle handle = scheduler.schedule(ms, std::move(task));
    return [&scheduler, handle] { scheduler.cancel(handle); };
}

std::int64_t SystemScheduler::nowMs() const {
    return QDateTime::currentMSecsSinceEpoch();
}

Scheduler::Handle SystemScheduler::schedule(std::int64_t delayMs, std::function<void()> task) {
    auto* timer = new QTimer();
    timer->setSingleShot(true);
    timer->setTimerType(Qt::PreciseTimer);
    Handle handle = 0;
    {
        const std::lock_guard lock(m_mutex);
        handle = m_next++;
        m_timers.emplace(handle, timer);
    }
    // The entry goes before the task runs, so a cancel() from inside the task simply returns. The
    // lock is released by then, because the task may call schedule() or cancel(), which take the
    // same mutex.
    QObject::connect(timer, &QTimer::timeout, timer, [this, handle, timer, task = std::move(task)] {
        {
            const std::lock_guard lock(m_mutex);
            m_timers.erase(handle);
        }
        timer->deleteLater();
        task();
    });
    // A negative delay counts as 0; even then the task runs from the event loop and not inside
    // schedule().
    timer->start(static_cast<int>(std::max<std::int64_t>(0, delayMs)));
    return handle;
}

void SystemScheduler::cancel(Handle handle) {
    QTimer* timer = nullptr;
    {
        const std::lock_guard lock(m_mutex);
        const auto it = m_timers.find(handle);
        if (it == m_timers.end()) return;
        timer = it->second;
        m_timers.erase(it);
    }
    timer->stop();
    timer->deleteLater();
}

SystemScheduler& SystemScheduler::instance() {
    static SystemScheduler scheduler;
    return scheduler;
}

QString Random::base36(int count) {
    static const char digits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
    QString out;
    const QByteArray raw = bytes(count);
    // The cast keeps the index from going negative where char is signed: byte 200 gives 200 % 36 =
    // 20, the digit "k".
    for (char c : raw) out += QLatin1Char(digits[static_cast<unsigned char>(c) % 36]);
    return out;
}

QString Random::uuidPrefix8() {
    return QString::fromLatin1(bytes(4).toHex());
}

QByteArray SystemRandom::bytes(int count) {
    QByteArray out(count, '\0');
    for (int i = 0; i < count; ++i) {
        out[i] = static_cast<char>(QRandomGenerator::system()->bounded(256));
    }
    return out;
}

SystemRandom& SystemRandom::instance() {
    static SystemRandom random;
    return random;
}

}  // namespace kiv::service
