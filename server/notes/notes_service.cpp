#include "server/notes/notes_service.h"

#include "server/auth/crypto.h"
#include "server/http/api_error.h"
#include "server/http/json_io.h"
#include "server/notes/note_content.h"
#include "server/notifications/writing_streak.h"

namespace kiv::server {

namespace {

constexpr const char* kRecordColumns = "id, title, content, version, updated_at_ms";

json::Value recordFrom(Statement& st) {
    json::Object o;
    o.set(u"id", json::Value(utf16(st.text(0))));
    o.set(u"title", json::Value(utf16(st.text(1))));
    o.set(u"content", json::Value(utf16(st.text(2))));
    o.set(u"version", json::Value(st.integer(3)));
    o.set(u"updatedAt", json::Value(utf16(isoTime(st.integer(4)))));
    return json::Value(std::move(o));
}

std::optional<json::Value> loadRecord(Database& db, const std::string& userId, const std::string& noteId) {
    Statement& st =
        db.prepare(std::string("SELECT ") + kRecordColumns + " FROM notes WHERE user_id = ? AND id = ?");
    st.bind(1, std::string_view(userId)).bind(2, std::string_view(noteId));
    if (!st.step()) return std::nullopt;
    return recordFrom(st);
}

std::string encodeCursor(std::int64_t updatedAt, const std::string& id) {
    return crypto::base64UrlEncode(std::to_string(updatedAt) + ":" + id);
}

bool decodeCursor(const std::string& cursor, std::int64_t& updatedAt, std::string& id) {
    std::string raw;
    if (cursor.size() > 512 || !crypto::base64UrlDecode(cursor, raw)) return false;
    const auto colon = raw.find(':');
    if (colon == std::string::npos || colon == 0 || colon > 19 || colon + 1 >= raw.size()) return false;
    std::int64_t value = 0;
    for (std::size_t i = 0; i < colon; ++i) {
        if (raw[i] < '0' || raw[i] > '9') return false;
        value = value * 10 + (raw[i] - '0');
    }
    updatedAt = value;
    id = raw.substr(colon + 1);
    return true;
}

}  // namespace

NotesService::NotesService(Database& db, Clock clock, NoteEvents& events, NotificationService& notifications)
    : m_db(db), m_clock(std::move(clock)), m_events(events), m_notifications(notifications) {}

json::Value NotesService::getNote(const std::string& userId, const std::string& noteId) {
    auto record = m_db.read([&](Database& db) { return loadRecord(db, userId, noteId); });
    if (!record) throw ApiError::notFound("Заметка не найдена");
    return std::move(*record);
}

std::string NotesService::getNoteText(const std::string& userId, const std::string& noteId) {
    auto text = m_db.read([&](Database& db) -> std::optional<std::string> {
        Statement& st =
            db.prepare(std::string("SELECT ") + kRecordColumns + " FROM notes WHERE user_id = ? AND id = ?");
        st.bind(1, std::string_view(userId)).bind(2, std::string_view(noteId));
        if (!st.step()) return std::nullopt;
        std::string out = "{\"id\":";
        appendJsonString(out, st.text(0));
        out += ",\"title\":";
        appendJsonString(out, st.text(1));
        out += ",\"content\":";
        appendJsonString(out, st.text(2));
        out += ",\"version\":" + std::to_string(st.integer(3)) + ",\"updatedAt\":\"" + isoTime(st.integer(4)) + "\"}";
        return out;
    });
    if (!text) throw ApiError::notFound("Заметка не найдена");
    return std::move(*text);
}

json::Value NotesService::putNote(const std::string& userId, const std::string& noteId, const std::u16string& title,
                                  const std::u16string& content, std::optional<std::int64_t> version) {
    // Deriving text, preview and counts parses the content; do it before taking the lock.
    const NoteDerived derived = deriveNoteContent(content);
    const std::string titleText = utf8(title);
    const std::string contentText = utf8(content);
    const std::string plainText = utf8(derived.plainText);
    const std::int64_t now = m_clock();

    NoteSavedEvent event;
    json::Value record = m_db.transaction([&](Database& db) {
        Statement& current = db.prepare("SELECT version, word_count FROM notes WHERE user_id = ? AND id = ?");
        current.bind(1, std::string_view(userId)).bind(2, std::string_view(noteId));
        const bool exists = current.step();
        const std::int64_t storedVersion = exists ? current.integer(0) : 0;
        const int previousWords = exists ? static_cast<int>(current.integer(1)) : 0;
        if (exists && (!version || *version != storedVersion)) {
            json::Value currentRecord = *loadRecord(db, userId, noteId);
            throw ApiError(409, "version_conflict",
                           "Заметка изменена в другом месте; текущая версия — " + std::to_string(storedVersion),
                           std::move(currentRecord));
        }
        const std::int64_t newVersion = storedVersion + 1;
        const std::string search = utf8(searchFold(title + u"\n" + derived.plainText));
        const auto entities = derived.entities ? std::optional<std::string>(json::stringify(*derived.entities))
                                               : std::nullopt;
        const auto mood = derived.mood ? std::optional<std::string>(json::stringify(*derived.mood)) : std::nullopt;
        db.prepare(
              "INSERT INTO notes (user_id, id, title, content, version, created_at_ms, updated_at_ms, word_count, "
              "plain_text, preview, search_text, entities_json, mood_json) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?) "
              "ON CONFLICT (user_id, id) DO UPDATE SET title = excluded.title, content = excluded.content, "
              "version = excluded.version, updated_at_ms = excluded.updated_at_ms, word_count = excluded.word_count, "
              "plain_text = excluded.plain_text, preview = excluded.preview, search_text = excluded.search_text, "
              "entities_json = excluded.entities_json, mood_json = excluded.mood_json")
            .bind(1, std::string_view(userId))
            .bind(2, std::string_view(noteId))
            .bind(3, std::string_view(titleText))
            .bind(4, std::string_view(contentText))
            .bind(5, newVersion)
            .bind(6, now)
            .bind(7, now)
            .bind(8, derived.wordCount)
            .bind(9, std::string_view(plainText))
            .bind(10, utf8(derived.preview))
            .bind(11, std::string_view(search))
            .bind(12, entities)
            .bind(13, mood)
            .run();
        db.prepare(
              "INSERT INTO note_saves (user_id, note_id, event, saved_at_ms, word_count, word_delta, version) "
              "VALUES (?, ?, 'save', ?, ?, ?, ?)")
            .bind(1, std::string_view(userId))
            .bind(2, std::string_view(noteId))
            .bind(3, now)
            .bind(4, derived.wordCount)
            .bind(5, derived.wordCount - previousWords)
            .bind(6, newVersion)
            .run();
        event = NoteSavedEvent{userId, noteId, titleText, plainText, contentText, newVersion, now,
                               derived.wordCount, previousWords, !exists};
        return *loadRecord(db, userId, noteId);
    });

    m_events.emitSaved(event);
    if (auto milestone = streakMilestone(currentStreakDays(m_db, userId, now), now)) {
        m_notifications.create(userId, *milestone);
    }
    return record;
}

void NotesService::deleteNote(const std::string& userId, const std::string& noteId) {
    const std::int64_t now = m_clock();
    m_db.transaction([&](Database& db) {
        Statement& current = db.prepare("SELECT version, word_count FROM notes WHERE user_id = ? AND id = ?");
        current.bind(1, std::string_view(userId)).bind(2, std::string_view(noteId));
        if (!current.step()) throw ApiError::notFound("Заметка не найдена");
        const std::int64_t version = current.integer(0);
        const std::int64_t words = current.integer(1);
        db.prepare("DELETE FROM notes WHERE user_id = ? AND id = ?")
            .bind(1, std::string_view(userId))
            .bind(2, std::string_view(noteId))
            .run();
        db.prepare(
              "INSERT INTO note_saves (user_id, note_id, event, saved_at_ms, word_count, word_delta, version) "
              "VALUES (?, ?, 'delete', ?, 0, ?, ?)")
            .bind(1, std::string_view(userId))
            .bind(2, std::string_view(noteId))
            .bind(3, now)
            .bind(4, -words)
            .bind(5, version)
            .run();
    });
    m_events.emitDeleted(NoteDeletedEvent{userId, noteId, now});
}

json::Value NotesService::listNotes(const std::string& userId, int limit, const std::string& cursor,
                                    const std::u16string& search) {
    std::int64_t afterUpdated = 0;
    std::string afterId;
    if (!cursor.empty() && !decodeCursor(cursor, afterUpdated, afterId)) {
        throw ApiError::invalidField("cursor", "Параметр «cursor» не является курсором этого сервера");
    }
    const std::string needle = utf8(searchFold(collapseWhitespace(search)));

    return m_db.read([&](Database& db) {
        std::string sql =
            "SELECT id, title, updated_at_ms, version, entities_json, mood_json, preview FROM notes WHERE user_id = ?";
        if (!cursor.empty()) sql += " AND (updated_at_ms < ? OR (updated_at_ms = ? AND id < ?))";
        if (!needle.empty()) sql += " AND instr(search_text, ?) > 0";
        sql += " ORDER BY updated_at_ms DESC, id DESC LIMIT ?";
        Statement& st = db.prepare(sql);
        int i = 1;
        st.bind(i++, std::string_view(userId));
        if (!cursor.empty()) {
            st.bind(i, afterUpdated).bind(i + 1, afterUpdated).bind(i + 2, std::string_view(afterId));
            i += 3;
        }
        if (!needle.empty()) st.bind(i++, std::string_view(needle));
        st.bind(i, limit + 1);

        json::Array notes;
        std::int64_t lastUpdated = 0;
        std::string lastId;
        bool hasMore = false;
        while (st.step()) {
            if (static_cast<int>(notes.size()) == limit) {
                hasMore = true;
                break;
            }
            json::Object summary;
            lastId = st.text(0);
            lastUpdated = st.integer(2);
            summary.set(u"id", json::Value(utf16(lastId)));
            summary.set(u"title", json::Value(utf16(st.text(1))));
            summary.set(u"updatedAt", json::Value(utf16(isoTime(lastUpdated))));
            summary.set(u"version", json::Value(st.integer(3)));
            for (auto [column, name] : {std::pair{4, u"entities"}, std::pair{5, u"mood"}}) {
                if (auto text = st.optText(column)) {
                    try {
                        summary.set(name, json::parse(*text));
                    } catch (const json::ParseError&) {
                    }
                }
            }
            const std::string preview = st.text(6);
            if (!preview.empty()) summary.set(u"preview", json::Value(utf16(preview)));
            notes.push_back(json::Value(std::move(summary)));
        }
        json::Object page;
        page.set(u"notes", json::Value(std::move(notes)));
        page.set(u"hasMore", json::Value(hasMore));
        page.set(u"nextCursor", hasMore ? json::Value(utf16(encodeCursor(lastUpdated, lastId))) : json::Value(nullptr));
        return json::Value(std::move(page));
    });
}

std::vector<StoredNote> NotesService::allNotes(const std::string& userId) {
    return m_db.read([&](Database& db) {
        Statement& st = db.prepare(
            "SELECT id, title, content, plain_text, version, created_at_ms, updated_at_ms, word_count FROM notes "
            "WHERE user_id = ? ORDER BY updated_at_ms DESC, id DESC");
        st.bind(1, std::string_view(userId));
        std::vector<StoredNote> out;
        while (st.step()) {
            out.push_back(StoredNote{st.text(0), st.text(1), st.text(2), st.text(3), st.integer(4), st.integer(5),
                                     st.integer(6), static_cast<int>(st.integer(7))});
        }
        return out;
    });
}

std::vector<std::string> NotesService::usersWithNotes() {
    return m_db.read([&](Database& db) {
        Statement& st = db.prepare("SELECT DISTINCT user_id FROM notes");
        std::vector<std::string> out;
        while (st.step()) out.push_back(st.text(0));
        return out;
    });
}

}  // namespace kiv::server
