#include "server/app/instance_events.h"

#include "model/json/json.h"
#include "server/http/json_io.h"
#include "server/notifications/notification_service.h"

namespace kiv::server {

namespace {

// The trigger's payload: {"origin": writing server or null, "user": user id, "id": row id}.
struct Announcement {
    std::string origin;
    std::string userId;
    std::string id;
};

std::optional<Announcement> parseAnnouncement(const std::string& payload) {
    try {
        const json::Value value = json::parse(std::string_view(payload));
        if (!value.isObject()) return std::nullopt;
        const json::Object& o = value.asObject();
        auto text = [&](const char16_t* key) {
            const json::Value* v = o.find(key);
            return v && v->isString() ? utf8(v->asString()) : std::string();
        };
        Announcement a{text(u"origin"), text(u"user"), text(u"id")};
        if (a.userId.empty() || a.id.empty()) return std::nullopt;
        return a;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

}  // namespace

void relayInstanceEvents(Backend& backend, NotificationStore& notifications, NotificationHub& hub,
                         NoteEvents& noteEvents) {
    const std::string self = backend.instanceId();
    backend.listen("kiv_notification", [self, &notifications, &hub](const std::string& payload) {
        const auto a = parseAnnouncement(payload);
        // This server already pushed its own; a user without a stream here needs no read.
        if (!a || a->origin == self || !hub.hasSubscribers(a->userId)) return;
        if (auto record = notifications.find(a->userId, a->id))
            hub.publish(a->userId, NotificationService::eventText(*record));
    });
    backend.listen("kiv_note", [self, &noteEvents](const std::string& payload) {
        const auto a = parseAnnouncement(payload);
        if (!a || a->origin == self) return;
        noteEvents.emitChangedElsewhere({a->userId, a->id});
    });
    // A session ended through another server: its streams here end too. The writing server
    // already ended its own.
    backend.listen("kiv_session_end", [self, &hub](const std::string& payload) {
        const auto a = parseAnnouncement(payload);
        if (!a || a->origin == self) return;
        hub.endSession(a->userId, a->id);
    });
    backend.onMessagesMissed([&noteEvents] { noteEvents.emitChangedElsewhere({}); });
}

}  // namespace kiv::server
