#include "server/ai/similarity_index.h"

#include <algorithm>
#include <cmath>

namespace kiv::server::ai {

namespace {

double tfWeight(std::uint32_t tf) { return 1.0 + std::log(static_cast<double>(tf)); }

// Counts equal neighbours of a sorted list.
template <typename F>
void forEachCount(std::vector<std::string_view> sorted, F&& visit)
{
    std::sort(sorted.begin(), sorted.end());
    for (std::size_t i = 0; i < sorted.size();) {
        std::size_t j = i;
        while (j < sorted.size() && sorted[j] == sorted[i]) ++j;
        visit(sorted[i], static_cast<std::uint32_t>(j - i));
        i = j;
    }
}

}  // namespace

double SimilarityIndex::idfOf(std::size_t df) const
{
    const double n = static_cast<double>(m_noteSlots.size());
    return std::log((n + 1.0) / (static_cast<double>(df) + 1.0)) + 1.0;
}

double SimilarityIndex::idf(std::string_view term) const
{
    const auto it = m_termIds.find(std::string(term));
    return idfOf(it == m_termIds.end() ? 0 : m_postings[it->second].size());
}

bool SimilarityIndex::contains(std::string_view noteId) const { return m_noteSlots.contains(std::string(noteId)); }

void SimilarityIndex::removeSlot(std::uint32_t slot)
{
    Doc& doc = m_docs[slot];
    for (const Posting& entry : doc.terms) {
        auto& list = m_postings[entry.doc];
        const auto it = std::find_if(list.begin(), list.end(), [&](const Posting& p) { return p.doc == slot; });
        if (it != list.end()) {
            *it = list.back();
            list.pop_back();
        }
    }
    doc = Doc{};
    m_freeSlots.push_back(slot);
    m_normsStale = true;
}

void SimilarityIndex::upsert(const std::string& noteId, IndexedNoteInfo info, const std::vector<std::string>& terms)
{
    std::uint64_t order = m_nextOrder++;
    if (const auto it = m_noteSlots.find(noteId); it != m_noteSlots.end()) {
        order = m_docs[it->second].order;  // an edit keeps the note's place among ties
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
    Doc& doc = m_docs[slot];
    doc.noteId = noteId;
    doc.info = std::move(info);
    doc.alive = true;
    doc.order = order;
    std::vector<std::string_view> views(terms.begin(), terms.end());
    forEachCount(std::move(views), [&](std::string_view term, std::uint32_t tf) {
        auto [it, inserted] = m_termIds.try_emplace(std::string(term), static_cast<std::uint32_t>(m_postings.size()));
        if (inserted) m_postings.emplace_back();
        m_postings[it->second].push_back({slot, tf});
        doc.terms.push_back({it->second, tf});
    });
    m_noteSlots.emplace(noteId, slot);
    m_normsStale = true;
}

bool SimilarityIndex::remove(const std::string& noteId)
{
    const auto it = m_noteSlots.find(noteId);
    if (it == m_noteSlots.end()) return false;
    const std::uint32_t slot = it->second;
    m_noteSlots.erase(it);
    removeSlot(slot);
    return true;
}

void SimilarityIndex::refreshNorms()
{
    std::vector<double> idfs(m_postings.size());
    for (std::size_t t = 0; t < m_postings.size(); ++t) idfs[t] = idfOf(m_postings[t].size());
    for (Doc& doc : m_docs) {
        if (!doc.alive) continue;
        double sum = 0;
        for (const Posting& entry : doc.terms) {
            const double w = tfWeight(entry.tf) * idfs[entry.doc];
            sum += w * w;
        }
        doc.norm = std::sqrt(sum);
    }
    m_normsStale = false;
}

std::vector<SimilarNoteMatch> SimilarityIndex::query(const std::vector<std::string>& terms,
                                                     std::string_view excludeNoteId, std::size_t limit)
{
    std::vector<SimilarNoteMatch> matches;
    if (limit == 0 || terms.empty() || m_noteSlots.empty()) return matches;
    if (m_normsStale) refreshNorms();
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
        if (df == 0) return;
        for (const Posting& p : m_postings[it->second]) {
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
        m_scores[slot] = 0.0;
        if (doc.noteId == excludeNoteId || doc.norm == 0 || queryNorm == 0) continue;
        candidates.push_back({std::clamp(score / (doc.norm * queryNorm), 0.0, 1.0), doc.order, slot});
    }
    const auto better = [](const Candidate& a, const Candidate& b) {
        return a.similarity != b.similarity ? a.similarity > b.similarity : a.order < b.order;
    };
    const std::size_t keep = std::min(limit, candidates.size());
    std::partial_sort(candidates.begin(), candidates.begin() + static_cast<std::ptrdiff_t>(keep), candidates.end(), better);
    for (std::size_t i = 0; i < keep; ++i) {
        const Doc& doc = m_docs[candidates[i].slot];
        matches.push_back({doc.noteId, doc.info.title, doc.info.preview, candidates[i].similarity});
    }
    return matches;
}

}  // namespace kiv::server::ai
