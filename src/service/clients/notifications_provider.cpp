#include "service/clients/notifications_provider.h"

#include <QDateTime>

#include <algorithm>

namespace kiv::service {

namespace {

qint64 instantOf(const QJsonObject& record) {
    const QDateTime t =
        QDateTime::fromString(record.value(QStringLiteral("createdAt")).toString(), Qt::ISODateWithMs);
    return t.isValid() ? t.toMSecsSinceEpoch() : std::numeric_limits<qint64>::min();
}

}  // namespace

NotificationsProvider::NotificationsProvider(NotificationsClient& client, Clock& clock, QObject* parent)
    : QObject(parent), m_client(client), m_clock(clock) {}

NotificationsProvider::~NotificationsProvider() { stop(); }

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
        for (const QJsonValue& v : list) {
            if (v.isObject()) m_list.append(v.toObject());
        }
        Q_EMIT notificationsChanged();
    } catch (...) {
        // The first read's failures are not shown anywhere.
    }
}

QCoro::Task<> NotificationsProvider::streamLoop(AbortSignal signal) {
    while (!signal.aborted()) {
        bool failed = false;
        const qint64 openedAt = m_clock.nowMs();
        try {
            co_await m_client.stream(signal, [this, signal](const QJsonObject& record) {
                if (!signal.aborted()) upsert(record);
            });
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
            co_await m_clock.sleep(delay, signal);
        } catch (...) {
            co_return;
        }
    }
}

void NotificationsProvider::upsert(const QJsonObject& record) {
    const QString id = record.value(QStringLiteral("id")).toString();
    m_list.removeIf([&](const QJsonObject& r) { return r.value(QStringLiteral("id")).toString() == id; });
    m_list.prepend(record);
    std::stable_sort(m_list.begin(), m_list.end(), [](const QJsonObject& a, const QJsonObject& b) {
        return instantOf(a) > instantOf(b);
    });
    Q_EMIT notificationsChanged();
}

std::optional<QJsonObject> NotificationsProvider::latest() const {
    for (const QJsonObject& r : m_list) {
        if (r.value(QStringLiteral("status")).toString() == QLatin1String("delivered")) return r;
    }
    return std::nullopt;
}

QCoro::Task<> NotificationsProvider::markReadAsync(QString id) {
    upsert(co_await m_client.markRead(std::move(id)));
}

QCoro::Task<> NotificationsProvider::dismissAsync(QString id) {
    upsert(co_await m_client.dismiss(std::move(id)));
}

void NotificationsProvider::markRead(const QString& id) {
    [](NotificationsProvider* self, QString i) -> QCoro::Task<> {
        try {
            co_await self->markReadAsync(i);
        } catch (...) {
        }
    }(this, id);
}

void NotificationsProvider::dismiss(const QString& id) {
    [](NotificationsProvider* self, QString i) -> QCoro::Task<> {
        try {
            co_await self->dismissAsync(i);
        } catch (...) {
        }
    }(this, id);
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
