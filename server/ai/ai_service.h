#pragma once

// The AI family's rules: analyses are made by the local engine, stored per note (and answered
// from that store while the note's input is unchanged), and announced with an "ai_suggestion"
// notification when they suggest entities. When a language model is configured it writes the
// summary, questions and mood insight, and the local engine stands in whenever it fails. Similar
// notes come from a per-user index that note saves and deletes keep current.

#include "base/clock.h"
#include "server/ai/analysis_store.h"
#include "server/ai/chat_model.h"
#include "server/ai/records.h"
#include "server/ai/similarity_index.h"
#include "server/catalog/catalog_store.h"
#include "server/core/note_events.h"
#include "server/notes/note_store.h"

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

namespace kiv::server {
class NotificationService;
}

namespace kiv::server::ai {

inline constexpr const char* kEngineModel = "kiv-local";
inline constexpr const char* kEngineName = "Kiv local engine";
inline constexpr std::size_t kMaxSimilarLimit = 50;

class AiService {
public:
    /// Receives one line per operator-relevant event (a model that failed); may be empty.
    using Log = std::function<void(const std::string&)>;

    /// Reads notes and the entity catalogue through their owners' stores and keeps analyses in
    /// `analyses`. `chatModel` (may be null: local engine only) writes the prose parts of
    /// analyses; its failures are told to `log`.
    AiService(NoteStore& notes, CatalogStore& catalogue, std::unique_ptr<AnalysisStore> analyses,
              NotificationService& notifications, const Clock& clock,
              std::shared_ptr<ChatModel> chatModel = nullptr, Log log = {});

    /// Analyses the note for the user, or answers the stored analysis (modelMeta.cached true)
    /// when the note's text, title, mood, links, the user's catalogue and the configured model
    /// are unchanged since; a stored fallback answer is not reused while a model is configured,
    /// so the model is asked again. With a model, its summary, questions and mood insight replace
    /// the local ones (modelMeta.engine "llm"); when it fails or times out the local answer
    /// stands with modelMeta.fallback and fallbackReason. The model call holds no lock and is
    /// bounded by the model's timeout. Stores the result; a fresh analysis with suggested
    /// entities creates one "ai_suggestion" notification.
    NoteAnalysis analyze(const std::string& userId, const AnalysisRequest& request);

    /// The stored analysis of the user's note (modelMeta.cached true), or nullopt.
    std::optional<NoteAnalysis> storedAnalysis(const std::string& userId,
                                               const std::string& noteId);

    /// The user's notes most similar to `text`, never `excludeNoteId`, at most `limit`.
    std::vector<SimilarNoteMatch> similar(const std::string& userId, const std::string& text,
                                          const std::string& excludeNoteId, std::size_t limit);

    /// Note event hooks: keep a loaded index current and drop a deleted note's analysis.
    /// Never throw.
    void onNoteSaved(const NoteSavedEvent& event);
    void onNoteDeleted(const NoteDeletedEvent& event);
    /// A note changed through another server: a loaded index reads it again (its analysis was
    /// already dropped there). Empty ids: every index is built again on its next use.
    void onNoteChangedElsewhere(const NoteChangedElsewhereEvent& event);

private:
    struct UserIndex {
        std::mutex mutex;
        bool loaded = false;
        SimilarityIndex index;
    };

    /// The user's index, loaded from the stored notes on first use; the returned lock holds it.
    UserIndex& userIndex(const std::string& userId);
    void loadIndex(const std::string& userId, UserIndex& index);
    void indexNote(UserIndex& index, const std::string& userId, const std::string& noteId);
    std::vector<EntityRef> catalogue(const std::string& userId);

    NoteStore& m_notes;
    CatalogStore& m_catalogue;
    std::unique_ptr<AnalysisStore> m_analyses;
    NotificationService& m_notifications;
    const Clock& m_clock;
    std::shared_ptr<ChatModel> m_chatModel;
    Log m_log;
    std::mutex m_usersMutex;
    std::unordered_map<std::string, std::unique_ptr<UserIndex>> m_users;
};

}  // namespace kiv::server::ai
