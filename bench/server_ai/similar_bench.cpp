// Similar-note search over 10,000 generated notes: the per-user inverted index against a
// brute-force TF-IDF cosine over every note, measured side by side on the same queries.
//
//   build-*/bench/kiv_server_ai_bench
//
// SideBySide counters: p50/p95 per query in microseconds for both, the p95 speed-up, and the
// share of queries whose top match is the same note in both. QueryAfterSave / QueryAfterNewNote:
// a save of an open note, or a new note, followed by a query, each beside the brute force.

#include "server/ai/similarity_index.h"
#include "server/ai/tokenizer.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

namespace {

using namespace kiv::server::ai;

constexpr int kNotes = 10000;
constexpr int kQueries = 200;
constexpr std::size_t kLimit = 10;

struct Corpus {
    std::vector<std::string> ids;
    std::vector<std::string> texts;
    std::vector<std::vector<std::string>> terms;
    std::vector<std::string> queries;
    std::vector<std::string> queryExcludes;
};

// Words built from syllables (half Cyrillic, half Latin), drawn with a Zipf-like skew so that a
// few words are common and most are rare, as in real notes.
const Corpus& corpus() {
    static const Corpus c = [] {
        Corpus out;
        std::mt19937 rng(42);
        const std::vector<std::string> ru = {"ка", "ро", "ми", "ла", "ст", "на",
                                             "ве", "до", "зо", "пу", "ше", "ты"};
        const std::vector<std::string> en = {"ka", "ro", "mi", "la", "st",  "na",
                                             "ve", "do", "zo", "pu", "she", "ty"};
        std::vector<std::string> vocabulary;
        for (int i = 0; i < 8000; ++i) {
            const auto& syllables = i % 2 == 0 ? ru : en;
            std::string word;
            const int n = 2 + static_cast<int>(rng() % 3);
            for (int k = 0; k < n; ++k) word += syllables[rng() % syllables.size()];
            vocabulary.push_back(word + (i % 2 == 0 ? "ов" : "er"));
        }
        std::vector<double> weights;
        for (std::size_t i = 0; i < vocabulary.size(); ++i)
            weights.push_back(1.0 / std::pow(static_cast<double>(i + 1), 0.9));
        std::discrete_distribution<std::size_t> pick(weights.begin(), weights.end());
        Tokenizer tokenizer;
        for (int i = 0; i < kNotes; ++i) {
            std::string text;
            const int words = 60 + static_cast<int>(rng() % 140);
            for (int w = 0; w < words; ++w) {
                text += vocabulary[pick(rng)];
                text += (w % 12 == 11) ? ". " : " ";
            }
            out.ids.push_back("note-" + std::to_string(i));
            out.terms.push_back(tokenizer.terms(text));
            out.texts.push_back(std::move(text));
        }
        // A query is the opening of a note (as the writing hint sends it), excluding that note.
        for (int q = 0; q < kQueries; ++q) {
            const std::size_t n = static_cast<std::size_t>(rng() % kNotes);
            out.queries.push_back(
                out.texts[n].substr(0, std::min<std::size_t>(out.texts[n].size(), 400)));
            out.queryExcludes.push_back(out.ids[n]);
        }
        return out;
    }();
    return c;
}

SimilarityIndex& index() {
    static SimilarityIndex idx = [] {
        SimilarityIndex built;
        const Corpus& c = corpus();
        for (int i = 0; i < kNotes; ++i)
            built.upsert(c.ids[static_cast<std::size_t>(i)], {},
                         c.terms[static_cast<std::size_t>(i)]);
        return built;
    }();
    return idx;
}

// The baseline: every note's term counts kept in a hash map (tokenised once, as the index is),
// document frequencies precomputed, and a full cosine against each note per query.
struct BruteForce {
    std::vector<std::unordered_map<std::string, std::uint32_t>> counts;
    std::unordered_map<std::string, std::uint32_t> df;

