/*
 * Tests SimilarityIndex in two ways: with small Russian notes whose ranking is plain to see, and
 * with random term lists checked against a cosine computed from scratch. The small tests send
 * notes and queries through the same tokenizer by way of the fixture's helpers. The random test
 * skips the tokenizer and mirrors each save and removal in a map, which must stay in step with the
 * index for the comparison to mean anything.
 */
#include "server/ai/similarity_index.h"
#include "server/ai/tokenizer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <random>
#include <set>

namespace kiv::server::ai {
namespace {

std::vector<std::string> termsOf(const std::string& text) {
    return threadTokenizer().terms(text);
}

class SimilarityIndexTest : public testing::Test {
protected:
    void add(const std::string& id, const std::string& text) {
        // Title and preview are derived from the id, so a match that carries another note's
        // details would show up.
        index.upsert(id, {"T " + id, "P " + id, {}, {}}, termsOf(text));
    }
    // Keeps the ranking order of the matches. By default nothing is excluded and at most ten ids
    // come back.
    std::vector<std::string> ids(const std::string& text, const std::string& exclude = "",
                                 std::size_t limit = 10) {
        std::vector<std::string> out;
        for (const SimilarNoteMatch& m : index.query(termsOf(text), exclude, limit))
            out.push_back(m.noteId);
        return out;
    }
    SimilarityIndex index;
};

TEST_F(SimilarityIndexTest, RanksTheRelatedNoteFirstAndNeverTheExcludedOne) {
    add("note-garden", "Посадил томаты в саду, поливаю сад каждое утро.");
    add("note-work", "Совещание по проекту затянулось, проект горит.");
    add("note-mixed", "Утро началось с кофе, потом работа.");
    // Word for word the query used below, so it would rank first if the exclusion did not work.
    add("note-self", "Томаты в саду растут, сад требует полива.");

    const auto matches =
        index.query(termsOf("Томаты в саду растут, сад требует полива."), "note-self", 3);
    ASSERT_FALSE(matches.empty());
    EXPECT_EQ(matches.front().noteId, "note-garden");
    EXPECT_EQ(matches.front().title, "T note-garden");
    EXPECT_EQ(matches.front().preview, "P note-garden");
    for (const auto& m : matches) {
        EXPECT_NE(m.noteId, "note-self");
        EXPECT_GT(m.similarity, 0.0);
        EXPECT_LE(m.similarity, 1.0);
    }
    // Without the exclusion the note finds itself, identical, at 1.
    const auto self = index.query(termsOf("Томаты в саду растут, сад требует полива."), "", 1);
    ASSERT_EQ(self.size(), 1u);
    EXPECT_EQ(self.front().noteId, "note-self");
    EXPECT_NEAR(self.front().similarity, 1.0, 1e-9);
    // Notes sharing no term are not listed; limit is honoured.
    EXPECT_EQ(ids("совещание", "", 10), std::vector<std::string>{"note-work"});
    // All four notes share a word with this query, so getting two back shows that the limit cuts
    // the list.
    EXPECT_EQ(ids("сад проект утро", "", 2).size(), 2u);
    EXPECT_TRUE(ids("", "", 5).empty());
}

TEST_F(SimilarityIndexTest, SaveReplacesTermsAndDeleteForgets) {
    add("note-a", "велосипед и горы");
    add("note-b", "море и пляж");
    EXPECT_EQ(ids("велосипед"), std::vector<std::string>{"note-a"});
    add("note-a", "море и солнце");  // rewritten: the old words no longer find it
    EXPECT_TRUE(ids("велосипед").empty());
    EXPECT_EQ(ids("солнце"), std::vector<std::string>{"note-a"});
    // Still two notes, because saving note-a again replaced it instead of adding a third.
    EXPECT_EQ(index.size(), 2u);
    EXPECT_TRUE(index.remove("note-b"));
    EXPECT_FALSE(index.remove("note-b"));
    // note-a gained this word when it was rewritten and note-b is gone, so one match remains.
    EXPECT_EQ(ids("море"), std::vector<std::string>{"note-a"});
    add("note-c", "пляж и море");  // reuses the freed slot
    // note-b also had this word, so a leftover entry from the removed note would appear here as a
    // second match.
    EXPECT_EQ(ids("пляж"), std::vector<std::string>{"note-c"});
}

// The index must give exactly the cosine a brute-force pass over all notes gives.
TEST_F(SimilarityIndexTest, MatchesBruteForceCosineAfterEdits) {
    // The fixed seed makes the sequence of edits repeatable, so a failure can be reproduced.
    std::mt19937 rng(7);
    std::vector<std::string> vocabulary;
    for (int i = 0; i < 60; ++i) vocabulary.push_back("w" + std::to_string(i));
    // Favours low indices, with a mean of 0.92 / 0.08 = 11.5, so some words occur in many notes
    // and others in few, which spreads the term weights. The modulo wraps the rare draws of 60 or
    // more.
    std::geometric_distribution<int> pick(0.08);
    std::map<std::string, std::vector<std::string>> notes;
    const auto randomTerms = [&] {
        std::vector<std::string> terms;
        // Gives 5 to 34 terms, often with repeats, so term counts above one are tested too.
        const int n = 5 + static_cast<int>(rng() % 30);
        for (int i = 0; i < n; ++i)
            terms.push_back(vocabulary[static_cast<std::size_t>(pick(rng)) % vocabulary.size()]);
        return terms;
    };
    const auto checkAgainstBruteForce = [&](int queries) {
        std::map<std::string, int> df;
        for (const auto& [id, terms] : notes)
            for (const auto& t : std::set<std::string>(terms.begin(), terms.end())) ++df[t];
        const double n = static_cast<double>(notes.size());
        const auto weights = [&](const std::vector<std::string>& terms) {
            std::map<std::string, double> w;
            for (const auto& t : terms) w[t] += 1;
            // A term used once and found in 1 of 3 notes weighs (1 + ln 1) * (ln(4 / 2) + 1),
            // about 1.693. The added ones keep the division defined for a query term that no note
            // has.
            for (auto& [t, tf] : w) tf = (1 + std::log(tf)) * (std::log((n + 1) / (df[t] + 1)) + 1);
            return w;
        };
        for (int q = 0; q < queries; ++q) {
            const std::vector<std::string> query = randomTerms();
            const auto qw = weights(query);
            double qn = 0;
            for (const auto& [t, w] : qw) qn += w * w;
            std::map<std::string, double> expected;
            for (const auto& [id, terms] : notes) {
                const auto dw = weights(terms);
                double dot = 0, dn = 0;
                for (const auto& [t, w] : dw) {
                    dn += w * w;
                    if (qw.contains(t)) dot += w * qw.at(t);
                }
                // dn and qn are sums of squares, so one root of their product gives both lengths.
                // Notes without a shared term are left out, as the index should leave them out.
                if (dot > 0) expected[id] = dot / std::sqrt(dn * qn);
            }
            // With the number of notes as the limit nothing is cut off, so the two result sets
            // must be equal in size.
            const auto matches = index.query(query, "", notes.size());
            ASSERT_EQ(matches.size(), expected.size());
            for (std::size_t i = 0; i < matches.size(); ++i) {
                EXPECT_NEAR(matches[i].similarity, expected.at(matches[i].noteId), 1e-9);
                if (i > 0) {
                    EXPECT_GE(matches[i - 1].similarity, matches[i].similarity);
                }
            }
        }
    };
    for (int i = 0; i < 200; ++i) {
        const std::string id = "note-" + std::to_string(i % 150);  // some notes are saved twice
        notes[id] = randomTerms();
        index.upsert(id, {}, notes[id]);
        // Fires at i = 0, 37, 74, 111, 148 and 185, removing notes 0, 18, 37, 55, 74 and 92. The
        // second round of saves brings back 0, 18 and 37, so 147 notes remain.
        if (i % 37 == 0) {
            index.remove("note-" + std::to_string(i / 2));
            notes.erase("note-" + std::to_string(i / 2));
        }
    }
    checkAgainstBruteForce(20);
    // The writing flow: existing notes re-saved between queries, so the index keeps its note
    // norms current save by save instead of recomputing them all.
    for (int round = 0; round < 300; ++round) {
        auto it = notes.begin();
        std::advance(it, static_cast<long>(rng() % notes.size()));
        it->second = randomTerms();
        if (round % 3 == 0)
            it->second.push_back("fresh" + std::to_string(round));  // a term no note had
        index.upsert(it->first, {}, it->second);
        // Checking at intervals, and not only at the end, shows an error in the running norms
        // close to the save that caused it.
        if (round % 25 == 0) checkAgainstBruteForce(2);
    }
    checkAgainstBruteForce(20);
}

}  // namespace
}  // namespace kiv::server::ai
