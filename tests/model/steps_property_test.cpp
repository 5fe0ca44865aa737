// Property: for random documents and a random step whose inverse is exact, applying the step and
// then its inverse gives back the same JSON text.

#include <gtest/gtest.h>
#include <rapidcheck.h>
#include <rapidcheck/gtest.h>

#include "tests/support/document_builders.h"

namespace kiv {
namespace {

using namespace kiv::test;

// The generator leaves out its upper bound, hence the + 1; with lo equal to hi it can only give
// lo. Dereferencing a RapidCheck generator works only while a property is running, so this and the
// helpers built on it can't be called from a plain test.
int pick(int lo, int hi) {
    return *rc::gen::inRange(lo, hi + 1);
}  // both ends included

// Normalised content: runs of a small alphabet (with a surrogate pair) and bold/italic marks.
Segments randomContent() {
    Segments content;
    const int runs = pick(0, 3);
    for (int r = 0; r < runs; ++r) {
        std::u16string text;
        const int len = pick(1, 4);
        for (int i = 0; i < len; ++i) {
            static const std::u16string alphabet = u"ab \u00e9";
            // Values 0 to 3 index the four characters of the alphabet, and 4 stands for the emoji.
            // The emoji takes two UTF-16 units, so a run of four draws can be up to eight units
            // long.
            const int k = pick(0, 4);
            text += k == 4 ? std::u16string(u"\U0001F600")
                           : std::u16string(1, alphabet[static_cast<std::size_t>(k)]);
        }
        std::vector<Mark> marks;
        // Two bits choose the marks: 0 gives none, 1 bold, 2 italic and 3 both. Bold always goes
        // first, so equal choices give equal mark lists.
        const int m = pick(0, 3);
        if ((m & 1) != 0) {
            marks.push_back(mk("bold"));
        }
        if ((m & 2) != 0) {
            marks.push_back(mk("italic"));
        }
        content.push_back({text, marks});
    }
    // Needed because neighbouring runs may draw the same marks, and because zero runs must become
    // the single empty segment.
    return normalizeSegments(content);
}

Document randomDocument() {
    std::vector<Block> blocks;
    const int count = pick(1, 5);
    for (int i = 0; i < count; ++i) {
        const std::string id = "b" + std::to_string(i);
        Block b = pick(0, 2) == 0
                      ? blk("heading", id, randomContent(), attrs({{u"level", pick(1, 3)}}))
                      : blk("paragraph", id, randomContent());
        // Only the type changes, so a heading that becomes a blockquote keeps its level attribute.
        // The child id, such as "b0c", can't clash with the top-level ids "b0" to "b4".
        if (pick(0, 3) == 0) {
            b.type = "blockquote";
            b.children.push_back(p(id + "c", randomContent()));
        }
        if (pick(0, 3) == 0) {
            // The range 0 to 1 is fixed whatever the text length, so on an empty block it reaches
            // past the end.
            b.annotations.push_back(ann("a" + std::to_string(i), "highlight", id, 0, id, 1));
        }
        blocks.push_back(std::move(b));
    }
    return doc(std::move(blocks));
}

// Needs a document with at least one block, which randomDocument provides. Merging blocks and
// removing marks are not drawn, because their inverses can lose detail, as the step table's stated
// undo results show.
StepPtr randomStep(const Document& d) {
    const auto all = flattenBlocks(d);
    const Block& target = *all[static_cast<std::size_t>(pick(0, static_cast<int>(all.size()) - 1))];
    const std::string& id = target.id;
    const int len = static_cast<int>(blockTextLength(target));
    const int from = pick(0, len);
    // Drawn from the range that starts at from, so the two are never reversed, but they may be
    // equal and give an empty range.
    const int to = pick(from, len);
    const auto f = static_cast<std::size_t>(from);
    const auto t = static_cast<std::size_t>(to);
    switch (pick(0, 10)) {
        case 0:
            return std::make_shared<InsertTextStep>(id, f, u"xy", std::vector<Mark>{mk("bold")});
        case 1:
            return std::make_shared<DeleteTextStep>(id, f, t);
        case 2:
            return std::make_shared<AddMarkStep>(id, f, t,
                                                 mk("underline"));  // never present before
        case 3:
            return std::make_shared<SetMarkRangeStep>(id, f, t, "bold",
                                                      mk("bold", attrs({{u"w", 1}})));
        case 4:
            return std::make_shared<RestoreBlockContentStep>(id, randomContent());
        case 5:
            return std::make_shared<DeleteBlockStep>(id);
        case 6:
            // There are at most five top-level blocks, so an index of 6 also tries insertion past
            // the end.
            return std::make_shared<InsertBlockStep>(static_cast<std::size_t>(pick(0, 6)),
                                                     p("fresh", u"new"));
        case 7:
            return std::make_shared<SetBlockTypeStep>(id, "code", attrs({{u"language", u"c"}}));
        case 8:
            return std::make_shared<SetBlockAttributesStep>(
                id, AttributeUpdates{{u"level", std::nullopt}, {u"extra", json::Value(u"v")}});
        case 9:
            // The inverse of a split drops collapse keys; the generated blocks have none, so the
            // round trip stays exact here.
            return std::make_shared<SplitBlockStep>(id, f, "fresh");
        default:
            return std::make_shared<AddAnnotationStep>(ann("new", "comment", id, from, id, to));
    }
}

RC_GTEST_PROP(StepProperty, ApplyThenInverseGivesTheSameJson, ()) {
    const Document before = randomDocument();
    const std::string json = serializeDocument(before);
    StepPtr step = randomStep(before);
    // Must come before invert: a step such as a deletion knows only an id and offsets when built,
    // and the text its inverse brings back is no longer in the resulting document.
    const Document after = step->apply(before).doc;
    RC_ASSERT(serializeDocument(before) == json);
    const Document undone = step->invert(after)->apply(after).doc;
    RC_ASSERT(serializeDocument(undone) == json);
    RC_ASSERT(serializeDocument(parseDocument(serializeDocument(after))) ==
              serializeDocument(after));
}

}  // namespace
}  // namespace kiv
