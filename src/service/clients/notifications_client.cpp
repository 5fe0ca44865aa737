/*
 * Talks to the notifications endpoints over HTTP: plain JSON calls for the list and for the two
 * actions on one record, and a long-lived event stream. The JSON calls go through fetchJson, which
 * turns failures into NotificationsClientError, while the stream sends its request itself and
 * reads the body piece by piece. Pieces run through an SSE parser, and each record found is handed
 * to the caller's callback before the next piece is awaited. The object keeps only references and
 * the environment, so the transport and the clock must outlive every running call.
 */
#include "service/clients/notifications_client.h"

#include "service/clients/sse_parser.h"
#include "service/http/deadline.h"
#include "service/http/fetch_json.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace kiv::service {

QCoro::Task<QJsonArray> NotificationsClient::list(QString status, int limit, AbortSignal signal) {
    QList<QPair<QString, QString>> params;
    if (!status.isEmpty()) params.append({QStringLiteral("status"), status});
    if (limit != 0) params.append({QStringLiteral("limit"), QString::number(limit)});
    Request request;
    request.url =
        notificationsUrl(QStringLiteral("/notifications"), m_environment) + queryString(params);
    request.credentials = Credentials::Include;
    request.signal = std::move(signal);
    const FetchOptions options{&m_transport, raiseAs<NotificationsClientError>(), &m_clock};
    const QJsonValue body = co_await fetchJson(request, options);
    // A body that is no object, or whose "notifications" is missing or no array, comes out as an
    // empty list and not as an error.
    co_return body.toObject().value(QStringLiteral("notifications")).toArray();
}

QCoro::Task<QJsonObject> NotificationsClient::post(QString id, QString action, AbortSignal signal) {
    Request request;
    request.method = QByteArrayLiteral("POST");
    // The id is encoded as one path segment, but the action is inserted as it stands, so callers
    // must pass a fixed word as markRead and dismiss do.
    request.url = notificationsUrl(
        QStringLiteral("/notifications/") + encodePathSegment(id) + QLatin1Char('/') + action,
        m_environment);
    request.credentials = Credentials::Include;
    request.signal = std::move(signal);
    const FetchOptions options{&m_transport, raiseAs<NotificationsClientError>(), &m_clock};
    const QJsonValue body = co_await fetchJson(request, options);
    const QJsonValue record = body.toObject().value(QStringLiteral("notification"));
    // An empty record would show up in the list as a notification without text.
    if (!record.isObject()) {
        throw NotificationsClientError(QStringLiteral("Notification response missing notification"),
                                       500);
    }
    co_return record.toObject();
}

QCoro::Task<QJsonObject> NotificationsClient::markRead(QString id, AbortSignal signal) {
    return post(std::move(id), QStringLiteral("read"), std::move(signal));
}

QCoro::Task<QJsonObject> NotificationsClient::dismiss(QString id, AbortSignal signal) {
    return post(std::move(id), QStringLiteral("dismiss"), std::move(signal));
}

QCoro::Task<> NotificationsClient::stream(AbortSignal signal,
                                          std::function<void(const QJsonObject&)> onNotification) {
    Request request;
    request.url = notificationsUrl(QStringLiteral("/stream"), m_environment);
    request.credentials = Credentials::Include;
    setHeader(request.headers, "Accept", "text/event-stream");
    request.signal = signal;
    const Response response = co_await sendWithin(m_transport, m_clock, request);
    if (!response.ok() || !response.body) {
        QJsonValue body;
        // Tells an unreadable error body from a readable one; either way the caller gets an error
        // carrying the response's status.
        bool read = true;
        try {
            body = co_await readResponseBody(response);
        } catch (const CancelledError&) {
            // Without this rethrow the handler below would swallow a cancellation and report it as
            // a failed stream.
            throw;
        } catch (...) {
            read = false;
        }
        const QJsonValue message =
            read ? body.toObject().value(QStringLiteral("message")) : QJsonValue();
        throw NotificationsClientError(
            message.isString()
                ? message.toString()
                : QStringLiteral("Notifications stream failed: %1").arg(response.status),
            response.status);
    }
    // One parser serves the whole stream, because a piece may end in the middle of an event.
    SseParser parser;
    while (const auto piece = co_await response.body->next()) {
        for (const SseEvent& event : parser.feed(*piece)) {
            if (event.type != QLatin1String("notification") || event.data.isEmpty()) continue;
            // Wrapped so that any JSON value parses, not only objects and arrays.
            QJsonParseError error{};
            const QJsonDocument doc =
                QJsonDocument::fromJson("[" + event.data.toUtf8() + "]", &error);
            // The size check catches what the wrapping lets through: data "1,2" parses as an array
            // of two and blank data as an empty one, and both count as malformed.
            if (error.error != QJsonParseError::NoError || doc.array().size() != 1) {
                throw NotificationsClientError(
                    QStringLiteral("Notifications stream sent malformed data"), 500);
            }
            // JSON that is no record has nothing to show; the stream goes on.
            const QJsonValue record = doc.array().at(0);
            // The callback runs inside this loop, so an exception it throws ends the stream and
            // reaches the awaiting caller.
            if (record.isObject()) onNotification(record.toObject());
        }
    }
}

}  // namespace kiv::service