    BruteForce() {
        for (const auto& terms : corpus().terms) {
            std::unordered_map<std::string, std::uint32_t> c;
            for (const auto& t : terms) ++c[t];
            for (const auto& [t, n] : c) ++df[t];
            counts.push_back(std::move(c));
        }
    }

    double idf(const std::string& t) const {
        const auto it = df.find(t);
        const double d = it == df.end() ? 0 : it->second;
        return std::log((static_cast<double>(counts.size()) + 1) / (d + 1)) + 1;
    }

    std::string top(const std::vector<std::string>& queryTerms, const std::string& exclude) const {
        std::unordered_map<std::string, double> q;
        for (const auto& t : queryTerms) q[t] += 1;
        double qn = 0;
        for (auto& [t, tf] : q) {
            tf = (1 + std::log(tf)) * idf(t);
            qn += tf * tf;
        }
        qn = std::sqrt(qn);
        std::vector<std::pair<double, std::size_t>> scored;
        for (std::size_t i = 0; i < counts.size(); ++i) {
            if (corpus().ids[i] == exclude) continue;
            double dot = 0, dn = 0;
            for (const auto& [t, tf] : counts[i]) {
                const double w = (1 + std::log(static_cast<double>(tf))) * idf(t);
                dn += w * w;
                if (const auto it = q.find(t); it != q.end()) dot += w * it->second;
            }
            if (dot > 0) scored.emplace_back(dot / (std::sqrt(dn) * qn), i);
        }
        const std::size_t keep = std::min(kLimit, scored.size());
        std::partial_sort(scored.begin(), scored.begin() + static_cast<std::ptrdiff_t>(keep),
                          scored.end(), [](const auto& a, const auto& b) {
                              return a.first != b.first ? a.first > b.first : a.second < b.second;
                          });
        return keep == 0 ? std::string() : corpus().ids[scored.front().second];
    }
};

double percentile(std::vector<double> v, double p) {
    std::sort(v.begin(), v.end());
    return v[static_cast<std::size_t>(p * static_cast<double>(v.size() - 1))];
}

// Per-call times of the index and of the brute force, taken side by side in one run.
struct SideBySide {
    using Clock = std::chrono::steady_clock;
    std::vector<double> indexUs;
    std::vector<double> bruteUs;

    void add(Clock::time_point t0, Clock::time_point t1, Clock::time_point t2) {
        indexUs.push_back(std::chrono::duration<double, std::micro>(t1 - t0).count());
        bruteUs.push_back(std::chrono::duration<double, std::micro>(t2 - t1).count());
    }

