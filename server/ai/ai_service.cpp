/*
 * Analyses notes and finds similar ones, using a term index per user that is held in memory and
 * built from the stored notes on first need. An analysis request is hashed with the user's entity
 * catalogue; a stored result under the same hash is returned, otherwise the local engine runs, a
 * configured chat model may rewrite part of its answer, and the result is stored and may raise a
 * notification. The note events keep an already loaded index in step with the store. One mutex
 * guards the map of users and another each user's index; the two are not held together.
 */
#include "server/ai/ai_service.h"

#include "server/ai/analysis_json.h"
#include "server/ai/analyzer.h"
#include "server/ai/llm_analysis.h"
#include "server/ai/tokenizer.h"
#include "server/http/json_io.h"
#include "server/notifications/notification_service.h"

#include "model/json/json.h"
#include "model/text/utf.h"

#include <cstdio>

namespace kiv::server::ai {

namespace {

// Bump when the engine's output for the same input changes, so stored analyses are redone.
constexpr const char* kEngineRevision = "local-4";

// Continues the running FNV-1a hash with one more part, so calls can be chained and their order
// counts. Reading bytes as unsigned char keeps those above 0x7F from being sign-extended into the
// upper bits.
std::uint64_t fnv1a(std::uint64_t hash, std::string_view part) {
    for (unsigned char c : part) {
        hash ^= c;
        hash *= 1099511628211ULL;
    }
    // A separator that cannot occur inside UTF-8 text keeps "ab"+"c" apart from "a"+"bc".
    hash ^= 0xFF;
    return hash * 1099511628211ULL;
}

// Fingerprint of what an analysis depends on; any difference makes the stored one stale. The
// prefixes keep equal strings in different roles apart: "walk" moved from the current to the
// planned activities changes "c:walk" into "p:walk". List order counts too, so a reordered
// catalogue gives another hash.
std::string inputHash(const AnalysisRequest& request, const std::vector<EntityRef>& catalogue,
                      const ChatModel* chatModel) {
    std::uint64_t h = 14695981039346656037ULL;
    h = fnv1a(h, kEngineRevision);
    // Another model (or none) writes another analysis of the same note.
    if (chatModel != nullptr) h = fnv1a(h, "llm:" + chatModel->modelName());
    h = fnv1a(h, request.title);
    h = fnv1a(h, request.text);
    if (request.mood) {
        h = fnv1a(h, std::to_string(request.mood->value));
        h = fnv1a(h, request.mood->label);
        for (const auto& a : request.mood->currentActivities) h = fnv1a(h, "c:" + a);
        for (const auto& a : request.mood->plannedActivities) h = fnv1a(h, "p:" + a);
    }
    for (const EntityRef& e : request.entities) h = fnv1a(fnv1a(h, "e:" + e.name), e.type);
    for (const EntityRef& e : catalogue) h = fnv1a(fnv1a(h, "k:" + e.name), e.type);
    // Sixteen hex digits and the terminating zero; the zero padding gives small hashes the same
    // length.
    char buffer[17];
    std::snprintf(buffer, sizeof buffer, "%016llx", static_cast<unsigned long long>(h));
    return buffer;
}

// A mood that does not parse leaves the mood fields at their defaults, so the note is still
// indexed by its text.
IndexedNoteInfo infoOf(std::string title, std::string preview,
                       const std::optional<std::string>& moodJson) {
    IndexedNoteInfo info;
    info.title = std::move(title);
    info.preview = std::move(preview);
    if (moodJson) {
        try {
            if (const auto mood = moodFromJson(json::parse(*moodJson))) {
                info.moodValue = mood->value;
                info.currentActivities = mood->currentActivities;
            }
        } catch (const json::ParseError&) {
        }
    }
    return info;
}

}  // namespace

AiService::AiService(NoteStore& notes, CatalogStore& catalogue,
                     std::unique_ptr<AnalysisStore> analyses, NotificationService& notifications,
                     const Clock& clock, std::shared_ptr<ChatModel> chatModel, Log log)
    : m_notes(notes),
      m_catalogue(catalogue),
      m_analyses(std::move(analyses)),
      m_notifications(notifications),
      m_clock(clock),
      m_chatModel(std::move(chatModel)),
      m_log(std::move(log)) {}

// A missing, unparsable or non-array list yields an empty catalogue, and an item without a string
// name and type is skipped, so bad catalogue data does not stop an analysis.
std::vector<EntityRef> AiService::catalogue(const std::string& userId) {
    const std::optional<std::string> text = m_catalogue.list(userId, "entities");
    std::vector<EntityRef> out;
    if (!text) return out;
    try {
        const json::Value list = json::parse(*text);
        if (!list.isArray()) return out;
        for (const json::Value& item : list.asArray()) {
            const json::Value* name = item.get(u"name");
            const json::Value* type = item.get(u"type");
            if (name != nullptr && name->isString() && type != nullptr && type->isString())
                out.push_back({kiv::toUtf8(name->asString()), kiv::toUtf8(type->asString())});
        }
    } catch (const json::ParseError&) {
    }
    return out;
}

// The map's lock covers only the lookup. The returned reference outlives it because each index
// sits behind its own pointer, which stays put when the map grows, and nothing here erases a slot.
// Callers lock the index's own mutex before touching its contents.
AiService::UserIndex& AiService::userIndex(const std::string& userId) {
    std::lock_guard lock(m_usersMutex);
    auto& slot = m_users[userId];
    if (!slot) slot = std::make_unique<UserIndex>();
    return *slot;
}

// The caller holds the index's mutex. `loaded` is set only after the last row, so a load cut short
// by an exception is started again by the next call.
void AiService::loadIndex(const std::string& userId, UserIndex& index) {
    if (index.loaded) return;
    std::vector<NoteText> rows = m_notes.texts(userId);
    Tokenizer& tokenizer = threadTokenizer();
    for (NoteText& row : rows)
        index.index.upsert(row.id,
                           infoOf(std::move(row.title), std::move(row.preview), row.moodJson),
                           tokenizer.terms(row.plainText));
    index.loaded = true;
}

// Reads the note's present row instead of relying on what an event said, so late or repeated
// events still end at the stored state; a note no longer there leaves the index. The caller holds
// the index's mutex.
void AiService::indexNote(UserIndex& index, const std::string& userId, const std::string& noteId) {
    std::optional<NoteText> row = m_notes.text(userId, noteId);
    if (!row) {
        index.index.remove(noteId);
        return;
    }
    index.index.upsert(row->id,
                       infoOf(std::move(row->title), std::move(row->preview), row->moodJson),
                       threadTokenizer().terms(row->plainText));
}

NoteAnalysis AiService::analyze(const std::string& userId, const AnalysisRequest& request) {
    AnalysisContext context;
    context.catalogue = catalogue(userId);
    const std::string hash = inputHash(request, context.catalogue, m_chatModel.get());

    const std::optional<StoredAnalysis> stored = m_analyses->find(userId, request.noteId);
    if (stored && stored->inputHash == hash) {
        try {
            NoteAnalysis cached = analysisFromJson(json::parse(stored->json));
            // A fallback result is not reused while a model is configured: it carries the same
            // hash as the model's answer would, so reusing it would keep the model from being
            // asked again.
            if (!(m_chatModel && cached.modelMeta.fallback)) {
                cached.modelMeta.cached = true;
                return cached;
            }
        } catch (const json::ParseError&) {
            // A damaged row is simply redone below.
        }
    }

    NoteAnalysis analysis;
    {
        // The context points into the shared index, so the local engine has to finish before this
        // lock is released.
        UserIndex& index = userIndex(userId);
        std::lock_guard lock(index.mutex);
        loadIndex(userId, index);
        context.index = &index.index;
        analysis = analyzeNote(request, context);
    }
    // Describes the local engine's result; the branches below change it when a model answered or
    // failed.
    analysis.modelMeta = {kEngineModel, kEngineName, "analysis-" + hash, "local", false, false,
                          {},           {}};
    if (m_chatModel) {
        // Outside every lock: the call may take up to the model's timeout.
        const ChatReply reply = m_chatModel->complete(analysisPrompt(request));
        std::optional<ModelAnswer> answer =
            reply.content ? parseModelAnswer(*reply.content) : std::nullopt;
        if (answer) {
            // Only the summary, questions and mood insight come from the model; everything else,
            // suggested entities included, stays the local engine's.
            analysis.summary = std::move(answer->summary);
            analysis.reflectionQuestions = std::move(answer->questions);
            analysis.moodInsight = std::move(answer->moodInsight);
            analysis.modelMeta.engine = "llm";
            analysis.modelMeta.model = analysis.modelMeta.name = m_chatModel->modelName();
        } else {
            analysis.modelMeta.fallback = true;
            // "malformed" means a reply arrived but could not be parsed; otherwise the reason is
            // the one the failed call gave.
            analysis.modelMeta.fallbackReason = reply.content ? "malformed" : reply.failure;
            // Tells the operator about a wrong key, URL or model; no note text, no key.
            if (m_log)
                m_log("ai: the language model " + m_chatModel->modelName() + " failed (" +
                      analysis.modelMeta.fallbackReason + "); the local engine answered");
        }
    }
    const std::int64_t now = m_clock.nowMs();
    analysis.modelMeta.createdAt = isoTime(now);

    m_analyses->put(userId, request.noteId, {hash, json::stringify(analysisToJson(analysis))}, now);

    // Reached only by a freshly computed analysis, since a cached one has returned above. A note
    // titled "Trip" with suggestions Anna and Paris gives the body «Trip»: Anna, Paris.
    if (!analysis.suggestedEntities.empty()) {
        NotificationDraft draft;
        draft.kind = "ai_suggestion";
        draft.title = "Предложены связи для заметки";
        std::string body =
            "«" + (request.title.empty() ? std::string("Без названия") : request.title) + "»: ";
        json::Array entities;
        for (std::size_t i = 0; i < analysis.suggestedEntities.size(); ++i) {
            const SuggestedEntity& e = analysis.suggestedEntities[i];
            if (i > 0) body += ", ";
            body += e.name;
            json::Object entity;
            entity.set(u"name", json::Value(kiv::fromUtf8(e.name)));
            entity.set(u"type", json::Value(kiv::fromUtf8(e.type)));
            entities.push_back(json::Value(std::move(entity)));
        }
        draft.body = body;
        json::Object data;
        data.set(u"noteId", json::Value(kiv::fromUtf8(request.noteId)));
        data.set(u"suggestedEntities", json::Value(std::move(entities)));
        draft.data = json::Value(std::move(data));
        // The same suggestions for the same input are announced once.
        draft.dedupeKey = "ai_suggestion:" + request.noteId + ":" + hash;
        m_notifications.create(userId, draft);
    }
    return analysis;
}

// Compares no input hash, so the answer may describe an earlier text of the note. A row that does
// not parse counts as absent; nothing is recomputed here.
std::optional<NoteAnalysis> AiService::storedAnalysis(const std::string& userId,
                                                      const std::string& noteId) {
    const std::optional<StoredAnalysis> stored = m_analyses->find(userId, noteId);
    if (!stored) return std::nullopt;
    try {
        NoteAnalysis analysis = analysisFromJson(json::parse(stored->json));
        analysis.modelMeta.cached = true;
        return analysis;
    } catch (const json::ParseError&) {
        return std::nullopt;
    }
}

std::vector<SimilarNoteMatch> AiService::similar(const std::string& userId, const std::string& text,
                                                 const std::string& excludeNoteId,
                                                 std::size_t limit) {
    const std::vector<std::string> terms = threadTokenizer().terms(text);
    // Leaves before the index is touched, so a text without terms does not cost loading all the
    // user's notes.
    if (terms.empty() || limit == 0) return {};
    UserIndex& index = userIndex(userId);
    std::lock_guard lock(index.mutex);
    loadIndex(userId, index);
    return index.index.query(terms, excludeNoteId, limit);
}

void AiService::onNoteSaved(const NoteSavedEvent& event) {
    try {
        UserIndex& index = userIndex(event.userId);
        std::lock_guard lock(index.mutex);
        // An index not yet loaded needs no update: its first load reads this note from the store
        // with the rest.
        if (index.loaded) indexNote(index, event.userId, event.noteId);
    } catch (const std::exception&) {
        // The index is rebuilt from the stored notes after a restart; a failed update here only
        // leaves this note's old terms until then.
    }
}

void AiService::onNoteDeleted(const NoteDeletedEvent& event) {
    try {
        {
            // This block ends the index lock before the stored analysis is removed, which happens
            // whether or not the index was loaded.
            UserIndex& index = userIndex(event.userId);
            std::lock_guard lock(index.mutex);
            if (index.loaded) index.index.remove(event.noteId);
        }
        m_analyses->remove(event.userId, event.noteId);
    } catch (const std::exception&) {
        // A leftover analysis of a deleted note is never shown: the note cannot be opened.
    }
}

void AiService::onNoteChangedElsewhere(const NoteChangedElsewhereEvent& event) {
    // Driven by the database's announcements rather than rebuilt per request: an autosave through
    // another server costs this one a read of one note, and only for a user whose index it holds.
    try {
        // Without a user id the change could concern anyone, so every index held is emptied and
        // rebuilt from the store at its next use.
        if (event.userId.empty()) {
            std::vector<UserIndex*> all;
            {
                // Only the pointers are gathered under the map's lock. Waiting for each index
                // while holding it would block every other user's lookup for as long as one
                // analysis or load keeps its index busy.
                std::lock_guard lock(m_usersMutex);
                for (auto& [user, slot] : m_users) all.push_back(slot.get());
            }
            for (UserIndex* index : all) {
                std::lock_guard lock(index->mutex);
                index->loaded = false;
                index->index = SimilarityIndex();
            }
            return;
        }
        UserIndex& index = userIndex(event.userId);
        std::lock_guard lock(index.mutex);
        if (index.loaded) indexNote(index, event.userId, event.noteId);
    } catch (const std::exception&) {
        // Left as it was: the note's old terms stay until the next change or restart.
    }
}

}  // namespace kiv::server::ai
