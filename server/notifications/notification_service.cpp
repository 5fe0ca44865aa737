/*
 * Turns drafts into stored notifications and tells the user's open streams about each change.
 * create and setStatus keep one order: the store writes first, then the record it answered is
 * published, so streams hear only of what was stored. When the store answers nullopt, nothing is
 * published. Events and HTTP answers share the JSON form built by toJson.
 */
#include "server/notifications/notification_service.h"

#include "server/auth/crypto.h"
#include "server/http/api_error.h"
#include "server/http/json_io.h"

namespace kiv::server {

json::Value NotificationService::toJson(const NotificationRecord& record) {
    json::Object o;
    o.set(u"id", json::Value(utf16(record.id)));
    o.set(u"kind", json::Value(utf16(record.kind)));
    o.set(u"status", json::Value(utf16(record.status)));
    o.set(u"title", json::Value(utf16(record.title)));
    // Absent `body` and `data` are left out of the object, not sent as null.
    if (record.body) o.set(u"body", json::Value(utf16(*record.body)));
    if (record.dataJson) {
        // The stored text is parsed so that `data` goes out as nested JSON, not as a string. Text
        // that does not parse costs only this member; the rest of the record is still sent.
        try {
            o.set(u"data", json::parse(*record.dataJson));
        } catch (const json::ParseError&) {
        }
    }
    o.set(u"createdAt", json::Value(utf16(isoTime(record.createdAtMs))));
    o.set(u"updatedAt", json::Value(utf16(isoTime(record.updatedAtMs))));
    return json::Value(std::move(o));
}

NotificationService::NotificationService(NotificationStore& store, const Clock& clock,
                                         NotificationHub& hub)
    : m_store(store), m_clock(clock), m_hub(hub) {}

// The empty line at the end closes the SSE event; without it the reader would keep waiting for
// more fields.
std::string NotificationService::eventText(const NotificationRecord& record) {
    // JSON.stringify never emits a raw line feed, so the record is always one data line.
    return "event: notification\ndata: " + json::stringify(toJson(record)) + "\n\n";
}

void NotificationService::publish(const std::string& userId, const NotificationRecord& record) {
    m_hub.publish(userId, eventText(record));
}

std::optional<NotificationRecord> NotificationService::create(const std::string& userId,
                                                              const NotificationDraft& draft) {
    NewNotification notification;
    // Eight random bytes make 16 hex digits, so with the 13-character prefix an id has 29
    // characters.
    notification.id = "notification-" + crypto::toHex(crypto::randomBytes(8));
    notification.kind = draft.kind;
    notification.title = draft.title;
    notification.body = draft.body;
    // Null data leaves `dataJson` unset, which later makes toJson omit `data`.
    if (!draft.data.isNull()) notification.dataJson = json::stringify(draft.data);
    notification.dedupeKey = draft.dedupeKey;
    auto record = m_store.insert(userId, notification, m_clock.nowMs());
    if (record) publish(userId, *record);
    return record;
}

std::vector<NotificationRecord> NotificationService::list(const std::string& userId,
                                                          const std::optional<std::string>& status,
                                                          int limit) {
    // An empty list means no filter to the store. "unread" must widen to two statuses because new
    // rows are stored as "delivered"; matching "unread" alone would miss them.
    std::vector<std::string> statuses;
    if (status) {
        // Not yet read or dismissed.
        statuses = *status == "unread" ? std::vector<std::string>{"delivered", "unread"}
                                       : std::vector<std::string>{*status};
    }
    return m_store.list(userId, statuses, limit);
}

NotificationRecord NotificationService::setStatus(const std::string& userId, const std::string& id,
                                                  const std::string& status) {
    // The store matches user and id together, so another user's notification gives the same 404 as
    // a missing one. Repeating a status is not an error: it renews the update time and publishes
    // again.
    auto record = m_store.setStatus(userId, id, status, m_clock.nowMs());
    if (!record) throw ApiError::notFound("Уведомление не найдено");
    publish(userId, *record);
    return std::move(*record);
}

}  // namespace kiv::server
