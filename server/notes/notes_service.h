#pragma once

// Notes of one user at a time: read, list (newest first, opaque cursors, search), write with
// optimistic versions, delete. Every write is committed before it is acknowledged and leaves a
// row in note_saves, the history the statistics are computed from.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "model/json/json.h"
#include "server/core/clock.h"
#include "server/core/note_events.h"
#include "server/db/database.h"
#include "server/notifications/notification_service.h"

namespace kiv::server {

/// A stored note as other parts of the server read it (UTF-8 texts).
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

class NotesService {
public:
    NotesService(Database& db, Clock clock, NoteEvents& events, NotificationService& notifications);

    /// The `NoteRecord` of the user's note; ApiError 404 when the user has none with that id.
    json::Value getNote(const std::string& userId, const std::string& noteId);

    /// getNote as JSON text, written straight from the stored UTF-8 (the hot read path).
    std::string getNoteText(const std::string& userId, const std::string& noteId);

    /// Creates or replaces the user's note. For an existing note `version` must equal the stored
    /// one, else ApiError 409 with the current record in `details` and nothing changes. Answers
    /// the stored `NoteRecord` (version + 1, updatedAt = now).
    json::Value putNote(const std::string& userId, const std::string& noteId, const std::u16string& title,
                        const std::u16string& content, std::optional<std::int64_t> version);

    /// Deletes the user's note; ApiError 404 when there is none. Its save history stays.
    void deleteNote(const std::string& userId, const std::string& noteId);

    /// One `NotesPage`: newest `updatedAt` first (ties by id), `limit` notes after `cursor`,
    /// filtered by `search` (case-insensitive, over title and text). ApiError 400 for a cursor
    /// that this server did not hand out.
    json::Value listNotes(const std::string& userId, int limit, const std::string& cursor, const std::u16string& search);

    /// Every note of the user (for indexes built at start). O(notes).
    std::vector<StoredNote> allNotes(const std::string& userId);

    /// Ids of every user that has notes.
    std::vector<std::string> usersWithNotes();

private:
    Database& m_db;
    Clock m_clock;
    NoteEvents& m_events;
    NotificationService& m_notifications;
};

}  // namespace kiv::server
