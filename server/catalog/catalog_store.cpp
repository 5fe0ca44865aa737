/*
 * Reads and writes the catalogue's rows through the shared database object. Lists are held as one
 * JSON text per user and kind and replaced whole, while mood activities are separate rows added
 * one by one. Reads go through `read` and writes through `transaction`, and each query is bound to
 * the user id, so one user's call does not reach another's rows.
 */
#include "server/catalog/catalog_store.h"

namespace kiv::server {

std::optional<std::string> SqliteCatalogStore::list(const std::string& userId,
                                                    const std::string& kind) {
    return m_db.read([&](Database& db) -> std::optional<std::string> {
        Statement& st = db.prepare("SELECT json FROM user_lists WHERE user_id = ? AND kind = ?");
        // Bound parameters count from 1, result columns from 0.
        st.bind(1, std::string_view(userId)).bind(2, std::string_view(kind));
        // No row means the list was never written, which callers tell apart from a stored empty
        // array.
        if (!st.step()) return std::nullopt;
        return st.text(0);
    });
}

void SqliteCatalogStore::putList(const std::string& userId, const std::string& kind,
                                 const std::string& jsonText, std::int64_t nowMs) {
    m_db.transaction([&](Database& db) {
        // One statement covers both the first write and later ones. The conflict clause relies on
        // a unique key over (user_id, kind).
        db.prepare(
              "INSERT INTO user_lists (user_id, kind, json, updated_at_ms) VALUES (?, ?, ?, ?) "
              "ON CONFLICT (user_id, kind) DO UPDATE SET json = excluded.json, updated_at_ms = "
              "excluded.updated_at_ms")
            .bind(1, std::string_view(userId))
            .bind(2, std::string_view(kind))
            .bind(3, std::string_view(jsonText))
            .bind(4, nowMs)
            .run();
    });
}

std::vector<StoredActivity> SqliteCatalogStore::activities(const std::string& userId) {
    return m_db.read([&](Database& db) {
        Statement& st = db.prepare(
            "SELECT kind, label, label_key, source FROM mood_activities WHERE user_id = ?");
        st.bind(1, std::string_view(userId));
        std::vector<StoredActivity> out;
        while (st.step()) out.push_back({st.text(0), st.text(1), st.text(2), st.text(3)});
        return out;
    });
}

StoredActivity SqliteCatalogStore::addActivity(const std::string& userId,
                                               const StoredActivity& activity, std::int64_t nowMs,
                                               bool& created) {
    // Insert and read-back share one transaction, so the answer and `created` describe the same
    // row.
    return m_db.transaction([&](Database& db) {
        db.prepare(
              "INSERT INTO mood_activities (user_id, kind, label, label_key, source, "
              "created_at_ms) VALUES (?, ?, ?, ?, ?, ?) ON CONFLICT DO NOTHING")
            .bind(1, std::string_view(userId))
            .bind(2, std::string_view(activity.kind))
            .bind(3, std::string_view(activity.label))
            .bind(4, std::string_view(activity.labelKey))
            .bind(5, std::string_view(activity.source))
            .bind(6, nowMs)
            .run();
        // Must be read before another statement changes rows. An insert skipped by DO NOTHING
        // changes none, which leaves `created` false.
        created = db.changes() > 0;
        // Looks the row up by its key, not its label, so a repeat added in another spelling gets
        // back the label and source first stored.
        Statement& st = db.prepare(
            "SELECT label, source FROM mood_activities WHERE user_id = ? AND kind = ? AND "
            "label_key = ?");
        st.bind(1, std::string_view(userId))
            .bind(2, std::string_view(activity.kind))
            .bind(3, std::string_view(activity.labelKey));
        st.step();
        return StoredActivity{activity.kind, st.text(0), activity.labelKey, st.text(1)};
    });
}

}  // namespace kiv::server
