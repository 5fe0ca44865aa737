#include "server/notifications/notification_routes.h"

#include <algorithm>

#include "server/http/json_io.h"
#include "server/http/routing.h"
#include "server/notifications/notification_hub.h"
#include "server/notifications/notification_service.h"

namespace kiv::server {

namespace {

constexpr int kDefaultLimit = 50;
constexpr int kMaxLimit = 200;

std::string notificationIdOf(const httplib::Request& req) {
    std::string id = req.matches[1];
    // No stored id holds U+0000; PostgreSQL would see the id cut at it.
    if (id.empty() || id.size() > 128 || id.find('\0') != std::string::npos)
        throw ApiError::notFound("Уведомление не найдено");
    return id;
}

}  // namespace

void registerNotificationRoutes(httplib::Server& server, AppContext& context, NotificationHub& hub,
                                std::chrono::milliseconds keepAlive, const std::string& prefix) {
    server.Get(prefix + "/notifications", [&context](const httplib::Request& req,
                                                     httplib::Response& res) {
        const std::string userId = context.requireUser(req);
        std::optional<std::string> status;
        if (req.has_param("status") && !req.get_param_value("status").empty()) {
            status = req.get_param_value("status");
            if (*status != "unread" && *status != "delivered" && *status != "read" &&
                *status != "dismissed") {
                throw ApiError::invalidField(
                    "status",
                    "Параметр «status» должен быть одним из: unread, delivered, read, dismissed");
            }
        }
        const int limit = queryLimit(req, "limit", kDefaultLimit, kMaxLimit);
        json::Array list;
        for (const NotificationRecord& record : context.notifications().list(userId, status, limit))
            list.push_back(NotificationService::toJson(record));
        sendJson(res, 200, wrapInObject(u"notifications", json::Value(std::move(list))));
    });

    for (auto [action, status] : {std::pair{"read", "read"}, std::pair{"dismiss", "dismissed"}}) {
        server.Post(prefix + R"(/notifications/([^/]+)/)" + action, [&context,
                                                                     status = std::string(status)](
                                                                        const httplib::Request& req,
                                                                        httplib::Response& res) {
            const std::string userId = context.requireUser(req);
            const NotificationRecord record =
                context.notifications().setStatus(userId, notificationIdOf(req), status);
            sendJson(res, 200, wrapInObject(u"notification", NotificationService::toJson(record)));
        });
    }

    // The stream's writer runs on the connection's own thread (see ElasticTaskQueue) and sleeps on
    // its subscription between events, so open streams never hold the threads that serve requests.
    // A stream lives as long as the token that opened it: it ends when the token expires and at
    // once when its session ends (logout, a reused refresh token), so a signed-out device stops
    // hearing the user's notifications; the client reconnects with a fresh token.
    server.Get(prefix + "/stream", [&context, &hub, keepAlive](const httplib::Request& req,
                                                               httplib::Response& res) {
        const AccessClaims claims = context.requireClaims(req);
        const std::string userId = claims.userId;
        auto subscription = hub.subscribe(userId, claims.sessionId);
        // Checked after subscribing: a session that ends meanwhile closes this subscription too.
        if (!claims.sessionId.empty() && !context.auth().sessionActive(claims.sessionId)) {
            hub.unsubscribe(userId, subscription);
            throw ApiError::unauthorized("Сеанс завершён; войдите снова");
        }
        const std::int64_t endsAtMs = claims.expiresAt * 1000;
        res.set_header("Cache-Control", "no-cache");
        res.set_header("X-Accel-Buffering", "no");
        res.set_chunked_content_provider(
            "text/event-stream",
            [&context, subscription, keepAlive, endsAtMs, first = true](
                std::size_t, httplib::DataSink& sink) mutable {
                if (first) {
                    // Tells the reader the subscription is in place; a comment produces no event.
                    first = false;
                    static const std::string hello = ": connected\n\n";
                    return sink.write(hello.data(), hello.size());
                }
                const std::int64_t left = endsAtMs - context.nowMs();
                std::vector<std::string> events;
                const bool open =
                    left > 0 && subscription->wait(
                                    std::min(keepAlive, std::chrono::milliseconds(left)), events);
                for (const auto& e : events) {
                    if (!sink.write(e.data(), e.size())) return false;
                }
                if (!open || context.nowMs() >= endsAtMs) {
                    sink.done();
                    return true;
                }
                if (events.empty()) {
                    static const std::string ping = ": keepalive\n\n";
                    return sink.write(ping.data(), ping.size());
                }
                return true;
            },
            [&hub, userId, subscription](bool) { hub.unsubscribe(userId, subscription); });
    });

    refuseOtherMethods(server, prefix + "/notifications", {"GET"});
    refuseOtherMethods(server, prefix + R"(/notifications/([^/]+)/read)", {"POST"});
    refuseOtherMethods(server, prefix + R"(/notifications/([^/]+)/dismiss)", {"POST"});
    refuseOtherMethods(server, prefix + "/stream", {"GET"});
}

}  // namespace kiv::server
