#pragma once

// The records the AI family answers with, as the desktop client reads them.

#include <optional>
#include <string>
#include <vector>

namespace kiv::server::ai {

/// One of "book", "project", "person", "other", "note".
struct SuggestedEntity {
    std::string name;
    std::string type;
    std::optional<std::string> reason;
};

struct ModelMeta {
    std::string model;      ///< shown by the client: which engine wrote the analysis
    std::string name;       ///< human name of the engine
    std::string id;         ///< id of this analysis
    std::string engine;     ///< "local", or "llm" when a language model wrote the prose parts
    bool cached = false;    ///< answered from the stored analysis of the same input
    bool fallback = false;  ///< the language model failed and the local engine answered
    /// Why, when `fallback`: "timeout", "http_<status>", "unreachable" or "malformed".
    std::string fallbackReason;
    std::string createdAt;  ///< ISO 8601, when the analysis was made
};

struct NoteAnalysis {
    std::optional<std::string> summary;
    std::vector<std::string> keywords;
    std::vector<std::string> reflectionQuestions;
    std::vector<SuggestedEntity> suggestedEntities;
    std::optional<std::string> moodInsight;
    ModelMeta modelMeta;
};

struct SimilarNoteMatch {
    std::string noteId;
    std::string title;
    std::string preview;
    double similarity = 0;  ///< cosine in 0..1
};

/// A linked or catalogued entity: name and type.
struct EntityRef {
    std::string name;
    std::string type;
};

struct MoodInput {
    int value = 0;
    std::string label;
    std::vector<std::string> currentActivities;
    std::vector<std::string> plannedActivities;
};

/// What POST /ai/analyze carries.
struct AnalysisRequest {
    std::string noteId;
    std::string title;
    std::string text;
    std::optional<MoodInput> mood;
    std::vector<EntityRef> entities;
};

}  // namespace kiv::server::ai
