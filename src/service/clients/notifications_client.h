#pragma once

#include "service/core/clock.h"
#include "service/core/environment.h"
#include "service/http/transport.h"

#include <QJsonArray>
#include <QJsonObject>

#include <functional>

namespace kiv::service {

/// The client of the notifications endpoint family; every call goes through the authorised
/// transport it is given, with the service's cookies. Failures are NotificationsClientError.
class NotificationsClient {
public:
    /// `clock` times the calls' limits.
    explicit NotificationsClient(Transport& authorized,
                                 Environment environment = Environment::current(),
                                 Scheduler& clock = SystemScheduler::instance())
        : m_transport(authorized), m_environment(std::move(environment)), m_clock(clock) {}

    /// GET "/notifications" with "status" (when not empty) and "limit" (when not 0).
    QCoro::Task<QJsonArray> list(QString status = {}, int limit = 0, AbortSignal signal = {});
    /// POST "/notifications/<id>/read"; the updated record. An answer without one fails with
    /// "Notification response missing notification" (500).
    QCoro::Task<QJsonObject> markRead(QString id, AbortSignal signal = {});
    /// POST "/notifications/<id>/dismiss"; the updated record.
    QCoro::Task<QJsonObject> dismiss(QString id, AbortSignal signal = {});
    /// Opens "/stream" and calls `onNotification` for every "notification" event until the stream
    /// ends (normal end) or fails: a refused stream fails with NotificationsClientError, data that
    /// is not JSON fails too, and firing `signal` fails with CancelledError. Opening it (until
    /// the answer's headers) is limited to kRequestTimeoutMs (NetworkTimeoutError); an open
    /// stream has no limit.
    QCoro::Task<> stream(AbortSignal signal,
                         std::function<void(const QJsonObject&)> onNotification);

private:
    QCoro::Task<QJsonObject> post(QString id, QString action, AbortSignal signal);
    Transport& m_transport;
    Environment m_environment;
    Scheduler& m_clock;
};

}  // namespace kiv::service
