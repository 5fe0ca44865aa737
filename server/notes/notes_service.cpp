#include "server/notes/notes_service.h"

#include <charconv>

#include "server/auth/crypto.h"
#include "server/http/api_error.h"
#include "server/http/json_io.h"
#include "server/notes/note_content.h"
#include "server/notes/note_json.h"
#include "server/notifications/writing_streak.h"

namespace kiv::server {

namespace {

std::string encodeCursor(const NoteCursor& cursor) {
    return crypto::base64UrlEncode(std::to_string(cursor.updatedAtMs) + ":" + cursor.id);
}

// A cursor is the client's text: its time must be a whole number that fits (not one wrapped past
// the largest), and its id one a note could have (printable UTF-8, as the paths' ids), else the
// store would compare against another value than sent or PostgreSQL would refuse the bytes.
std::optional<NoteCursor> decodeCursor(const std::string& cursor) {
    std::string raw;
    if (cursor.size() > 512 || !crypto::base64UrlDecode(cursor, raw)) return std::nullopt;
    const auto colon = raw.find(':');
    if (colon == std::string::npos || colon == 0 || colon + 1 >= raw.size()) return std::nullopt;
    std::int64_t value = 0;
    const char* end = raw.data() + colon;
    if (raw[0] < '0' || raw[0] > '9') return std::nullopt;  // no sign
    const auto [at, ec] = std::from_chars(raw.data(), end, value);
    if (ec != std::errc() || at != end) return std::nullopt;
    std::string id = raw.substr(colon + 1);
    if (invalidUtf8At(id)) return std::nullopt;
    for (const unsigned char c : id)
        if (c <= 0x20 || c == 0x7F) return std::nullopt;
    return NoteCursor{value, std::move(id)};
}

}  // namespace

NotesService::NotesService(NoteStore& store, const Clock& clock, NoteEvents& events,
                           NotificationService& notifications,
                           std::function<void(const std::string&)> log)
    : m_store(store),
      m_clock(clock),
      m_events(events),
      m_notifications(notifications),
      m_log(std::move(log)) {}

void NotesService::afterCommit(const char* what, const std::string& noteId,
                               const std::function<void()>& work) const {
    std::string reason;
    try {
        work();
        return;
    } catch (const std::exception& e) {
        // The reason names the failing part (a database error, ...), never the note's text.
        reason = std::string(" (") + e.what() + ")";
    } catch (...) {
    }
    if (m_log) {
        m_log(std::string("notes: ") + what + " of note " + noteId +
              " was committed, but the work after it failed" + reason);
    }
}

NoteRecord NotesService::getNote(const std::string& userId, const std::string& noteId) {
    auto record = m_store.find(userId, noteId);
    if (!record) throw ApiError::notFound("Заметка не найдена");
    return std::move(*record);
}

NoteRecord NotesService::putNote(const std::string& userId, const std::string& noteId,
                                 const std::u16string& title, const std::u16string& content,
                                 std::optional<std::int64_t> version) {
    // Deriving text, preview and counts parses the content; do it before taking the lock.
    const NoteDerived derived = deriveNoteContent(content);
    // The content is stored as sent, but what is derived from it (a JSON document's texts, its
    // entities and mood) would carry a U+0000 escaped inside it into columns of its own.
    if (derived.plainText.find(u'\0') != std::u16string::npos ||
        (derived.entities && holdsNul(*derived.entities)) ||
        (derived.mood && holdsNul(*derived.mood))) {
        throw ApiError::invalidField("content",
                                     "Поле «content» содержит недопустимый символ U+0000");
    }
    NoteWrite write;
    write.title = utf8(title);
    write.content = utf8(content);
    write.plainText = utf8(derived.plainText);
    write.preview = utf8(derived.preview);
    write.searchText = utf8(searchFold(title + u"\n" + derived.plainText));
    if (derived.entities) write.entitiesJson = json::stringify(*derived.entities);
    if (derived.mood) write.moodJson = json::stringify(*derived.mood);
    write.wordCount = derived.wordCount;
    const std::int64_t now = m_clock.nowMs();

    NoteSaveResult saved = m_store.save(userId, noteId, write, version, now);
    if (saved.conflict) {
        throw ApiError(409, "version_conflict",
                       "Заметка изменена в другом месте; текущая версия — " +
                           std::to_string(saved.record.version),
                       noteRecordToJson(saved.record));
    }
    afterCommit("the save", noteId, [&] {
        m_events.emitSaved(NoteSavedEvent{
            userId, noteId, write.title, write.plainText, write.content, saved.record.version, now,
            derived.wordCount, saved.previousWordCount, saved.created});
    });
    afterCommit("the save", noteId, [&] {
        if (auto milestone = streakMilestone(currentStreakDays(m_store, userId, now), now)) {
            m_notifications.create(userId, *milestone);
        }
    });
    return std::move(saved.record);
}

void NotesService::deleteNote(const std::string& userId, const std::string& noteId) {
    const std::int64_t now = m_clock.nowMs();
    if (!m_store.remove(userId, noteId, now)) throw ApiError::notFound("Заметка не найдена");
    afterCommit("the deletion", noteId, [&] {
        m_events.emitDeleted(NoteDeletedEvent{userId, noteId, now});
    });
}

NotesPage NotesService::listNotes(const std::string& userId, int limit, const std::string& cursor,
                                  const std::u16string& search) {
    std::optional<NoteCursor> after;
    if (!cursor.empty()) {
        after = decodeCursor(cursor);
        if (!after) {
            throw ApiError::invalidField("cursor",
                                         "Параметр «cursor» не является курсором этого сервера");
        }
    }
    const std::string needle = utf8(searchFold(collapseWhitespace(search)));
    NotesPage page;
    page.notes = m_store.list(userId, limit, after, needle, page.hasMore);
    if (page.hasMore) {
        const NoteSummary& last = page.notes.back();
        page.nextCursor = encodeCursor({last.updatedAtMs, last.id});
    }
    return page;
}

}  // namespace kiv::server
