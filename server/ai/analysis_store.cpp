/*
 * Keeps one analysis per user and note in the ai_analyses table. Reads go through the database's
 * read call and changes through its transaction call, with the SQL run inside the callback. The
 * input hash is stored and handed back untouched; comparing it with the current input is left to
 * the caller.
 */
#include "server/ai/analysis_store.h"

namespace kiv::server::ai {

std::optional<StoredAnalysis> SqliteAnalysisStore::find(const std::string& userId,
                                                        const std::string& noteId) {
    return m_db.read([&](Database& db) -> std::optional<StoredAnalysis> {
        Statement& st = db.prepare(
            "SELECT input_hash, analysis_json FROM ai_analyses WHERE user_id = ? AND note_id = ?");
        st.bind(1, std::string_view(userId)).bind(2, std::string_view(noteId));
        if (!st.step()) return std::nullopt;
        return StoredAnalysis{st.text(0), st.text(1)};
    });
}

// One upsert covers both the first analysis and a later one. It relies on (user_id, note_id) being
// unique in the table, and it replaces the creation time too, so the row tells when the latest
// analysis was stored.
void SqliteAnalysisStore::put(const std::string& userId, const std::string& noteId,
                              const StoredAnalysis& analysis, std::int64_t nowMs) {
    m_db.transaction([&](Database& db) {
        db.prepare(
              "INSERT INTO ai_analyses (user_id, note_id, input_hash, analysis_json, "
              "created_at_ms) VALUES (?, ?, ?, ?, ?) ON CONFLICT (user_id, note_id) DO UPDATE SET "
              "input_hash = excluded.input_hash, analysis_json = excluded.analysis_json, "
              "created_at_ms = excluded.created_at_ms")
            .bind(1, std::string_view(userId))
            .bind(2, std::string_view(noteId))
            .bind(3, std::string_view(analysis.inputHash))
            .bind(4, std::string_view(analysis.json))
            .bind(5, nowMs)
            .run();
    });
}

void SqliteAnalysisStore::remove(const std::string& userId, const std::string& noteId) {
    m_db.transaction([&](Database& db) {
        db.prepare("DELETE FROM ai_analyses WHERE user_id = ? AND note_id = ?")
            .bind(1, std::string_view(userId))
            .bind(2, std::string_view(noteId))
            .run();
    });
}

}  // namespace kiv::server::ai
