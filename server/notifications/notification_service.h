#pragma once

// Notifications: stored per user, created by the server itself (writing streaks, AI suggestions),
// pushed to the user's open streams, marked read or dismissed by the user.

#include <optional>
#include <string>

#include "base/clock.h"
#include "model/json/json.h"
#include "server/notifications/notification_hub.h"
#include "server/notifications/notification_store.h"

namespace kiv::server {

/// What a part of the server passes to create a notification.
struct NotificationDraft {
    std::string kind;                 ///< "writing_streak", "ai_suggestion", ...
    std::string title;                ///< UTF-8 headline
    std::optional<std::string> body;  ///< UTF-8 longer text
    json::Value data = nullptr;  ///< extra members for the client (sent as `data` when not null)
    std::optional<std::string>
        dedupeKey;  ///< a second create with the same key for the user does nothing
};

class NotificationService {
public:
    NotificationService(NotificationStore& store, const Clock& clock, NotificationHub& hub);

    /// Stores a new notification with status "delivered" (durably), then pushes it to the user's
    /// open streams. Answers the record, or nullopt when `dedupeKey` was already used. Thread-safe.
    std::optional<NotificationRecord> create(const std::string& userId,
                                             const NotificationDraft& draft);

    /// The user's notifications, newest first. `status` "unread" means not yet read or dismissed;
    /// any other status matches exactly; nullopt matches all.
    [[nodiscard]] std::vector<NotificationRecord> list(const std::string& userId,
                                                       const std::optional<std::string>& status,
                                                       int limit);

    /// Sets the status ("read" or "dismissed") of the user's notification `id`, pushes the changed
    /// record to the user's streams and answers it. ApiError 404 when the user has no such one.
    NotificationRecord setStatus(const std::string& userId, const std::string& id,
                                 const std::string& status);

    /// The record's wire form: {id, kind, status, title, body?, data?, createdAt, updatedAt}.
    [[nodiscard]] static json::Value toJson(const NotificationRecord& record);
    /// The SSE event block for a record: "event: notification\ndata: {json}\n\n".
    [[nodiscard]] static std::string eventText(const NotificationRecord& record);

private:
    void publish(const std::string& userId, const NotificationRecord& record);

    NotificationStore& m_store;
    const Clock& m_clock;
    NotificationHub& m_hub;
};

}  // namespace kiv::server
