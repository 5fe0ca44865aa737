#pragma once

// The notes and their save history (tables notes, note_saves): the only place that holds their
// SQL. The notes service keeps the rules; the AI and statistics families read notes through
// this store. NoteStore is what another database would implement; SqliteNoteStore runs on
// either database of the server (SQLite, PostgreSQL). Texts are UTF-8; failures of the database
// throw DatabaseError.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "server/db/database.h"

namespace kiv::server {

/// A note as the client reads it.
struct NoteRecord {
    std::string id;
    std::string title;
    std::string content;
    std::int64_t version = 0;
    std::int64_t updatedAtMs = 0;
};

/// What a write stores besides the client's title and content: derived from the content.
struct NoteWrite {
    std::string title;
    std::string content;
    std::string plainText;
    std::string preview;
    std::string searchText;  ///< folded title and text, searched by list()
    std::optional<std::string> entitiesJson;
    std::optional<std::string> moodJson;
    int wordCount = 0;
};

/// The outcome of NoteStore::save.
struct NoteSaveResult {
    bool conflict = false;  ///< the stored version was not the expected one; nothing changed
    NoteRecord record;      ///< the stored note: the new one, or the current one on a conflict
    int previousWordCount = 0;
    bool created = false;
};

/// A row of a notes page.
struct NoteSummary {
    std::string id;
    std::string title;
    std::int64_t updatedAtMs = 0;
    std::int64_t version = 0;
    std::optional<std::string> entitiesJson;
    std::optional<std::string> moodJson;
    std::string preview;
};

/// The place after which a page starts: the last note of the previous page.
struct NoteCursor {
    std::int64_t updatedAtMs = 0;
    std::string id;
};

/// A stored note as other parts of the server read it.
struct StoredNote {
    std::string id;
    std::string title;
    std::string content;
    std::string plainText;
    std::int64_t version = 0;
    std::int64_t createdAtMs = 0;
    std::int64_t updatedAtMs = 0;
    int wordCount = 0;
};

/// What the similar-notes index reads of a note.
struct NoteText {
    std::string id;
    std::string title;
    std::string plainText;
    std::string preview;
    std::optional<std::string> moodJson;
};

/// One save of a note (deletes are not listed).
struct NoteSave {
    std::string noteId;
    std::int64_t savedAtMs = 0;
    std::int64_t wordDelta = 0;
};

/// The stored mood of a note.
struct NoteMood {
    std::string noteId;
    std::string moodJson;
    std::int64_t updatedAtMs = 0;
};

/// The user's saves in a period and the moods of the user's notes, read from one snapshot.
struct NoteActivity {
    std::vector<NoteSave> saves;
    std::vector<NoteMood> moods;
};

class NoteStore {
public:
    virtual ~NoteStore() = default;

    /// The user's note, or nullopt.
    [[nodiscard]] virtual std::optional<NoteRecord> find(const std::string& userId,
                                                         const std::string& noteId) = 0;

    /// In one transaction: when the note exists and its version is not `expectedVersion` (or
    /// none is given), answers the current record with `conflict`; otherwise stores the note at
    /// the next version with `nowMs` as its write time and appends a 'save' row to its history.
    virtual NoteSaveResult save(const std::string& userId, const std::string& noteId,
                                const NoteWrite& write, std::optional<std::int64_t> expectedVersion,
                                std::int64_t nowMs) = 0;

    /// In one transaction: deletes the note and appends a 'delete' row (its words as a negative
    /// delta) to its history. False when the user has no such note.
    virtual bool remove(const std::string& userId, const std::string& noteId,
                        std::int64_t nowMs) = 0;

    /// Up to `limit` notes, newest `updatedAt` first (ties by id, descending), after `after`,
    /// whose search text contains `needle` (all when empty). `hasMore` tells whether more follow.
    [[nodiscard]] virtual std::vector<NoteSummary> list(const std::string& userId, int limit,
                                                        const std::optional<NoteCursor>& after,
                                                        const std::string& needle,
                                                        bool& hasMore) = 0;

    /// Every note of the user, newest first. O(notes).
    [[nodiscard]] virtual std::vector<StoredNote> all(const std::string& userId) = 0;
    /// Ids of every user that has notes.
    [[nodiscard]] virtual std::vector<std::string> usersWithNotes() = 0;

    /// The texts of every note of the user, or of one.
    [[nodiscard]] virtual std::vector<NoteText> texts(const std::string& userId) = 0;
    [[nodiscard]] virtual std::optional<NoteText> text(const std::string& userId,
                                                       const std::string& noteId) = 0;

    /// The moods of the user's notes that have one.
    [[nodiscard]] virtual std::vector<NoteMood> moods(const std::string& userId) = 0;
    /// Saves in [beginMs, endMs) and the notes' moods, from one snapshot.
    [[nodiscard]] virtual NoteActivity activity(const std::string& userId, std::int64_t beginMs,
                                                std::int64_t endMs) = 0;
    /// The UTC days (ms / 86400000) with at least one save in [beginMs, endMs), latest first.
    [[nodiscard]] virtual std::vector<std::int64_t> saveDays(const std::string& userId,
                                                             std::int64_t beginMs,
                                                             std::int64_t endMs) = 0;
};

class SqliteNoteStore final : public NoteStore {
public:
    explicit SqliteNoteStore(Database& db) : m_db(db) {}

    std::optional<NoteRecord> find(const std::string& userId, const std::string& noteId) override;
    NoteSaveResult save(const std::string& userId, const std::string& noteId,
                        const NoteWrite& write, std::optional<std::int64_t> expectedVersion,
                        std::int64_t nowMs) override;
    bool remove(const std::string& userId, const std::string& noteId, std::int64_t nowMs) override;
    std::vector<NoteSummary> list(const std::string& userId, int limit,
                                  const std::optional<NoteCursor>& after, const std::string& needle,
                                  bool& hasMore) override;
    std::vector<StoredNote> all(const std::string& userId) override;
    std::vector<std::string> usersWithNotes() override;
    std::vector<NoteText> texts(const std::string& userId) override;
    std::optional<NoteText> text(const std::string& userId, const std::string& noteId) override;
    std::vector<NoteMood> moods(const std::string& userId) override;
    NoteActivity activity(const std::string& userId, std::int64_t beginMs,
                          std::int64_t endMs) override;
    std::vector<std::int64_t> saveDays(const std::string& userId, std::int64_t beginMs,
                                       std::int64_t endMs) override;

private:
    Database& m_db;
};

}  // namespace kiv::server
