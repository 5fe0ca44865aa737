/*
 * Reads and writes notes through lambdas handed to the database object: plain queries run inside
 * read, while save and remove run inside transaction so that a note and its history row change
 * together. Rows are read by column position, so each SELECT list and the code that reads it must
 * change together. The history outlives the note: remove leaves its rows in note_saves, and save
 * later takes the version from there when the same id is created again.
 */
#include "server/notes/note_store.h"

namespace kiv::server {

namespace {

// The column order is the field order of NoteRecord, which findRecord fills by position.
constexpr const char* kRecordSql =
    "SELECT id, title, content, version, updated_at_ms FROM notes WHERE user_id = ? AND id = ?";
// Ends in its WHERE clause on purpose: text() appends a further condition to it, so an ORDER BY or
// LIMIT added here would break that query.
constexpr const char* kTextSql =
    "SELECT id, title, plain_text, preview, mood_json FROM notes WHERE user_id = ?";
// The NOT NULL condition is what lets readMoods read the column as plain text, where textOf has to
// use optText for the same column.
constexpr const char* kMoodSql =
    "SELECT id, mood_json, updated_at_ms FROM notes WHERE user_id = ? AND mood_json IS NOT NULL";

// Takes the open Database instead of starting its own read, so save can call it inside its
// transaction and get the row as that transaction sees it, its own write included.
std::optional<NoteRecord> findRecord(Database& db, const std::string& userId,
                                     const std::string& noteId) {
    Statement& st = db.prepare(kRecordSql);
    st.bind(1, std::string_view(userId)).bind(2, std::string_view(noteId));
    if (!st.step()) return std::nullopt;
    return NoteRecord{st.text(0), st.text(1), st.text(2), st.integer(3), st.integer(4)};
}

NoteText textOf(Statement& st) {
    return {st.text(0), st.text(1), st.text(2), st.text(3), st.optText(4)};
}

// Shared by moods() and activity(); the latter calls it within a read that is already open, so
// both of its queries see the same snapshot.
std::vector<NoteMood> readMoods(Database& db, const std::string& userId) {
    Statement& st = db.prepare(kMoodSql);
    st.bind(1, std::string_view(userId));
    std::vector<NoteMood> out;
    while (st.step()) out.push_back({st.text(0), st.text(1), st.integer(2)});
    return out;
}

// Must run inside the caller's transaction: committed apart from the note's row, the history could
// miss a write or record one that was rolled back. `delta` is the change against the note's
// previous word count, not a total.
void appendHistory(Database& db, const std::string& userId, const std::string& noteId,
                   const char* event, std::int64_t nowMs, std::int64_t words, std::int64_t delta,
                   std::int64_t version) {
    db.prepare(
          "INSERT INTO note_saves (user_id, note_id, event, saved_at_ms, word_count, word_delta, "
          "version) VALUES (?, ?, ?, ?, ?, ?, ?)")
        .bind(1, std::string_view(userId))
        .bind(2, std::string_view(noteId))
        .bind(3, std::string_view(event))
        .bind(4, nowMs)
        .bind(5, words)
        .bind(6, delta)
        .bind(7, version)
        .run();
}

}  // namespace

std::optional<NoteRecord> SqliteNoteStore::find(const std::string& userId,
                                                const std::string& noteId) {
    return m_db.read([&](Database& db) { return findRecord(db, userId, noteId); });
}

NoteSaveResult SqliteNoteStore::save(const std::string& userId, const std::string& noteId,
                                     const NoteWrite& write,
                                     std::optional<std::int64_t> expectedVersion,
                                     std::int64_t nowMs) {
    return m_db.transaction([&](Database& db) {
        NoteSaveResult result;
        // The row lock holds a write of the same note through another server until this one
        // commits; that write then reads the new version and answers a conflict.
        Statement& current =
            db.prepare(std::string("SELECT version, word_count FROM notes WHERE user_id = ? AND "
                                   "id = ?") +
                       db.forUpdate());
        current.bind(1, std::string_view(userId)).bind(2, std::string_view(noteId));
        const bool exists = current.step();
        // Zero stands for "no row yet" here, and the history lookup below may raise it for an id
        // that was used before.
        std::int64_t storedVersion = exists ? current.integer(0) : 0;
        result.previousWordCount = exists ? static_cast<int>(current.integer(1)) : 0;
        result.created = !exists;
        // An existing note sent without a version is a conflict too, so nobody overwrites a note
        // they have not read. For an absent note `expectedVersion` is not looked at: a writer who
        // sends 5 for an id with no row creates the note.
        if (exists && (!expectedVersion || *expectedVersion != storedVersion)) {
            result.conflict = true;
            result.record = *findRecord(db, userId, noteId);
            return result;
        }
        // Example: a note saved three times and then deleted has history rows with versions 1, 2,
        // 3 and 3, so the maximum is 3 and the new note starts at 4. An id without history yields
        // 0 and starts at 1.
        if (!exists) {
            // An id deleted before continues above its last version, so a writer still holding
            // an old version meets a conflict instead of a version it believes it knows.
            Statement& last = db.prepare(
                "SELECT COALESCE(MAX(version), 0) FROM note_saves WHERE user_id = ? AND "
                "note_id = ?");
            last.bind(1, std::string_view(userId)).bind(2, std::string_view(noteId));
            if (last.step()) storedVersion = last.integer(0);
        }
        // In the statement below, the update branch accepts only the version read above: with 4
        // stored, 5 is written where the row still has 4. created_at_ms is missing from its SET
        // list, so the `nowMs` bound for it counts only on creation and an update keeps the
        // original time.
        const std::int64_t newVersion = storedVersion + 1;
        // A creation never replaces a row: one that appeared meanwhile was created through
        // another server, whatever version it has.
        db.prepare(std::string("INSERT INTO notes (user_id, id, title, content, version, "
                               "created_at_ms, updated_at_ms, word_count, plain_text, preview, "
                               "search_text, entities_json, mood_json) VALUES (?, ?, ?, ?, ?, ?, "
                               "?, ?, ?, ?, ?, ?, ?) ON CONFLICT (user_id, id) ") +
                   (exists ? "DO UPDATE SET title = excluded.title, content = excluded.content, "
                             "version = excluded.version, updated_at_ms = "
                             "excluded.updated_at_ms, word_count = excluded.word_count, "
                             "plain_text = excluded.plain_text, preview = excluded.preview, "
                             "search_text = excluded.search_text, entities_json = "
                             "excluded.entities_json, mood_json = excluded.mood_json WHERE "
                             "notes.version = excluded.version - 1"
                           : "DO NOTHING"))
            .bind(1, std::string_view(userId))
            .bind(2, std::string_view(noteId))
            .bind(3, std::string_view(write.title))
            .bind(4, std::string_view(write.content))
            .bind(5, newVersion)
            .bind(6, nowMs)
            .bind(7, nowMs)
            .bind(8, static_cast<std::int64_t>(write.wordCount))
            .bind(9, std::string_view(write.plainText))
            .bind(10, std::string_view(write.preview))
            .bind(11, std::string_view(write.searchText))
            .bind(12, write.entitiesJson)
            .bind(13, write.moodJson)
            .run();
        // Read before appendHistory runs, because that insert would replace the count with its
        // own.
        if (db.changes() == 0) {
            // Created at the same moment through another server (no row to lock before): the
            // upsert refused to overwrite it.
            result.conflict = true;
            // Was set from the first lookup, which found no row; the row now belongs to the other
            // writer, so this call created nothing.
            result.created = false;
            result.record = *findRecord(db, userId, noteId);
            return result;
        }
        // A note going from 100 to 120 words records +20. A creation has a previous count of 0, so
        // its whole word count is the delta.
        appendHistory(db, userId, noteId, "save", nowMs, write.wordCount,
                      write.wordCount - result.previousWordCount, newVersion);
        // Read back from the table, so the caller gets what is stored, not a copy of what was
        // sent.
        result.record = *findRecord(db, userId, noteId);
        return result;
    });
}

bool SqliteNoteStore::remove(const std::string& userId, const std::string& noteId,
                             std::int64_t nowMs) {
    return m_db.transaction([&](Database& db) {
        // The version and word count must be read before the DELETE, since the history row needs
        // both. The row lock keeps a save through another server from changing them in between.
        Statement& current =
            db.prepare(std::string("SELECT version, word_count FROM notes WHERE user_id = ? AND "
                                   "id = ?") +
                       db.forUpdate());
        current.bind(1, std::string_view(userId)).bind(2, std::string_view(noteId));
        if (!current.step()) return false;
        const std::int64_t version = current.integer(0);
        const std::int64_t words = current.integer(1);
        db.prepare("DELETE FROM notes WHERE user_id = ? AND id = ?")
            .bind(1, std::string_view(userId))
            .bind(2, std::string_view(noteId))
            .run();
        // The negative delta brings the sum for the note back to zero: +100, +20, then -120. The
        // version recorded is the last one the note had, not a new one; save continues above it if
        // the id returns.
        appendHistory(db, userId, noteId, "delete", nowMs, 0, -words, version);
        return true;
    });
}

std::vector<NoteSummary> SqliteNoteStore::list(const std::string& userId, int limit,
                                               const std::optional<NoteCursor>& after,
                                               const std::string& needle, bool& hasMore) {
    hasMore = false;
    return m_db.read([&](Database& db) {
        std::string sql =
            "SELECT id, title, updated_at_ms, version, entities_json, mood_json, preview FROM "
            "notes "
            "WHERE user_id = ?";
        // The condition mirrors the ORDER BY below, with the id deciding between equal times.
        // After the cursor (1000, "b") come (1000, "a") and (999, "z"), while (1000, "c") was on
        // an earlier page. Changing the order without this condition would skip or repeat notes.
        if (after) sql += " AND (updated_at_ms < ? OR (updated_at_ms = ? AND id < ?))";
        // Both functions look for the needle literally, so % and _ are ordinary characters, unlike
        // in LIKE. They also compare case as it stands, so the needle must already be folded the
        // way search_text was.
        if (!needle.empty())
            sql += db.dialect() == Dialect::Postgres ? " AND strpos(search_text, ?) > 0"
                                                     : " AND instr(search_text, ?) > 0";
        sql += " ORDER BY updated_at_ms DESC, id DESC LIMIT ?";
        Statement& st = db.prepare(sql);
        // Counts placeholders in the order the clauses were appended. With cursor and needle, the
        // user is 1, the cursor 2 to 4, the needle 5 and the limit 6; with neither, the limit is
        // 2.
        int i = 1;
        st.bind(i++, std::string_view(userId));
        if (after) {
            st.bind(i, after->updatedAtMs)
                .bind(i + 1, after->updatedAtMs)
                .bind(i + 2, std::string_view(after->id));
            i += 3;
        }
        if (!needle.empty()) st.bind(i++, std::string_view(needle));
        // Asks for one row more than the page holds, only to learn whether another note follows.
        // The widening comes before the addition, so the sum cannot overflow an int.
        st.bind(i, static_cast<std::int64_t>(limit) + 1);

        std::vector<NoteSummary> notes;
        while (st.step()) {
            // With a limit of 10, an eleventh row sets `hasMore` and is dropped; it will open the
            // next page, whose cursor is the tenth note.
            if (static_cast<int>(notes.size()) == limit) {
                hasMore = true;
                break;
            }
            notes.push_back({st.text(0), st.text(1), st.integer(2), st.integer(3), st.optText(4),
                             st.optText(5), st.text(6)});
        }
        return notes;
    });
}

std::vector<StoredNote> SqliteNoteStore::all(const std::string& userId) {
    return m_db.read([&](Database& db) {
        Statement& st = db.prepare(
            "SELECT id, title, content, plain_text, version, created_at_ms, updated_at_ms, "
            "word_count FROM notes WHERE user_id = ? ORDER BY updated_at_ms DESC, id DESC");
        st.bind(1, std::string_view(userId));
        std::vector<StoredNote> out;
        while (st.step()) {
            // Narrowing the word count loses nothing, because save writes it from an int.
            out.push_back(StoredNote{st.text(0), st.text(1), st.text(2), st.text(3), st.integer(4),
                                     st.integer(5), st.integer(6),
                                     static_cast<int>(st.integer(7))});
        }
        return out;
    });
}

std::vector<std::string> SqliteNoteStore::usersWithNotes() {
    return m_db.read([&](Database& db) {
        // Reads notes and not note_saves, so a user who has deleted every note is not listed
        // although the history remains.
        Statement& st = db.prepare("SELECT DISTINCT user_id FROM notes");
        std::vector<std::string> out;
        while (st.step()) out.push_back(st.text(0));
        return out;
    });
}

std::vector<NoteText> SqliteNoteStore::texts(const std::string& userId) {
    return m_db.read([&](Database& db) {
        Statement& st = db.prepare(kTextSql);
        st.bind(1, std::string_view(userId));
        std::vector<NoteText> out;
        while (st.step()) out.push_back(textOf(st));
        return out;
    });
}

std::optional<NoteText> SqliteNoteStore::text(const std::string& userId,
                                              const std::string& noteId) {
    return m_db.read([&](Database& db) -> std::optional<NoteText> {
        Statement& st = db.prepare(std::string(kTextSql) + " AND id = ?");
        st.bind(1, std::string_view(userId)).bind(2, std::string_view(noteId));
        if (!st.step()) return std::nullopt;
        return textOf(st);
    });
}

std::vector<NoteMood> SqliteNoteStore::moods(const std::string& userId) {
    return m_db.read([&](Database& db) { return readMoods(db, userId); });
}

NoteActivity SqliteNoteStore::activity(const std::string& userId, std::int64_t beginMs,
                                       std::int64_t endMs) {
    // Only the saves are limited to the period; the moods cover all the user's notes that have
    // one, whenever they were written. The end is exclusive, so a save on the border of two
    // adjoining periods counts in just one.
    return m_db.read([&](Database& db) {
        NoteActivity out;
        Statement& st = db.prepare(
            "SELECT note_id, saved_at_ms, word_delta FROM note_saves "
            "WHERE user_id = ? AND event = 'save' AND saved_at_ms >= ? AND saved_at_ms < ?");
        st.bind(1, std::string_view(userId)).bind(2, beginMs).bind(3, endMs);
        while (st.step()) out.saves.push_back({st.text(0), st.integer(1), st.integer(2)});
        out.moods = readMoods(db, userId);
        return out;
    });
}

std::vector<std::int64_t> SqliteNoteStore::saveDays(const std::string& userId, std::int64_t beginMs,
                                                    std::int64_t endMs) {
    // Integer division turns a time into its day number: 86399999 gives 0 and 86400000 gives 1.
    // DISTINCT folds several saves of one day together. Days come from the history, so saves of
    // notes deleted since still count, and a `beginMs` in the middle of a day can still yield that
    // day.
    return m_db.read([&](Database& db) {
        Statement& st = db.prepare(
            "SELECT DISTINCT saved_at_ms / 86400000 AS day FROM note_saves WHERE user_id = ? AND "
            "event = 'save' AND saved_at_ms >= ? AND saved_at_ms < ? ORDER BY day DESC");
        st.bind(1, std::string_view(userId)).bind(2, beginMs).bind(3, endMs);
        std::vector<std::int64_t> out;
        while (st.step()) out.push_back(st.integer(0));
        return out;
    });
}

}  // namespace kiv::server
