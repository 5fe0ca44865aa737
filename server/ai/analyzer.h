#pragma once

// The local analysis of one note: summary, keywords, reflection questions, mood insight and
// suggested entities, all computed from the note's own text and the user's own data.

#include "server/ai/records.h"

#include <vector>

namespace kiv::server::ai {

class SimilarityIndex;

/// What the analysis may read of the user's other data.
struct AnalysisContext {
    /// The user's notes (for keyword weights and mood history); may be null.
    const SimilarityIndex* index = nullptr;
    /// The user's entity catalogue (names matched in the text).
    std::vector<EntityRef> catalogue;
};

/// Analyses `request.text` (plain text, one block per line). The summary is made of the note's
/// own most central sentences (cosine to the note's TF-IDF centroid) in their original order; the
/// keywords are the highest TF-IDF stems shown in their most frequent written form; questions and
/// the mood insight are Russian texts built from those themes, the mood and its activities;
/// suggestions come from the catalogue, «quoted» titles and capitalised names inside sentences,
/// minus the entities the note already links. Leaves `modelMeta` empty. O(text + catalogue).
[[nodiscard]] NoteAnalysis analyzeNote(const AnalysisRequest& request,
                                       const AnalysisContext& context);

/// True when the analysis carries nothing the client would show.
[[nodiscard]] bool isEmptyAnalysis(const NoteAnalysis& analysis);

}  // namespace kiv::server::ai
