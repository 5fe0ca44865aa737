#pragma once

// One user's inverted index over their notes, for similar-note search by TF-IDF cosine.
// A note is tokenised once when it is saved; queries walk only the postings of the query's terms.

#include "server/ai/records.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace kiv::server::ai {

/// What the index keeps about a note besides its terms.
struct IndexedNoteInfo {
    std::string title;
    std::string preview;
    std::optional<int> moodValue;  ///< the note's mood, for the mood insight's comparisons
    std::vector<std::string> currentActivities;
};

/// Term weights: (1 + ln tf) · idf with idf(t) = ln((N + 1) / (df + 1)) + 1, where N counts the
/// indexed notes. Similarity is the cosine of the query's and the note's weight vectors, 0..1.
/// Not thread-safe: the owner serialises access.
class SimilarityIndex {
public:
    /// Adds the note, or replaces its terms and info. O(terms of the old and new note × their
    /// posting lengths for removal). Re-saving a note keeps the other notes' norms current by
    /// adjusting only the notes that share a term whose document frequency changed; adding or
    /// dropping a note changes every idf, so the norms are then recomputed by the next query.
    void upsert(const std::string& noteId, IndexedNoteInfo info,
                const std::vector<std::string>& terms);
    /// Drops the note; answers whether it was indexed.
    bool remove(const std::string& noteId);

    /// Up to `limit` notes by descending similarity (ties: the note indexed earlier first), never
    /// `excludeNoteId`, only notes sharing at least one term with the query. Refreshes the cached
    /// note norms first when a note was added or dropped since the last query (one pass over the
    /// postings, no tokenising); otherwise costs the postings of the query's terms.
    [[nodiscard]] std::vector<SimilarNoteMatch> query(const std::vector<std::string>& terms,
                                                      std::string_view excludeNoteId,
                                                      std::size_t limit);

    [[nodiscard]] std::size_t size() const { return m_noteSlots.size(); }
    [[nodiscard]] bool contains(std::string_view noteId) const;
    /// Inverse document frequency of a term in this collection (unknown terms: the highest).
    [[nodiscard]] double idf(std::string_view term) const;
    /// The stored info of every note (for the mood insight's history).
    template <typename F>
    void forEachNote(F&& visit) const {
        for (const Doc& doc : m_docs)
            if (doc.alive) visit(doc.noteId, doc.info);
    }

private:
    struct Posting {
        std::uint32_t doc;
        std::uint32_t tf;
    };
    struct Doc {
        std::string noteId;
        IndexedNoteInfo info;
        std::vector<Posting> terms;  ///< (term id, tf) pairs, reusing Posting's layout
        double normSq = 0;           ///< squared length of the note's weight vector
        bool alive = false;
        std::uint64_t order = 0;  ///< insertion order, for stable ties
    };

    double idfOf(std::size_t df) const;
    double normSqOf(const Doc& doc) const;
    void refreshNorms();
    void removeSlot(std::uint32_t slot);
    /// Brings the norms up to date after a note's terms changed from `oldTerms` to those of `slot`
    /// while the number of notes stayed the same.
    void adjustNorms(std::uint32_t slot, const std::vector<Posting>& oldTerms);

    std::unordered_map<std::string, std::uint32_t> m_termIds;
    std::vector<std::vector<Posting>> m_postings;  ///< by term id
    std::vector<Doc> m_docs;
    std::vector<std::uint32_t> m_freeSlots;
    std::unordered_map<std::string, std::uint32_t> m_noteSlots;
    std::uint64_t m_nextOrder = 0;
    bool m_normsStale = true;
    std::uint32_t m_adjustments = 0;  ///< incremental norm updates since the last full pass
    std::vector<double> m_scores;     ///< scratch accumulator, by slot
};

}  // namespace kiv::server::ai
