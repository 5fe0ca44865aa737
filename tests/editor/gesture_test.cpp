/*
 * Feeds pointer events into the editor and checks which highlights end up in the document. A fake
 * hit test turns points into text positions, so a stroke's coordinates read directly as block and
 * offset. The gesture engine's timers run on the harness clock: a press turns into a long press,
 * and a finished gesture returns to idle, when the test advances time or runs pending work.
 */
#include "editor_fixture.h"

#include "model/document/queries.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>

using namespace kiv;
using namespace kiv::test;

namespace {

// Answers x as an offset into the block named by y: y 0 → "b0", y 1 → "b1"; x < 0 misses.
class GridHitTest final : public HitTestProvider {
public:
    std::optional<HitTestResult> hitTest(ViewportPoint p) override {
        if (p.x < 0) return std::nullopt;
        return HitTestResult{DocumentPosition{"b" + std::to_string(static_cast<int>(p.y)), p.x},
                             "after"};
    }
};

// A comparable summary of a stored highlight without its id, since ids are generated and cannot be
// written into expectations.
struct Highlight {
    std::string color;
    DocumentRange range;
    bool operator==(const Highlight&) const = default;
};

// Lists block highlights in document order, followed by cross-block ones. Nested blocks are not
// visited, and a highlight without a colour shows as "?".
std::vector<Highlight> highlights(const Document& doc) {
    std::vector<Highlight> out;
    auto add = [&](const Annotation& a) {
        if (a.type != "highlight") return;
        const json::Value* c = a.attrs.find(u"color");
        out.push_back(Highlight{c ? u8(c->asString()) : "?", a.range});
    };
    for (const Block& b : doc.blocks)
        for (const auto& a : b.annotations) add(a);
    for (const auto& a : doc.crossBlockAnnotations) add(a);
    return out;
}

DocumentRange r(std::string a, double ao, std::string h, double ho) {
    return DocumentRange{{std::move(a), ao}, {std::move(h), ho}};
}

struct GestureFixture : ::testing::Test {
    Harness h{makeDoc({{"paragraph", "0123456789abc"}, {"paragraph", "second"}})};
    GridHitTest grid;
    void SetUp() override { h.editor.setHitTestProvider(&grid); }
    void stroke(ViewportPoint from, ViewportPoint to) {
        h.editor.pointerDown(from);
        h.editor.pointerMove(to);
        h.editor.pointerUp(to);
        // Lets the engine go from Ended back to Idle, so that the next stroke starts afresh.
        h.time.runPending();
    }
};

TEST_F(GestureFixture, StrokesStoreHighlightsAsDrawn) {
    h.highlight.setActive(true);
    h.highlight.setColor("green");
    stroke({2, 0}, {9, 0});
    // The range keeps the direction of the stroke: drawn from 9 to 2, it is stored as 9 to 2 and
    // not put in order.
    stroke({9, 0}, {2, 0});
    stroke({4, 0}, {2, 1});
    EXPECT_EQ(highlights(h.editor.doc()), (std::vector<Highlight>{{"green", r("b0", 2, "b0", 9)},
                                                                  {"green", r("b0", 9, "b0", 2)},
                                                                  {"green", r("b0", 4, "b1", 2)}}));
    EXPECT_EQ(h.state.stats().highlights, 3u);
    EXPECT_EQ(h.editor.gestureEngine().getState().phase, GesturePhase::Idle);
    EXPECT_FALSE(h.editor.decorationRegistry().get("highlight-preview-active"));
}

TEST_F(GestureFixture, TapMissAndCancelledStrokeStoreNothing) {
    h.highlight.setActive(true);
    stroke({3, 0}, {3, 0});   // a tap
    stroke({-1, 0}, {5, 0});  // the press misses the text
    h.editor.pointerDown({1, 0});
    h.editor.pointerMove({6, 0});
    ASSERT_TRUE(h.editor.getGesturePreview());
    EXPECT_TRUE(h.editor.decorationRegistry().get("highlight-preview-active"));
    h.highlight.setActive(false);  // leaving the tool cancels the stroke
    EXPECT_FALSE(h.editor.getGesturePreview());
    EXPECT_FALSE(h.editor.decorationRegistry().get("highlight-preview-active"));
    // The release arrives after the cancellation and must not store the stroke after all; the
    // version is still 1.
    h.editor.pointerUp({6, 0});
    EXPECT_TRUE(highlights(h.editor.doc()).empty());
    EXPECT_EQ(h.editor.doc().version, 1);
}

TEST_F(GestureFixture, EraseSplitsOverlapsAndIgnoresTouchingEnds) {
    struct Case {
        const char* name;
        DocumentRange erase;
        std::vector<Highlight> after;
    };
    // Starting from a highlight over 2 to 9, erasing 4 to 6 leaves 2 to 4 and 6 to 9. Erasing 9 to
    // 12 shares just the end point and changes nothing, while the backwards range 5 to 0 works
    // like 0 to 5.
    const std::vector<Case> cases = {
        {"middle",
         r("b0", 4, "b0", 6),
         {{"pink", r("b0", 2, "b0", 4)}, {"pink", r("b0", 6, "b0", 9)}}},
        {"touching end", r("b0", 9, "b0", 12), {{"pink", r("b0", 2, "b0", 9)}}},
        {"backwards over the start", r("b0", 5, "b0", 0), {{"pink", r("b0", 5, "b0", 9)}}},
        {"whole", r("b0", 0, "b1", 0), {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Harness fresh(makeDoc({{"paragraph", "0123456789abc"}, {"paragraph", "second"}}));
        fresh.highlight.addHighlight(r("b0", 2, "b0", 9), "pink");
        const std::string oldId = fresh.editor.doc().blocks[0].annotations.at(0).id;
        const double version = fresh.editor.doc().version;
        const bool changed = fresh.highlight.eraseHighlight(c.erase);
        EXPECT_EQ(highlights(fresh.editor.doc()), c.after);
        EXPECT_EQ(changed, std::string(c.name) != "touching end");
        // An erase is one transaction even when it swaps one highlight for two pieces, so the
        // version rises by exactly 1, or by 0 when nothing overlaps.
        EXPECT_EQ(fresh.editor.doc().version, version + (changed ? 1 : 0));
        if (changed) {
            // The remaining pieces get new ids; none may keep the id of the highlight that was
            // cut.
            for (const auto& a : fresh.editor.doc().blocks[0].annotations) EXPECT_NE(a.id, oldId);
        }
    }
}

TEST_F(GestureFixture, EraserStrokeAndSelectionHighlightWithEraserColour) {
    h.highlight.addHighlight(r("b0", 2, "b0", 9));
    // "eraser" is not a colour to store, so the call gives false. It leaves the yellow highlight
    // whole, as the later split into 2 to 3 and 5 to 9 shows.
    EXPECT_FALSE(h.highlight.addHighlight(r("b0", 2, "b0", 9), "eraser"));
    h.highlight.setActive(true);
    h.highlight.setColor("eraser");
    stroke({3, 0}, {5, 0});
    EXPECT_EQ(
        highlights(h.editor.doc()),
        (std::vector<Highlight>{{"yellow", r("b0", 2, "b0", 3)}, {"yellow", r("b0", 5, "b0", 9)}}));
}

TEST_F(GestureFixture, LongPressAndDragInDefaultMode) {
    GestureEngine& g = h.editor.gestureEngine();
    h.editor.pointerDown({1, 0});
    // The long press is due at exactly 500: at 499 the engine is still detecting, and one more
    // unit decides it.
    h.time.advance(499);
    EXPECT_EQ(g.getState().phase, GesturePhase::Detecting);
    h.time.advance(1);
    EXPECT_EQ(g.getState().type, GestureType::LongPress);
    EXPECT_EQ(g.getState().phase, GesturePhase::Recognized);
    h.editor.pointerUp({1, 0});
    h.time.runPending();
    h.editor.pointerDown({1, 0});
    h.editor.pointerMove({4, 3});  // distance exactly 5: still detecting
    EXPECT_EQ(g.getState().phase, GesturePhase::Detecting);
    // From x 1 to x 7 the distance is 6, past the limit that 5 did not cross, so this is a drag.
    h.editor.pointerMove({7, 0});
    EXPECT_EQ(g.getState().type, GestureType::Drag);
    // Well past the long-press time, the gesture must remain a drag.
    h.time.advance(1000);
    EXPECT_EQ(g.getState().type, GestureType::Drag);
    h.editor.pointerUp({7, 0});
    EXPECT_EQ(g.getState().phase, GesturePhase::Ended);
    h.time.runPending();
    EXPECT_EQ(g.getState().phase, GesturePhase::Idle);
    EXPECT_TRUE(highlights(h.editor.doc()).empty());
}

}  // namespace