    void report(benchmark::State& state) const {
        state.counters["index_p50_us"] = percentile(indexUs, 0.50);
        state.counters["index_p95_us"] = percentile(indexUs, 0.95);
        state.counters["brute_p50_us"] = percentile(bruteUs, 0.50);
        state.counters["brute_p95_us"] = percentile(bruteUs, 0.95);
        state.counters["speedup_p95"] = percentile(bruteUs, 0.95) / percentile(indexUs, 0.95);
    }
};

void BM_SimilarIndex(benchmark::State& state) {
    const Corpus& c = corpus();
    SimilarityIndex& idx = index();
    std::size_t q = 0;
    for (auto _ : state) {
        auto matches = idx.query(threadTokenizer().terms(c.queries[q]), c.queryExcludes[q], kLimit);
        benchmark::DoNotOptimize(matches);
        q = (q + 1) % c.queries.size();
    }
}
BENCHMARK(BM_SimilarIndex)->Unit(benchmark::kMicrosecond);

void BM_SimilarSideBySide(benchmark::State& state) {
    const Corpus& c = corpus();
    SimilarityIndex& idx = index();
    static const BruteForce brute;
    using Clock = SideBySide::Clock;
    SideBySide times;
    int agree = 0, total = 0;
    for (auto _ : state) {
        for (std::size_t q = 0; q < c.queries.size(); ++q) {
            const auto t0 = Clock::now();
            const auto matches =
                idx.query(threadTokenizer().terms(c.queries[q]), c.queryExcludes[q], kLimit);
            const auto t1 = Clock::now();
            const std::string bruteTop =
                brute.top(threadTokenizer().terms(c.queries[q]), c.queryExcludes[q]);
            times.add(t0, t1, Clock::now());
            ++total;
            if (!matches.empty() && matches.front().noteId == bruteTop) ++agree;
        }
    }
    times.report(state);
    state.counters["same_top_match"] = static_cast<double>(agree) / total;
}
BENCHMARK(BM_SimilarSideBySide)->Unit(benchmark::kMillisecond)->Iterations(1);

// Keeping the index current: one note re-saved (its terms replaced) in a 10,000-note index.
void BM_SimilarIndexUpsert(benchmark::State& state) {
    const Corpus& c = corpus();
    SimilarityIndex& idx = index();
    std::size_t n = 0;
    for (auto _ : state) {
        idx.upsert(c.ids[n], {}, c.terms[n]);
        n = (n + 1) % c.ids.size();
    }
}
BENCHMARK(BM_SimilarIndexUpsert)->Unit(benchmark::kMicrosecond);

// The writing flow: the open note is saved with a sentence more (a dozen words, some new to the
// collection), then a similar-note query follows; the same query through the brute force is
// timed beside it. Re-saving a note keeps the norms current by adjusting only the notes that
// share a term whose document frequency moved.
void BM_SimilarQueryAfterSave(benchmark::State& state) {
    const Corpus& c = corpus();
    SimilarityIndex& idx = index();
    static const BruteForce brute;
    using Clock = SideBySide::Clock;
    SideBySide times;
    std::size_t q = 0;
    for (auto _ : state) {
        std::vector<std::string> written = c.terms[q];
        const auto& next = c.terms[(q + 1) % c.terms.size()];
        written.insert(
            written.end(), next.begin(),
            next.begin() + static_cast<std::ptrdiff_t>(std::min<std::size_t>(12, next.size())));
        written.push_back("draftword" + std::to_string(q));
        const auto queryTerms = threadTokenizer().terms(c.queries[q % c.queries.size()]);
        const auto t0 = Clock::now();
        idx.upsert(c.ids[q], {}, written);
        auto matches = idx.query(queryTerms, c.ids[q], kLimit);
        const auto t1 = Clock::now();
        const std::string top = brute.top(queryTerms, c.ids[q]);
        times.add(t0, t1, Clock::now());
        benchmark::DoNotOptimize(matches);
        benchmark::DoNotOptimize(top);
        idx.upsert(c.ids[q], {}, c.terms[q]);  // back as it was, for the other benchmarks
        q = (q + 1) % c.ids.size();
    }
    times.report(state);
}
BENCHMARK(BM_SimilarQueryAfterSave)->Unit(benchmark::kMillisecond)->Iterations(200);

// A new note joins (every idf moves, so the next query recomputes all norms from the postings),
// then a query; the brute force beside it.
void BM_SimilarQueryAfterNewNote(benchmark::State& state) {
    const Corpus& c = corpus();
    SimilarityIndex& idx = index();
    static const BruteForce brute;
    using Clock = SideBySide::Clock;
    SideBySide times;
    std::size_t q = 0;
    for (auto _ : state) {
        const auto queryTerms = threadTokenizer().terms(c.queries[q % c.queries.size()]);
        const auto t0 = Clock::now();
        idx.upsert("new-note", {}, c.terms[q]);
        auto matches = idx.query(queryTerms, "new-note", kLimit);
        const auto t1 = Clock::now();
        const std::string top = brute.top(queryTerms, "new-note");
        times.add(t0, t1, Clock::now());
        benchmark::DoNotOptimize(matches);
        benchmark::DoNotOptimize(top);
        idx.remove("new-note");
        q = (q + 1) % c.ids.size();
    }
    times.report(state);
}
BENCHMARK(BM_SimilarQueryAfterNewNote)->Unit(benchmark::kMillisecond)->Iterations(100);

}  // namespace

BENCHMARK_MAIN();
