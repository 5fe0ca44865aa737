#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QObject>
#include <QVariantList>
#include <QVariantMap>

#ifndef Q_MOC_RUN  // moc cannot parse the coroutine headers
#include "service/clients/notifications_client.h"
#include "service/core/clock.h"
#endif

namespace kiv::service {

/// Holds the user's notifications for the views while it is running: one read of the unread ones
/// (50), and the event stream kept open, reopened at once after a normal end and after
/// min(20 s, 2^n s) following the n-th failure in a row. The list is newest first by `createdAt`.
class NotificationsProvider final : public QObject {
    Q_OBJECT
    Q_PROPERTY(QVariantList notifications READ notificationsVariant NOTIFY notificationsChanged)
    Q_PROPERTY(QVariantMap latest READ latestVariant NOTIFY notificationsChanged)
public:
    NotificationsProvider(NotificationsClient& client, Scheduler& clock, QObject* parent = nullptr);
    ~NotificationsProvider() override;

    /// Starts the first read and the stream loop (once).
    void start();
    /// Stops the loop and cancels the open stream; nothing else changes.
    void stop();

    [[nodiscard]] const QList<QJsonObject>& notifications() const { return m_list; }
    /// The first record whose status is "delivered" and whose kind is not "ai_suggestion", or
    /// none. O(n).
    [[nodiscard]] std::optional<QJsonObject> latest() const;
    /// Stream loop state, for tests and diagnostics.
    [[nodiscard]] int consecutiveFailures() const { return m_failures; }

    /// Marks read / dismisses at the service and upserts the answer; failures go to the caller.
    /// Destroying the provider cancels the request (CancelledError) and nothing is upserted.
    QCoro::Task<> markReadAsync(QString id);
    QCoro::Task<> dismissAsync(QString id);
    /// As the Async forms, for the views: failures are dropped (the list stays as it was).
    Q_INVOKABLE void markRead(const QString& id);
    Q_INVOKABLE void dismiss(const QString& id);

    /// Replaces the record with the same id, puts it first and orders the list newest first.
    void upsert(const QJsonObject& record);

    /// Delay before the reconnection after the n-th failure in a row (n >= 1).
    static qint64 reconnectDelayMs(int failures);

Q_SIGNALS:
    void notificationsChanged();

private:
    QCoro::Task<> act(QString id, bool dismiss);
    QCoro::Task<> firstRead(AbortSignal signal);
    QCoro::Task<> streamLoop(AbortSignal signal);
    [[nodiscard]] QVariantList notificationsVariant() const;
    [[nodiscard]] QVariantMap latestVariant() const;

    NotificationsClient& m_client;
    Scheduler& m_clock;
    std::unique_ptr<AbortController> m_abort;
    // Fired first thing in the destructor: every call still waiting on the service ends there
    // without touching this object again.
    AbortController m_lifetime;
    QList<QJsonObject> m_list;
    int m_failures = 0;
    int m_quickEnds = 0;  // streams in a row that ended normally within a second of opening
    bool m_running = false;
};

}  // namespace kiv::service
