#pragma once

// Notes of one user at a time: read, list (newest first, opaque cursors, search), write with
// optimistic versions, delete. Every write is committed before it is acknowledged and leaves a
// row in the save history the statistics are computed from. Answers plain records; the routes
// write them as JSON.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "base/clock.h"
#include "server/core/note_events.h"
#include "server/notes/note_store.h"
#include "server/notifications/notification_service.h"

namespace kiv::server {

/// One page of the user's notes; `nextCursor` is set when `hasMore`.
struct NotesPage {
    std::vector<NoteSummary> notes;
    bool hasMore = false;
    std::string nextCursor;
};

class NotesService {
public:
    /// `log` gets one line per failure of the work that follows a committed write.
    NotesService(NoteStore& store, const Clock& clock, NoteEvents& events,
                 NotificationService& notifications,
                 std::function<void(const std::string&)> log = {});

    /// The user's note; ApiError 404 when the user has none with that id.
    NoteRecord getNote(const std::string& userId, const std::string& noteId);

    /// Creates or replaces the user's note. For an existing note `version` must equal the stored
    /// one, else ApiError 409 with the current `NoteRecord` in `details` and nothing changes.
    /// Answers the stored record (version + 1, updatedAt = now).
    NoteRecord putNote(const std::string& userId, const std::string& noteId,
                       const std::u16string& title, const std::u16string& content,
                       std::optional<std::int64_t> version);

    /// Deletes the user's note; ApiError 404 when there is none. Its save history stays.
    void deleteNote(const std::string& userId, const std::string& noteId);

    /// One page: newest `updatedAt` first (ties by id), `limit` notes after `cursor`, filtered by
    /// `search` (case-insensitive, over title and text). ApiError 400 for a cursor that this
    /// server did not hand out.
    NotesPage listNotes(const std::string& userId, int limit, const std::string& cursor,
                        const std::u16string& search);

    /// Every note of the user (for indexes built at start). O(notes).
    std::vector<StoredNote> allNotes(const std::string& userId) { return m_store.all(userId); }

    /// Ids of every user that has notes.
    std::vector<std::string> usersWithNotes() { return m_store.usersWithNotes(); }

private:
    // Runs what follows a committed write (hooks, streak notifications). The write stands and its
    // answer goes out whatever these do, so a failure is logged, never thrown.
    void afterCommit(const char* what, const std::string& noteId,
                     const std::function<void()>& work) const;

    NoteStore& m_store;
    const Clock& m_clock;
    NoteEvents& m_events;
    NotificationService& m_notifications;
    std::function<void(const std::string&)> m_log;
};

}  // namespace kiv::server
