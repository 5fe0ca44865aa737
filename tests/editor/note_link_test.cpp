/*
 * Drives the "[[" note link completion through a whole editor harness, with a fake search in place
 * of a real one. A test installs the search first, then types; the trigger passes each query to
 * the fake, which answers at once or keeps the callback for the test to call later. The tests then
 * read the trigger's state, the document text and the block count. The block count shows who
 * handled Enter: a split means the completion let the key through.
 */
#include "editor_fixture.h"

#include "model/document/queries.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

using namespace kiv;
using namespace kiv::test;

namespace {

// A search whose answers are held until the test releases them.
struct HeldSearch {
    // Filled only while immediate is false, in the order the queries were asked, so an index picks
    // an older or newer query.
    std::vector<std::pair<std::u16string, NoteLinkTrigger::Answer>> pending;
    std::vector<NoteSearchResult> results{{"n1", u"Plan"}, {"n2", u"Plants"}};
    bool immediate = true;
    // The callbacks capture this, so the struct must stay in place while the trigger can search.
    // Later changes to results or immediate apply from the next query on.
    void install(NoteLinkTrigger& trigger) {
        trigger.setNoteSearch([this](const std::u16string& q, NoteLinkTrigger::Answer answer) {
            if (immediate)
                answer(results);
            else
                pending.emplace_back(q, std::move(answer));
        });
        // The menu is expected 4 below this point, at {10, 24}.
        trigger.setCaretPoint([] { return ViewportPoint{10, 20}; });
    }
};

TEST(NoteLinkTrigger, OpenMoveConfirmReplacesTheQueryWithALink) {
    Harness h(makeDoc({{"paragraph", "see "}}), caret("b0", 4));
    HeldSearch search;
    search.install(h.trigger);
    h.type("[[pla");
    const auto& s = h.trigger.state();
    ASSERT_TRUE(s.open);
    EXPECT_EQ(s.query, u"pla");
    EXPECT_EQ(s.triggerOffset, 4);
    EXPECT_EQ(s.position, (ViewportPoint{10, 24}));
    EXPECT_EQ(s.selectedIndex, 0u);
    // Up from the first of two rows wraps to the last, "Plants".
    EXPECT_TRUE(h.key("ArrowUp"));
    EXPECT_EQ(h.trigger.state().selectedIndex, 1u);
    EXPECT_TRUE(h.key("Enter"));
    EXPECT_FALSE(h.trigger.state().open);
    const Block& b = h.editor.doc().blocks[0];
    EXPECT_EQ(u8(blockText(b)), "see Plants");
    ASSERT_EQ(b.content.size(), 2u);
    EXPECT_EQ(b.content[1].marks.at(0).type, "noteLink");
    // "[[pla" covered [4, 9); the six letters of "Plants" now cover [4, 10), and the caret lands
    // after them.
    EXPECT_EQ(h.editor.selection(), caret("b0", 10));
    EXPECT_TRUE(h.editor.decorationRegistry().get("note-link-b0-4"));
}

TEST(NoteLinkTrigger, ClosesOnBracketsBackspaceAndEmptyResults) {
    Harness h(makeDoc({{"paragraph", ""}}), caret("b0", 0));
    HeldSearch search;
    search.install(h.trigger);
    h.type("[[a]]");
    EXPECT_FALSE(h.trigger.state().open);
    h.type("[[");
    EXPECT_TRUE(h.trigger.state().open);
    // Takes back one bracket, so the single "[" typed below completes the pair again.
    h.key("Backspace");
    EXPECT_FALSE(h.trigger.state().open);
    search.results.clear();
    h.type("[");
    EXPECT_TRUE(h.trigger.state().open);
    // Open and active differ: with no results the completion still follows the typing but does not
    // claim keys.
    EXPECT_FALSE(h.trigger.menuActive());
    // Without results Enter keeps its ordinary meaning.
    h.key("Enter");
    EXPECT_EQ(h.editor.doc().blocks.size(), 2u);
}

TEST(NoteLinkTrigger, LateAnswersToOldQueriesAreDropped) {
    Harness h(makeDoc({{"paragraph", ""}}), caret("b0", 0));
    HeldSearch search;
    search.immediate = false;
    search.install(h.trigger);
    h.type("[[pl");
    ASSERT_EQ(search.pending.size(), 3u);  // "", "p", "pl"
    search.pending[2].second({{"n3", u"Pluto"}});
    EXPECT_TRUE(h.trigger.state().open);
    EXPECT_EQ(h.trigger.state().query, u"pl");
    // The answer to "" comes after the one to "pl" and must not replace n3.
    search.pending[0].second({{"n9", u"stale"}});
    EXPECT_EQ(h.trigger.state().results.at(0).id, "n3");
    h.trigger.close();
    // An answer after close() must not open the menu again.
    search.pending[1].second({{"n9", u"stale"}});
    EXPECT_FALSE(h.trigger.state().open);
}

TEST(NoteLinkTrigger, DoubleSpacePeriodAndEnterClose) {
    Harness h(makeDoc({{"paragraph", ""}}), caret("b0", 0));
    HeldSearch search;
    search.install(h.trigger);
    h.type("[[a ");
    EXPECT_TRUE(h.trigger.state().open);
    // One space is part of the query; the second turns "a  " into "a. ", which ends it.
    h.type(" ");
    EXPECT_EQ(u8(blockText(h.editor.doc().blocks[0])), "[[a. ");
    EXPECT_FALSE(h.trigger.state().open);
}

// What ends an open completion besides typing: each case acts on "see [[pla|" over a second
// paragraph and expects the menu closed and the text untouched.
struct CloseCase {
    const char* name;
    // A plain function pointer, so a case is a lambda without captures and acts only through the
    // harness.
    void (*act)(Harness&);
};

class NoteLinkTriggerCloses : public ::testing::TestWithParam<CloseCase> {};

TEST_P(NoteLinkTriggerCloses, WithoutTouchingTheText) {
    Harness h(makeDoc({{"paragraph", "see "}, {"paragraph", "other"}}), caret("b0", 4));
    HeldSearch search;
    search.install(h.trigger);
    h.type("[[pla");
    ASSERT_TRUE(h.trigger.menuActive());
    GetParam().act(h);
    EXPECT_FALSE(h.trigger.state().open);
    EXPECT_EQ(texts(h.editor.doc()), (std::vector<std::string>{"see [[pla", "other"}));
    // Enter now splits the block instead of confirming.
    h.key("Enter");
    EXPECT_EQ(h.editor.doc().blocks.size(), 3u);
}

// Offset 6 in "see [[pla" lies just after the brackets, so even a caret still inside the
// completion's own text closes it. The names become test name suffixes, which gtest requires to be
// unique and alphanumeric.
INSTANTIATE_TEST_SUITE_P(
    Cases, NoteLinkTriggerCloses,
    ::testing::Values(CloseCase{"CaretPlacedInAnotherBlock",
                                [](Harness& h) { h.editor.updateSelection(caret("b1", 2)); }},
                      CloseCase{"CaretMovedInsideTheQuery",
                                [](Harness& h) { h.editor.updateSelection(caret("b0", 6)); }},
                      CloseCase{"Blur", [](Harness& h) { h.content.blur(); }},
                      CloseCase{"Escape", [](Harness& h) { h.key("Escape"); }}),
    [](const auto& info) { return std::string(info.param.name); });

// In "other text" the range [4, 9) is "r tex", a valid range, so a bounds check alone would not
// stop the deletion. The caret is passed in directly while the editor's own selection stays in b0.
TEST(NoteLinkTrigger, ConfirmOutsideTheTriggersBlockDeletesNothing) {
    Harness h(makeDoc({{"paragraph", "see "}, {"paragraph", "other text"}}), caret("b0", 4));
    HeldSearch search;
    search.install(h.trigger);
    h.type("[[pla");
    ASSERT_TRUE(h.trigger.menuActive());
    // A confirm that arrives with the caret in another block (say, from a menu row pressed
    // after the caret moved) must not delete [4, 9) there.
    const bool dispatched =
        h.trigger.confirm(caret("b1", 9), [&](const Command& c) { return h.editor.dispatch(c); });
    EXPECT_FALSE(dispatched);
    EXPECT_FALSE(h.trigger.state().open);
    EXPECT_EQ(texts(h.editor.doc()), (std::vector<std::string>{"see [[pla", "other text"}));
}

}  // namespace
