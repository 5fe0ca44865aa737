/*
 * Reads and writes the notifications table through Database. The queries share one SELECT head and
 * one row reader, and each is limited to a single user. insert and setStatus write and then read
 * the row back inside one transaction, so they answer the row as stored, while find and list go
 * through the database's read path. A write that touched no row is answered as nullopt.
 */
#include "server/notifications/notification_store.h"

namespace kiv::server {

namespace {

// The column order is a contract with recordOf, which reads by position 0 to 7; change both
// together. The text ends inside the WHERE clause, so callers append " AND ..." and bind the user
// id as parameter 1.
constexpr const char* kSelect =
    "SELECT id, kind, status, title, body, data_json, created_at_ms, updated_at_ms FROM "
    "notifications WHERE user_id = ?";

NotificationRecord recordOf(Statement& st) {
    // Only `body` and `data_json` may be NULL, hence optText for positions 4 and 5.
    return {st.text(0),    st.text(1),    st.text(2),    st.text(3),
            st.optText(4), st.optText(5), st.integer(6), st.integer(7)};
}

std::optional<NotificationRecord> findRecord(Database& db, const std::string& userId,
                                             const std::string& id) {
    Statement& st = db.prepare(std::string(kSelect) + " AND id = ?");
    st.bind(1, std::string_view(userId)).bind(2, std::string_view(id));
    if (!st.step()) return std::nullopt;
    return recordOf(st);
}

}  // namespace

std::optional<NotificationRecord> SqliteNotificationStore::insert(
    const std::string& userId, const NewNotification& notification, std::int64_t nowMs) {
    // The conflict clause needs a unique index on (user_id, dedupe_key) limited to non-null keys.
    // A second insert with key "k" for the same user changes no row, while rows without a key
    // never conflict with each other. A clash on `id` is not covered by the clause and fails as a
    // database error.
    return m_db.transaction([&](Database& db) -> std::optional<NotificationRecord> {
        // A key used before (also at the same moment through another server) inserts nothing.
        db.prepare(
              "INSERT INTO notifications (id, user_id, kind, status, title, body, data_json, "
              "dedupe_key, created_at_ms, updated_at_ms) VALUES (?, ?, ?, 'delivered', ?, ?, ?, "
              "?, ?, ?) ON CONFLICT (user_id, dedupe_key) WHERE dedupe_key IS NOT NULL DO "
              "NOTHING")
            .bind(1, std::string_view(notification.id))
            .bind(2, std::string_view(userId))
            .bind(3, std::string_view(notification.kind))
            .bind(4, std::string_view(notification.title))
            .bind(5, notification.body)
            .bind(6, notification.dataJson)
            .bind(7, notification.dedupeKey)
            .bind(8, nowMs)
            .bind(9, nowMs)
            .run();
        // Zero changes means the key was taken. The earlier notification is not answered, so the
        // caller can tell a repeat from a new one.
        if (db.changes() == 0) return std::nullopt;
        return findRecord(db, userId, notification.id);
    });
}

std::optional<NotificationRecord> SqliteNotificationStore::find(const std::string& userId,
                                                                const std::string& id) {
    return m_db.read([&](Database& db) { return findRecord(db, userId, id); });
}

std::vector<NotificationRecord> SqliteNotificationStore::list(
    const std::string& userId, const std::vector<std::string>& statuses, int limit) {
    return m_db.read([&](Database& db) {
        std::string sql = kSelect;
        // Two statuses give "IN (?, ?)". Without any, the clause is left out, since an empty IN
        // list is not portable SQL.
        if (!statuses.empty()) {
            sql += " AND status IN (?";
            for (std::size_t i = 1; i < statuses.size(); ++i) sql += ", ?";
            sql += ")";
        }
        // The id settles ties within one millisecond, so the rows that LIMIT cuts off are the same
        // on each call.
        sql += " ORDER BY created_at_ms DESC, id DESC LIMIT ?";
        Statement& st = db.prepare(sql);
        // Parameters follow their order in the text: with two statuses the user id is 1, the
        // statuses are 2 and 3, and the limit is 4.
        int index = 1;
        st.bind(index++, std::string_view(userId));
        for (const std::string& status : statuses) st.bind(index++, std::string_view(status));
        st.bind(index, limit);
        std::vector<NotificationRecord> out;
        while (st.step()) out.push_back(recordOf(st));
        return out;
    });
}

std::optional<NotificationRecord> SqliteNotificationStore::setStatus(const std::string& userId,
                                                                     const std::string& id,
                                                                     const std::string& status,
                                                                     std::int64_t nowMs) {
    // `created_at_ms` stays as it was, so a status change does not move the notification in the
    // list.
    return m_db.transaction([&](Database& db) -> std::optional<NotificationRecord> {
        db.prepare(
              "UPDATE notifications SET status = ?, updated_at_ms = ? WHERE user_id = ? AND id = ?")
            .bind(1, std::string_view(status))
            .bind(2, nowMs)
            .bind(3, std::string_view(userId))
            .bind(4, std::string_view(id))
            .run();
        // The UPDATE does not compare the old status, so setting the same one again still counts
        // as a change; zero means that the user has no such id.
        if (db.changes() == 0) return std::nullopt;
        return findRecord(db, userId, id);
    });
}

}  // namespace kiv::server
