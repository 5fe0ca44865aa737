#include "server/notifications/notification_routes.h"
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
    server.Get(prefix + "/stream", [&context, &hub, keepAlive](const httplib::Request& req,
                                                               httplib::Response& res) {
        const std::string userId = context.requireUser(req);
        auto subscription = hub.subscribe(userId);
        res.set_header("Cache-Control", "no-cache");
        res.set_header("X-Accel-Buffering", "no");
        res.set_chunked_content_provider(
            "text/event-stream",
            [subscription, keepAlive, first = true](std::size_t, httplib::DataSink& sink) mutable {
                if (first) {
                    // Tells the reader the subscription is in place; a comment produces no event.
                    first = false;
                    static const std::string hello = ": connected\n\n";
                    return sink.write(hello.data(), hello.size());
                }
                std::vector<std::string> events;
                const bool open = subscription->wait(keepAlive, events);
                for (const auto& e : events) {
                    if (!sink.write(e.data(), e.size())) return false;
                }
                if (!open) {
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
