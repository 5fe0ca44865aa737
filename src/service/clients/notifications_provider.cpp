#include "service/clients/notifications_provider.h"

#include <QDateTime>
#include <QPointer>

#include <algorithm>

namespace kiv::service {

namespace {

qint64 instantOf(const QJsonObject& record) {
    const QDateTime t = QDateTime::fromString(record.value(QStringLiteral("createdAt")).toString(),
                                              Qt::ISODateWithMs);
    return t.isValid() ? t.toMSecsSinceEpoch() : std::numeric_limits<qint64>::min();
}

}  // namespace

NotificationsProvider::NotificationsProvider(NotificationsClient& client, Scheduler& clock,
                                             QObject* parent)
    : QObject(parent), m_client(client), m_clock(clock) {}

NotificationsProvider::~NotificationsProvider() {
    m_lifetime.abort();
    stop();
}

namespace {
constexpr qint64 kQuickEndMs = 1000;
}  // namespace

qint64 NotificationsProvider::reconnectDelayMs(int failures) {
    return std::min<qint64>(20000, qint64(1000) << std::min(failures, 20));
}

void NotificationsProvider::start() {
    if (m_running) return;
    m_running = true;
    m_abort = std::make_unique<AbortController>();
    firstRead(m_abort->signal());
    streamLoop(m_abort->signal());
}

void NotificationsProvider::stop() {
    if (!m_running) return;
    m_running = false;
    // The loops see the signal and end without touching this object again.
    const auto abort = std::move(m_abort);
    abort->abort();
}

QCoro::Task<> NotificationsProvider::firstRead(AbortSignal signal) {
    try {
        const QJsonArray list = co_await m_client.list(QStringLiteral("unread"), 50, signal);
        if (signal.aborted()) co_return;
        m_list.clear();
        for (const QJsonValue v : list) {
            if (v.isObject()) m_list.append(v.toObject());
        }
        Q_EMIT notificationsChanged();
    } catch (...) {
        // The first read's failures are not shown anywhere.
    }
}

QCoro::Task<> NotificationsProvider::streamLoop(AbortSignal signal) {
    // Built outside the co_await: GCC 12 destroys temporaries of a co_await operand twice when
    // the awaited call fails.
    const std::function<void(const QJsonObject&)> deliver = [this,
                                                             signal](const QJsonObject& record) {
        if (!signal.aborted()) upsert(record);
    };
    while (!signal.aborted()) {
        bool failed = false;
        const qint64 openedAt = m_clock.nowMs();
        try {
            QCoro::Task<> streaming = m_client.stream(signal, deliver);
            co_await streaming;
        } catch (...) {
            failed = true;
        }
        if (signal.aborted()) co_return;
        qint64 delay = 0;
        if (!failed) {
            // A stream that ended is opened again at once. A peer that ends every stream as soon
            // as it opens (a proxy that does not keep streams open) would make that a busy loop,
            // so from the second such end in a row the reopening waits as after failures.
            m_failures = 0;
            m_quickEnds = m_clock.nowMs() - openedAt < kQuickEndMs ? m_quickEnds + 1 : 0;
            if (m_quickEnds < 2) continue;
            delay = reconnectDelayMs(m_quickEnds - 1);
        } else {
            m_quickEnds = 0;
            delay = reconnectDelayMs(++m_failures);
        }
        try {
            QCoro::Task<> waiting = sleep(m_clock, delay, signal);
            co_await waiting;
        } catch (...) {
            co_return;
        }
    }
}

void NotificationsProvider::upsert(const QJsonObject& record) {
    const QString id = record.value(QStringLiteral("id")).toString();
    m_list.removeIf(
        [&](const QJsonObject& r) { return r.value(QStringLiteral("id")).toString() == id; });
    m_list.prepend(record);
    std::stable_sort(m_list.begin(), m_list.end(), [](const QJsonObject& a, const QJsonObject& b) {
        return instantOf(a) > instantOf(b);
    });
    Q_EMIT notificationsChanged();
}

std::optional<QJsonObject> NotificationsProvider::latest() const {
    for (const QJsonObject& r : m_list) {
        // AI suggestions belong to the note's details; the toast never announces them.
        if (r.value(QStringLiteral("kind")).toString() == QLatin1String("ai_suggestion")) continue;
        if (r.value(QStringLiteral("status")).toString() == QLatin1String("delivered")) return r;
    }
    return std::nullopt;
}

QCoro::Task<> NotificationsProvider::act(QString id, bool dismiss) {
    // The call may outlive this provider (the view closes while it runs): the provider's end
    // cancels it, and nothing of the provider is touched once that has happened.
    const AbortSignal alive = m_lifetime.signal();
    const QPointer<NotificationsProvider> self(this);
    NotificationsClient& client = m_client;
    QJsonObject record;
    if (dismiss) {
        record = co_await client.dismiss(std::move(id), alive);
    } else {
        record = co_await client.markRead(std::move(id), alive);
    }
    if (alive.aborted() || !self) throw CancelledError();
    self->upsert(record);
}

QCoro::Task<> NotificationsProvider::markReadAsync(QString id) {
    return act(std::move(id), false);
}

QCoro::Task<> NotificationsProvider::dismissAsync(QString id) {
    return act(std::move(id), true);
}

namespace {
QCoro::Task<> dropFailure(QCoro::Task<> task) {
    try {
        co_await task;
    } catch (...) {
        // The views offer the action again; the list shows the service's last word.
    }
}
}  // namespace

void NotificationsProvider::markRead(const QString& id) {
    dropFailure(markReadAsync(id));
}

void NotificationsProvider::dismiss(const QString& id) {
    dropFailure(dismissAsync(id));
}

QVariantList NotificationsProvider::notificationsVariant() const {
    QVariantList out;
    for (const QJsonObject& r : m_list) out << r.toVariantMap();
    return out;
}

QVariantMap NotificationsProvider::latestVariant() const {
    const auto l = latest();
    return l ? l->toVariantMap() : QVariantMap();
}

}  // namespace kiv::service
