/*
 * Ranks a user's notes against a query by walking postings instead of comparing every note. Notes
 * live in reusable slots, and the term data is stored in both directions: from term to notes for
 * scoring, and from note to terms for removal and norms. The two must change together. Cached note
 * norms depend on the number of notes and on posting lengths, so a change either repairs them at
 * once or marks them stale for the next query to rebuild.
 */
#include "server/ai/similarity_index.h"

#include <algorithm>
#include <cmath>
#include <iterator>

namespace kiv::server::ai {

namespace {

// Needs tf of at least 1, which forEachCount guarantees; zero would give minus infinity. One
// occurrence weighs 1, three weigh about 2.10.
double tfWeight(std::uint32_t tf) {
    return 1.0 + std::log(static_cast<double>(tf));
}

// Incremental norm updates add rounding error; a full pass now and then clears it.
constexpr std::uint32_t kAdjustmentsPerFullPass = 4096;

// Counts equal neighbours of a sorted list.
template <typename F>
void forEachCount(std::vector<std::string_view> sorted, F&& visit) {
    // Sorting brings duplicates together, so "b", "a", "b" is visited as (a, 1) and (b, 2). The
    // views point into the caller's strings, which must outlive the call.
    std::sort(sorted.begin(), sorted.end());
    for (std::size_t i = 0; i < sorted.size();) {
        std::size_t j = i;
        while (j < sorted.size() && sorted[j] == sorted[i]) ++j;
        visit(sorted[i], static_cast<std::uint32_t>(j - i));
        i = j;
    }
}

}  // namespace

// Adding one to both counts keeps df = 0 valid. As df never exceeds the note count, the result is
// at least 1: with three notes, df 3 gives 1, df 1 about 1.69 and df 0 about 2.39.
double SimilarityIndex::idfOf(std::size_t df) const {
    const auto n = static_cast<double>(m_noteSlots.size());
    return std::log((n + 1.0) / (static_cast<double>(df) + 1.0)) + 1.0;
}

double SimilarityIndex::idf(std::string_view term) const {
    const auto it = m_termIds.find(std::string(term));
    // A term whose last note was removed keeps its id and an empty posting list, so it scores the
    // same as an unknown term.
    return idfOf(it == m_termIds.end() ? 0 : m_postings[it->second].size());
}

bool SimilarityIndex::contains(std::string_view noteId) const {
    return m_noteSlots.contains(std::string(noteId));
}

// Leaves m_noteSlots alone: the caller erases that entry. In doc.terms the field named doc holds a
// term id, while in a posting list it holds a slot.
void SimilarityIndex::removeSlot(std::uint32_t slot) {
    Doc& doc = m_docs[slot];
    for (const Posting& entry : doc.terms) {
        auto& list = m_postings[entry.doc];
        const auto it =
            std::find_if(list.begin(), list.end(), [&](const Posting& p) { return p.doc == slot; });
        // Overwriting with the last posting avoids shifting the list; nothing relies on posting
        // order.
        if (it != list.end()) {
            *it = list.back();
            list.pop_back();
        }
    }
    doc = Doc{};
    m_freeSlots.push_back(slot);
    m_normsStale = true;
}

void SimilarityIndex::upsert(const std::string& noteId, IndexedNoteInfo info,
                             const std::vector<std::string>& terms) {
    std::uint64_t order = m_nextOrder++;
    std::optional<std::vector<Posting>> oldTerms;  // set when an indexed note is saved again
    // Has to be read before removeSlot, which marks the norms stale.
    const bool normsWereCurrent = !m_normsStale;
    if (const auto it = m_noteSlots.find(noteId); it != m_noteSlots.end()) {
        order = m_docs[it->second].order;  // an edit keeps the note's place among ties
        // Copied because removeSlot resets the whole Doc, and adjustNorms needs the earlier terms.
        oldTerms = m_docs[it->second].terms;
        removeSlot(it->second);
        m_noteSlots.erase(it);
    }
    std::uint32_t slot;
    if (!m_freeSlots.empty()) {
        slot = m_freeSlots.back();
        m_freeSlots.pop_back();
    } else {
        slot = static_cast<std::uint32_t>(m_docs.size());
        m_docs.emplace_back();
    }
    // Taken after the possible emplace_back, since growth of m_docs would invalidate the
    // reference.
    Doc& doc = m_docs[slot];
    doc.noteId = noteId;
    doc.info = std::move(info);
    doc.alive = true;
    doc.order = order;
    std::vector<std::string_view> views(terms.begin(), terms.end());
    forEachCount(std::move(views), [&](std::string_view term, std::uint32_t tf) {
        auto [it, inserted] =
            m_termIds.try_emplace(std::string(term), static_cast<std::uint32_t>(m_postings.size()));
        // A new term's id is the posting count before this append, so id and index stay equal.
        if (inserted) m_postings.emplace_back();
        m_postings[it->second].push_back({slot, tf});
        doc.terms.push_back({it->second, tf});
    });
    // Comes before adjustNorms because idfOf reads the size of this map; without the entry the
    // count would be one note short.
    m_noteSlots.emplace(noteId, slot);
    // The counter advances only for a re-save with current norms. On reaching the limit the norms
    // are left stale, and the next query's full pass resets it.
    if (oldTerms && normsWereCurrent && ++m_adjustments < kAdjustmentsPerFullPass) {
        adjustNorms(slot, *oldTerms);  // same number of notes: only some idfs moved
        m_normsStale = false;
    } else {
        m_normsStale = true;
    }
}

double SimilarityIndex::normSqOf(const Doc& doc) const {
    double sum = 0;
    for (const Posting& entry : doc.terms) {
        const double w = tfWeight(entry.tf) * idfOf(m_postings[entry.doc].size());
        sum += w * w;
    }
    return sum;
}

void SimilarityIndex::adjustNorms(std::uint32_t slot, const std::vector<Posting>& oldTerms) {
    // A term's df changed exactly when the note had it before or has it now, not both: by one.
    const auto adjust = [&](std::uint32_t term, std::size_t dfBefore) {
        const std::size_t dfNow = m_postings[term].size();
        const double before = idfOf(dfBefore);
        const double now = idfOf(dfNow);
        // A squared norm is a sum of tf weight² · idf², so an idf change shifts it by tf weight²
        // times this difference. With three notes and df falling from 2 to 1, idf goes from about
        // 1.288 to 1.693, and a note holding the term once gains about 1.209.
        const double delta = now * now - before * before;
        for (const Posting& p : m_postings[term]) {
            // The saved note is skipped here because its norm is computed afresh at the end.
            if (p.doc == slot) continue;
            const double w = tfWeight(p.tf);
            m_docs[p.doc].normSq += w * w * delta;
        }
    };
    std::vector<std::uint32_t> before;
    std::vector<std::uint32_t> after;
    before.reserve(oldTerms.size());
    after.reserve(m_docs[slot].terms.size());
    for (const Posting& entry : oldTerms) before.push_back(entry.doc);
    for (const Posting& entry : m_docs[slot].terms) after.push_back(entry.doc);
    // set_difference needs sorted input, and the terms were stored in text order, not id order.
    std::sort(before.begin(), before.end());
    std::sort(after.begin(), after.end());
    std::vector<std::uint32_t> dropped;
    std::vector<std::uint32_t> added;
    std::set_difference(before.begin(), before.end(), after.begin(), after.end(),
                        std::back_inserter(dropped));
    std::set_difference(after.begin(), after.end(), before.begin(), before.end(),
                        std::back_inserter(added));
    for (std::uint32_t term : dropped) adjust(term, m_postings[term].size() + 1);
    // An added term's list already contains this note, so subtracting one cannot underflow.
    for (std::uint32_t term : added) adjust(term, m_postings[term].size() - 1);
    m_docs[slot].normSq = normSqOf(m_docs[slot]);
}

bool SimilarityIndex::remove(const std::string& noteId) {
    const auto it = m_noteSlots.find(noteId);
    if (it == m_noteSlots.end()) return false;
    const std::uint32_t slot = it->second;
    m_noteSlots.erase(it);
    removeSlot(slot);
    return true;
}

void SimilarityIndex::refreshNorms() {
    // Computing idf once per term spares a logarithm for every posting.
    std::vector<double> idfs(m_postings.size());
    for (std::size_t t = 0; t < m_postings.size(); ++t) idfs[t] = idfOf(m_postings[t].size());
    for (Doc& doc : m_docs) {
        if (!doc.alive) continue;
        double sum = 0;
        for (const Posting& entry : doc.terms) {
            const double w = tfWeight(entry.tf) * idfs[entry.doc];
            sum += w * w;
        }
        doc.normSq = sum;
    }
    m_normsStale = false;
    m_adjustments = 0;
}

std::vector<SimilarNoteMatch> SimilarityIndex::query(const std::vector<std::string>& terms,
                                                     std::string_view excludeNoteId,
                                                     std::size_t limit) {
    std::vector<SimilarNoteMatch> matches;
    if (limit == 0 || terms.empty() || m_noteSlots.empty()) return matches;
    if (m_normsStale) refreshNorms();
    // Scores are all zero between queries, so growing the array by reassigning zeros loses
    // nothing.
    if (m_scores.size() < m_docs.size()) m_scores.assign(m_docs.size(), 0.0);

    std::vector<std::uint32_t> touched;
    double queryNormSq = 0;
    std::vector<std::string_view> views(terms.begin(), terms.end());
    forEachCount(std::move(views), [&](std::string_view term, std::uint32_t tf) {
        const auto it = m_termIds.find(std::string(term));
        const std::size_t df = it == m_termIds.end() ? 0 : m_postings[it->second].size();
        const double idf = idfOf(df);
        const double qw = tfWeight(tf) * idf;
        queryNormSq += qw * qw;
        // An unknown term has already lengthened the query vector, which lowers similarity. With
        // one note holding just "a", the query "a b" scores 1 / √(1 + 1.693²), about 0.51.
        if (df == 0) return;
        for (const Posting& p : m_postings[it->second]) {
            // Each contribution is above zero, so a zero score means the slot has not been seen in
            // this query.
            if (m_scores[p.doc] == 0.0) touched.push_back(p.doc);
            m_scores[p.doc] += qw * tfWeight(p.tf) * idf;
        }
    });

    const double queryNorm = std::sqrt(queryNormSq);
    struct Candidate {
        double similarity;
        std::uint64_t order;
        std::uint32_t slot;
    };
    std::vector<Candidate> candidates;
    candidates.reserve(touched.size());
    for (std::uint32_t slot : touched) {
        const Doc& doc = m_docs[slot];
        const double score = m_scores[slot];
        // Cleared before the skip below, so an excluded note leaves no score behind for the next
        // query.
        m_scores[slot] = 0.0;
        if (doc.noteId == excludeNoteId || doc.normSq <= 0 || queryNorm == 0) continue;
        candidates.push_back(
            {std::clamp(score / (std::sqrt(doc.normSq) * queryNorm), 0.0, 1.0), doc.order, slot});
    }
    const auto better = [](const Candidate& a, const Candidate& b) {
        return a.similarity != b.similarity ? a.similarity > b.similarity : a.order < b.order;
    };
    const std::size_t keep = std::min(limit, candidates.size());
    // Sorts just the best `keep` entries; the unique order numbers make the result deterministic
    // when similarities tie.
    std::partial_sort(candidates.begin(), candidates.begin() + static_cast<std::ptrdiff_t>(keep),
                      candidates.end(), better);
    for (std::size_t i = 0; i < keep; ++i) {
        const Doc& doc = m_docs[candidates[i].slot];
        matches.push_back({doc.noteId, doc.info.title, doc.info.preview, candidates[i].similarity});
    }
    return matches;
}

}  // namespace kiv::server::ai
