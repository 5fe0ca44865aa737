// The editor validates, counts and decorates per touched block. These properties drive random
// command sequences over random documents (valid and invalid ones, nested blocks, cross-block and
// misplaced annotations, repeated ids) and compare every verdict, the decorations and the counts
// with a recomputation over the whole document.

#include "editor_fixture.h"

#include "editor/core/params.h"
#include "model/document/queries.h"
#include "model/format/document_json.h"
#include "model/steps/steps.h"
#include "model/text/utf.h"

#include <gtest/gtest.h>
#include <rapidcheck.h>
#include <rapidcheck/gtest.h>

#include <map>
#include <random>

using namespace kiv;
using namespace kiv::test;

namespace {

// Computes, before the engine applies a transaction, what the whole-document check says.
class Oracle final : public Plugin {
public:
    // Takes the caller's schema pointer by reference, so that variable must live as long as
    // transactions are checked. Lower priority numbers go first, which places the oracle behind
    // the default plugins.
    explicit Oracle(const Schema*& schema) : Plugin("oracle", "1", 100000), m_schema(schema) {}
    BeforeApply onBeforeApply(const Transaction& t, const Document& doc) override {
        try {
            // Steps are applied to get a separate next document, and an empty error list means it
            // is valid. Steps that throw count as a refusal, because such a transaction cannot be
            // applied either.
            Document next = applySteps(doc, t.steps);
            expected.push_back(m_schema->validateDocument(next).empty());
        } catch (const std::exception&) {
            expected.push_back(false);
        }
        // The oracle just records its verdict and lets the transaction through, so that the engine
        // has to reach its own.
        return BeforeApply::pass();
    }
    std::vector<bool> expected;

private:
    const Schema*& m_schema;
};

// Seeded random choices, so that a seed reproduces the same document and commands. below(n) yields
// 0 to n - 1, and 0 for n of zero or less, where the distribution would have an invalid range.
// chance(30) is true for the draws 0 to 29. pick needs a non-empty vector.
struct Rng {
    std::mt19937 gen;
    int below(int n) { return n <= 0 ? 0 : std::uniform_int_distribution<int>(0, n - 1)(gen); }
    bool chance(int percent) { return below(100) < percent; }
    template <typename T>
    const T& pick(const std::vector<T>& v) {
        return v[static_cast<std::size_t>(below(static_cast<int>(v.size())))];
    }
};

std::u16string randomText(Rng& rng) {
    static const std::vector<std::u16string> pieces{u"a", u"b",    u" ",      u"[", u"]",
                                                    u"x", u"word", u"\u0434", u"  "};
    std::u16string t;
    const int n = rng.below(5);
    for (int i = 0; i < n; ++i) t += rng.pick(pieces);
    return t;
}

Segments randomContent(Rng& rng) {
    Segments segs;
    const int n = 1 + rng.below(3);
    for (int i = 0; i < n; ++i) {
        std::vector<Mark> marks;
        if (rng.chance(30)) marks.push_back(Mark{"bold", std::nullopt});
        if (rng.chance(10)) {
            json::Object a;
            a.set(u"noteId", json::Value(u"n1"));
            marks.push_back(Mark{"noteLink", json::Value(a)});
        }
        if (rng.chance(3)) marks.push_back(Mark{"sparkle", std::nullopt});
        std::u16string text = randomText(rng);
        // An empty text is kept for the first segment alone, so the content has at least one
        // segment and empty blocks do occur.
        if (text.empty() && i > 0) continue;
        segs.push_back(TextSegment{text, marks});
    }
    return segs;
}

// The counter is shared by all blocks and annotations of a document, which makes their ids unique
// here; repeated ids are introduced on purpose in randomDoc. Half of the twelve kinds leave the
// block a paragraph.
Block randomBlock(Rng& rng, int& counter, bool allowChildren) {
    Block b = createBlock("paragraph", randomContent(rng));
    b.id = "b" + std::to_string(counter++);
    const int kind = rng.below(12);
    if (kind == 0) {
        b.type = "heading";
        // About 15 in 100 headings go without a level, which makes the whole document invalid from
        // the start.
        if (!rng.chance(15)) b.attrs.set(u"level", json::Value(1 + rng.below(3)));
    } else if (kind == 1) {
        b.type = "todo-item";
        b.attrs.set(u"checked", json::Value(rng.chance(50)));
    } else if (kind == 2) {
        b.type = "callout";
        b.attrs.set(u"variant", json::Value(rng.chance(20) ? u"danger" : u"tip"));
    } else if (kind == 3) {
        b.type = "horizontal-rule";
        b.content = {TextSegment{rng.chance(20) ? u"x" : u"", {}}};
    } else if (kind == 4 && allowChildren) {
        b.type = "blockquote";
        const int n = 1 + rng.below(2);
        // Children are made with allowChildren false, so nesting stops at one level below the top.
        for (int i = 0; i < n; ++i) b.children.push_back(randomBlock(rng, counter, false));
    } else if (kind == 5 && rng.chance(20)) {
        b.type = "mystery";
    }
    if (rng.chance(30)) {
        // The length is measured after the kind was chosen, since a horizontal rule replaces the
        // content and an earlier length could reach past the new text.
        const double len = static_cast<double>(blockTextLength(b));
        b.annotations.push_back(
            Annotation{"a" + std::to_string(counter++), "highlight", {}, {{b.id, 0}, {b.id, len}}});
    }
    return b;
}

Document randomDoc(Rng& rng) {
    int counter = 0;
    std::vector<Block> blocks;
    const int n = 1 + rng.below(7);
    for (int i = 0; i < n; ++i) blocks.push_back(randomBlock(rng, counter, true));
    if (rng.chance(5) && blocks.size() > 1) blocks.back().id = blocks.front().id;  // a repeated id
    if (rng.chance(10) && blocks.size() > 1) {
        // A block-local annotation that names another block.
        blocks.back().annotations.push_back(
            Annotation{"far",
                       "comment",
                       json::Object{{u"commentId", json::Value(u"c")}},
                       {{blocks.front().id, 0}, {blocks.front().id, 0}}});
    }
    Document doc = createDocument(std::move(blocks), "doc");
    // Runs from the first to the last top-level block. When the last one was given the first one's
    // id, both ends name the same id.
    if (rng.chance(40) && doc.blocks.size() > 1) {
        doc.crossBlockAnnotations.push_back(
            Annotation{"x" + std::to_string(counter++),
                       "highlight",
                       {},
                       {{doc.blocks.front().id, 0}, {doc.blocks.back().id, 0}}});
    }
    return doc;
}

// Picks from nested blocks as well as top-level ones. In about 3 of 100 draws, or with no blocks
// at all, it names a block "missing" so that commands also meet unknown ids. The + 1 lets the
// offset reach the end of the text: a length of 4 gives 0 to 4.
DocumentPosition randomPosition(Rng& rng, const Document& doc) {
    const auto flat = flattenBlocks(doc);
    if (flat.empty() || rng.chance(3)) return {"missing", 0};
    const Block* b = flat[static_cast<std::size_t>(rng.below(static_cast<int>(flat.size())))];
    return {b->id, static_cast<double>(rng.below(static_cast<int>(blockTextLength(*b)) + 1))};
}

std::string randomBlockId(Rng& rng, const Document& doc) {
    return randomPosition(rng, doc).blockId;
}

// Performs one random operation. The random draws depend on the generator and the current
// document, so two editors with equal documents and equal generators get the same operation. The
// callers ignore the result and compare states instead.
bool runCommand(Rng& rng, Harness& h) {
    Editor& e = h.editor;
    const Document& doc = e.doc();
    switch (rng.below(20)) {
        case 0:
        case 1: {
            const auto a = randomPosition(rng, doc);
            // In 60 of 100 draws the selection is a caret; otherwise it can run backwards or
            // across blocks.
            const auto b = rng.chance(60) ? a : randomPosition(rng, doc);
            e.updateSelection(Selection{a, b, a == b});
            return true;
        }
        case 2:
        case 3:
            return h.content.beforeInput("insertText", randomText(rng)), true;
        case 4:
            return e.dispatch(Command{"deleteBackward", {}, "user"});
        case 5:
            return e.dispatch(Command{"deleteForward", {}, "user"});
        case 6:
            return e.dispatch(Command{"splitBlock", {}, "user"});
        case 7:
            return h.state.toggleMark(rng.chance(50) ? "bold" : "italic"), true;
        case 8: {
            static const std::vector<std::string> types{"paragraph", "heading", "todo-item",
                                                        "callout",   "zzz",     "horizontal-rule"};
            json::Object attrs;
            // The level is passed whatever type is picked, and left out in 40 of 100 draws, so
            // some changes to a heading have to be refused.
            if (rng.chance(60)) attrs.set(u"level", json::Value(2));
            return h.state.setBlockType(rng.pick(types), attrs);
        }
        case 9:
            return e.dispatch(Command{"toggleCollapse", {}, "user"});
        case 10: {
            json::Object p;
            p.set(u"annotationType", json::Value(rng.chance(70) ? u"highlight" : u"entity-link"));
            // The braces fix the order of the two draws from left to right, so a seed gives the
            // same range each time.
            p.set(u"range", rangeToJson({randomPosition(rng, doc), randomPosition(rng, doc)}));
            if (rng.chance(50))
                p.set(u"attributes", json::Value(json::Object{{u"entityId", json::Value(u"e")}}));
            return e.dispatch(Command{"addAnnotation", p, "user"});
        }
        case 11: {
            // The placeholder id keeps the list from being empty, which pick needs, and also tries
            // a removal that may find nothing.
            std::vector<std::string> ids{"none"};
            for (const Block* b : flattenBlocks(doc))
                for (const auto& a : b->annotations) ids.push_back(a.id);
            for (const auto& a : doc.crossBlockAnnotations) ids.push_back(a.id);
            return h.highlight.removeHighlight(rng.pick(ids));
        }
        case 12:
            return h.highlight.eraseHighlight({randomPosition(rng, doc), randomPosition(rng, doc)});
        case 13:
            return e.undo();
        case 14:
            return e.redo();
        case 15: {
            json::Object p;
            p.set(u"noteId", json::Value(u"n7"));
            p.set(u"noteTitle", json::Value(u"Seven"));
            return e.dispatch(Command{"insertNoteLink", p, "user"});
        }
        case 16:
            return h.content.beforeInput("insertParagraph", std::nullopt);
        case 17: {
            // Raw block insertion, sometimes with a repeated id or under a parent.
            Block b = createBlock(rng.chance(80) ? "paragraph" : "list-item",
                                  {TextSegment{randomText(rng), {}}});
            if (rng.chance(40)) b.id = randomBlockId(rng, doc);
            std::optional<std::string> parent;
            if (rng.chance(30)) parent = randomBlockId(rng, doc);
            auto t = e.transactionEngine().createTransaction();
            // The index is drawn from the top-level count, inclusive of its end, even when a
            // parent was chosen, so it may not fit that parent's children.
            t.addStep(std::make_shared<InsertBlockStep>(
                static_cast<std::size_t>(rng.below(static_cast<int>(doc.blocks.size()) + 1)), b,
                parent));
            return e.applyTransaction(t.build());
        }
        case 18: {
            auto t = e.transactionEngine().createTransaction();
            t.addStep(std::make_shared<DeleteBlockStep>(randomBlockId(rng, doc)));
            return e.applyTransaction(t.build());
        }
        // Only the draw 19 gets here. The id can belong to any type of block, or to none.
        default: {
            json::Object p;
            p.set(u"blockId", json::Value(fromUtf8(randomBlockId(rng, doc))));
            return e.dispatch(Command{"toggleTodoChecked", p, "user"});
        }
    }
}

// Keys decorations by id so that two lists compare equal whatever their order. If an id occurs
// twice, the later one wins.
std::map<std::string, Decoration> byId(const std::vector<Decoration>& list) {
    std::map<std::string, Decoration> out;
    for (const auto& d : list) out[d.id] = d;
    return out;
}

// Builds document and commands from one seed and compares the incremental editor with full
// recomputation after each of 30 operations.
void checkEquivalence(std::uint32_t seed) {
    Rng rng{std::mt19937(seed)};
    const Document doc = randomDoc(rng);
    Harness h(doc, std::nullopt, true);
    const Schema* schema = &h.editor.schema();
    auto oracle = std::make_shared<Oracle>(schema);
    // The oracle joins after construction so that it sees every later transaction.
    h.editor.pluginHost().registerPlugin(oracle);
    const int steps = 30;
    for (int i = 0; i < steps; ++i) {
        // One operation may lead to no transaction, one or several, so the verdicts are compared
        // as counts from this mark onwards.
        const std::size_t before = oracle->expected.size();
        const double version = h.editor.doc().version;
        runCommand(rng, h);
        // Every transaction that reached the engine: accepted exactly when the whole check passes.
        const auto applied = static_cast<std::size_t>(h.editor.doc().version - version);
        std::size_t expectedApplied = 0;
        for (std::size_t k = before; k < oracle->expected.size(); ++k)
            expectedApplied += oracle->expected[k] ? 1 : 0;
        RC_ASSERT(applied == expectedApplied);
        const EditorStats full = computeEditorStats(h.editor.doc());
        RC_ASSERT(h.editor.stats() == full);
        // Uses the editor's present state, so that the plugins asked directly below see the same
        // input as the incremental path.
        const DecorationContext ctx{h.editor.doc(), h.editor.selection(), h.editor.toolMode(),
                                    h.editor.getGesturePreview()};
        std::vector<Decoration> all;
        for (const auto& p : h.editor.pluginHost().plugins())
            if (p->decorates()) {
                // Each decorating plugin is asked about the whole document, bypassing whatever the
                // editor kept from earlier updates.
                auto part = p->onDecorate(ctx);
                all.insert(all.end(), part.begin(), part.end());
            }
        RC_ASSERT(byId(h.editor.getDecorations()) == byId(all));
    }
}

// RapidCheck generates the seed alone, and everything else follows from it, so a reported seed is
// enough to replay a failure.
RC_GTEST_PROP(IncrementalEditor, VerdictsDecorationsAndCountsEqualFullRecomputation,
              (std::uint32_t seed)) {
    checkEquivalence(seed);
}

TEST(IncrementalEditor, FullAndIncrementalModesGiveTheSameDocuments) {
    for (std::uint32_t seed = 1; seed <= 40; ++seed) {
        SCOPED_TRACE(seed);
        Rng a{std::mt19937(seed)};
        const Document doc = randomDoc(a);
        Harness inc(doc, std::nullopt, true);
        Harness full(doc, std::nullopt, false);
        // Both generators start from the same seed, so the two editors receive the same commands
        // as long as their documents agree.
        Rng r1{std::mt19937(seed * 7)}, r2{std::mt19937(seed * 7)};
        for (int i = 0; i < 25; ++i) {
            runCommand(r1, inc);
            runCommand(r2, full);
            // These assertions end the test at the first difference. After that the generators
            // would draw for different documents, and later mismatches would say nothing new.
            ASSERT_EQ(inc.editor.doc().version, full.editor.doc().version);
            ASSERT_EQ(texts(inc.editor.doc()), texts(full.editor.doc()));
            ASSERT_EQ(inc.editor.stats(), full.editor.stats());
            ASSERT_EQ(inc.editor.getDecorations().size(), full.editor.getDecorations().size());
        }
    }
}

}  // namespace
