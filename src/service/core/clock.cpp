#include "service/core/clock.h"

#include <QDateTime>
#include <QPointer>
#include <QRandomGenerator>
#include <QTimer>

namespace kiv::service {

QCoro::Task<> Clock::sleep(qint64 ms, AbortSignal signal) {
    signal.throwIfAborted();
    Wake wake;
    auto cancelTimer = schedule(ms, [wake] { wake.fire(); });
    auto subscription = signal.onAbort([wake] { wake.fire(true); });
    co_await wake;
    subscription.reset();
    if (wake.cancelled()) {
        cancelTimer();
        throw CancelledError();
    }
}

qint64 SystemClock::nowMs() const {
    return QDateTime::currentMSecsSinceEpoch();
}

std::function<void()> SystemClock::schedule(qint64 ms, std::function<void()> callback) {
    auto* timer = new QTimer();
    timer->setSingleShot(true);
    timer->setTimerType(Qt::PreciseTimer);
    QObject::connect(timer, &QTimer::timeout, timer, [timer, callback = std::move(callback)] {
        timer->deleteLater();
        callback();
    });
    timer->start(static_cast<int>(std::max<qint64>(0, ms)));
    QPointer<QTimer> guard(timer);
    return [guard] {
        if (guard) {
            guard->stop();
            guard->deleteLater();
        }
    };
}

SystemClock& SystemClock::instance() {
    static SystemClock clock;
    return clock;
}

std::function<void()> FakeClock::schedule(qint64 ms, std::function<void()> callback) {
    const auto key = std::make_pair(m_now + std::max<qint64>(0, ms), m_seq++);
    m_timers.emplace(key, std::move(callback));
    return [this, key] { m_timers.erase(key); };
}

void FakeClock::advance(qint64 ms) {
    const qint64 target = m_now + ms;
    while (!m_timers.empty() && m_timers.begin()->first.first <= target) {
        auto node = m_timers.extract(m_timers.begin());
        m_now = node.key().first;
        node.mapped()();
    }
    m_now = target;
}

qint64 FakeClock::nextTimerDelay() const {
    return m_timers.empty() ? -1 : m_timers.begin()->first.first - m_now;
}

QString Random::base36(int count) {
    static const char digits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
    QString out;
    const QByteArray raw = bytes(count);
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
