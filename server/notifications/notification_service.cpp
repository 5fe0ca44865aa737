#include "server/notifications/notification_service.h"

#include "server/auth/crypto.h"
#include "server/http/api_error.h"
#include "server/http/json_io.h"

namespace kiv::server {

namespace {

constexpr const char* kColumns = "id, kind, status, title, body, data_json, created_at_ms, updated_at_ms";

json::Value rowToJson(Statement& st) {
    json::Object o;
    o.set(u"id", json::Value(utf16(st.text(0))));
    o.set(u"kind", json::Value(utf16(st.text(1))));
    o.set(u"status", json::Value(utf16(st.text(2))));
    o.set(u"title", json::Value(utf16(st.text(3))));
    if (auto body = st.optText(4)) o.set(u"body", json::Value(utf16(*body)));
    if (auto data = st.optText(5)) {
        try {
            o.set(u"data", json::parse(*data));
        } catch (const json::ParseError&) {
        }
    }
    o.set(u"createdAt", json::Value(utf16(isoTime(st.integer(6)))));
    o.set(u"updatedAt", json::Value(utf16(isoTime(st.integer(7)))));
    return json::Value(std::move(o));
}

}  // namespace

NotificationService::NotificationService(Database& db, Clock clock, NotificationHub& hub)
    : m_db(db), m_clock(std::move(clock)), m_hub(hub) {}

std::string NotificationService::eventText(const json::Value& record) {
    // JSON.stringify never emits a raw line feed, so the record is always one data line.
    return "event: notification\ndata: " + json::stringify(record) + "\n\n";
}

void NotificationService::publish(const std::string& userId, const json::Value& record) {
    m_hub.publish(userId, eventText(record));
}

std::optional<json::Value> NotificationService::create(const std::string& userId, const NotificationDraft& draft) {
    const std::int64_t now = m_clock();
    const std::string id = "notification-" + crypto::toHex(crypto::randomBytes(8));
    auto record = m_db.transaction([&](Database& db) -> std::optional<json::Value> {
        if (draft.dedupeKey) {
            Statement& seen = db.prepare("SELECT 1 FROM notifications WHERE user_id = ? AND dedupe_key = ?");
            seen.bind(1, std::string_view(userId)).bind(2, std::string_view(*draft.dedupeKey));
            if (seen.step()) return std::nullopt;
        }
        db.prepare(
              "INSERT INTO notifications (id, user_id, kind, status, title, body, data_json, dedupe_key, "
              "created_at_ms, updated_at_ms) VALUES (?, ?, ?, 'delivered', ?, ?, ?, ?, ?, ?)")
            .bind(1, std::string_view(id))
            .bind(2, std::string_view(userId))
            .bind(3, std::string_view(draft.kind))
            .bind(4, std::string_view(draft.title))
            .bind(5, draft.body)
            .bind(6, draft.data.isNull() ? std::optional<std::string>() : json::stringify(draft.data))
            .bind(7, draft.dedupeKey)
            .bind(8, now)
            .bind(9, now)
            .run();
        Statement& st = db.prepare(std::string("SELECT ") + kColumns + " FROM notifications WHERE id = ?");
        st.bind(1, std::string_view(id));
        st.step();
        return rowToJson(st);
    });
    if (record) publish(userId, *record);
    return record;
}

json::Array NotificationService::list(const std::string& userId, const std::optional<std::string>& status, int limit) {
    return m_db.read([&](Database& db) {
        std::string sql = std::string("SELECT ") + kColumns + " FROM notifications WHERE user_id = ?";
        if (status) {
            sql += *status == "unread" ? " AND status IN ('delivered', 'unread')" : " AND status = ?";
        }
        sql += " ORDER BY created_at_ms DESC, id DESC LIMIT ?";
        Statement& st = db.prepare(sql);
        int index = 1;
        st.bind(index++, std::string_view(userId));
        if (status && *status != "unread") st.bind(index++, std::string_view(*status));
        st.bind(index, limit);
        json::Array out;
        while (st.step()) out.push_back(rowToJson(st));
        return out;
    });
}

json::Value NotificationService::setStatus(const std::string& userId, const std::string& id, const std::string& status) {
    const std::int64_t now = m_clock();
    json::Value record = m_db.transaction([&](Database& db) {
        db.prepare("UPDATE notifications SET status = ?, updated_at_ms = ? WHERE user_id = ? AND id = ?")
            .bind(1, std::string_view(status))
            .bind(2, now)
            .bind(3, std::string_view(userId))
            .bind(4, std::string_view(id))
            .run();
        if (db.changes() == 0) throw ApiError::notFound("Уведомление не найдено");
        Statement& st = db.prepare(std::string("SELECT ") + kColumns + " FROM notifications WHERE user_id = ? AND id = ?");
        st.bind(1, std::string_view(userId)).bind(2, std::string_view(id));
        st.step();
        return rowToJson(st);
    });
    publish(userId, record);
    return record;
}

}  // namespace kiv::server
