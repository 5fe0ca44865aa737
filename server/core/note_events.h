#pragma once

// Hooks fired after a note write has been committed, so other parts of the server (the AI
// engine's similar-notes index, caches) stay current without reaching into the notes service.

#include <cstdint>
#include <exception>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace kiv::server {

struct NoteSavedEvent {
    std::string userId;
    std::string noteId;
    std::string title;      ///< UTF-8
    std::string plainText;  ///< the note's plain text (blocks joined by LF), UTF-8
    std::string content;    ///< the stored content text as the client sent it
    std::int64_t version = 0;
    std::int64_t savedAtMs = 0;
    int wordCount = 0;
    int previousWordCount = 0;  ///< 0 for a new note
    bool created = false;
};

struct NoteDeletedEvent {
    std::string userId;
    std::string noteId;
    std::int64_t deletedAtMs = 0;
};

/// A note another server sharing the database saved or deleted (empty ids: any note of any user
/// may have changed unseen, say after the connection that hears the others was lost).
struct NoteChangedElsewhereEvent {
    std::string userId;
    std::string noteId;
};

/// Listeners run synchronously on the request thread after the commit, outside any database
/// lock, before the answer is sent; they must be thread-safe and quick. A listener that throws
/// does not keep the others from running; the first failure is rethrown once all have run.
class NoteEvents {
public:
    using SavedListener = std::function<void(const NoteSavedEvent&)>;
    using DeletedListener = std::function<void(const NoteDeletedEvent&)>;
    using ElsewhereListener = std::function<void(const NoteChangedElsewhereEvent&)>;

    /// Registers a listener; do it while the server starts (before it listens).
    void onSaved(SavedListener listener) {
        std::lock_guard lock(m_mutex);
        m_saved.push_back(std::move(listener));
    }
    void onDeleted(DeletedListener listener) {
        std::lock_guard lock(m_mutex);
        m_deleted.push_back(std::move(listener));
    }

    /// Changes made through other servers; called on the thread that hears them.
    void onChangedElsewhere(ElsewhereListener listener) {
        std::lock_guard lock(m_mutex);
        m_elsewhere.push_back(std::move(listener));
    }

    void emitSaved(const NoteSavedEvent& event) const {
        std::vector<SavedListener> listeners;
        {
            std::lock_guard lock(m_mutex);
            listeners = m_saved;
        }
        runAll(listeners, event);
    }
    void emitDeleted(const NoteDeletedEvent& event) const {
        std::vector<DeletedListener> listeners;
        {
            std::lock_guard lock(m_mutex);
            listeners = m_deleted;
        }
        runAll(listeners, event);
    }

    void emitChangedElsewhere(const NoteChangedElsewhereEvent& event) const {
        std::vector<ElsewhereListener> listeners;
        {
            std::lock_guard lock(m_mutex);
            listeners = m_elsewhere;
        }
        for (const auto& l : listeners) l(event);
    }

private:
    template <typename Listener, typename Event>
    static void runAll(const std::vector<Listener>& listeners, const Event& event) {
        std::exception_ptr failure;
        for (const auto& l : listeners) {
            try {
                l(event);
            } catch (...) {
                if (!failure) failure = std::current_exception();
            }
        }
        if (failure) std::rethrow_exception(failure);
    }

    mutable std::mutex m_mutex;
    std::vector<SavedListener> m_saved;
    std::vector<DeletedListener> m_deleted;
    std::vector<ElsewhereListener> m_elsewhere;
};

}  // namespace kiv::server
