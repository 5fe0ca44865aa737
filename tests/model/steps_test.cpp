// Steps: each case states the document before, the step and the document after. The checker also
// asserts that the input stays unchanged, that the inverse gives the original back (or the stated
// result where the inverse is lossy by design), that the result survives a JSON round trip, and
// that positions map as stated.

#include <functional>
#include <optional>

#include <gtest/gtest.h>

#include "tests/support/document_builders.h"

namespace kiv {
namespace {

using namespace kiv::test;

// One expected position move: mapping from with the given bias must give to. The bias matters when
// the position lies exactly at the edit, where it decides whether the position stays before
// inserted text or moves behind it.
struct MapCheck {
    DocumentPosition from;
    Bias bias;
    DocumentPosition to;
};

// One row of the step table. The step is held as a factory, so a run of the test gets a new object
// with nothing left in it from an earlier application. The last two fields have defaults, so a row
// with an exact inverse and no position checks can stop after the expected document.
struct StepCase {
    std::string name;
    Document before;
    std::function<StepPtr()> step;
    Document after;
    std::optional<Document> undone = std::nullopt;  // when the inverse does not restore `before`
    std::vector<MapCheck> maps = {};
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the same namespace as
// StepCase. Without it a failing case would be printed as raw bytes instead of its name.
void PrintTo(const StepCase& c, std::ostream* os) {
    *os << c.name;
}

class StepTable : public ::testing::TestWithParam<StepCase> {};

// The order matters: the step is applied first, then asked for its inverse against the resulting
// document, and the inverse is applied to that same result. The untouched input is then used once
// more for the redo.
TEST_P(StepTable, AppliesInvertsAndRoundTrips) {
    const StepCase& c = GetParam();
    // Taken before the step runs, so that it can serve both as proof that the input did not change
    // and as the default result expected from undo.
    const std::string beforeJson = js(c.before);
    StepPtr step = c.step();
    const StepResult result = step->apply(c.before);
    EXPECT_EQ(js(result.doc), js(c.after));
    EXPECT_EQ(js(c.before), beforeJson) << "the input document changed";
    // The result goes through text and back, so an attribute, mark or annotation that is written
    // but not read again shows up as a difference.
    EXPECT_EQ(js(parseDocument(js(result.doc))), js(result.doc));
    // The step object that was applied has to be the one asked, since the removed content is known
    // only from that application. For example, after deleting 1 to 4 the resulting document no
    // longer tells which characters were bold or italic.
    const StepPtr inverse = step->invert(result.doc);
    const Document undone = inverse->apply(result.doc).doc;
    // A row that states its own undo result is held to exactly that, so a lossy inverse is pinned
    // down rather than merely tolerated.
    EXPECT_EQ(js(undone), c.undone ? js(*c.undone) : beforeJson);
    // Applying the same step object again (redo) gives the same result.
    EXPECT_EQ(js(step->apply(c.before).doc), js(c.after));
    for (const auto& m : c.maps) {
        EXPECT_EQ(result.mapping->map(m.from, m.bias), m.to)
            << m.from.blockId << ":" << m.from.offset << " mapped to "
            << result.mapping->map(m.from, m.bias).offset;
    }
}

// The collapse key belongs to the block rather than to its type. Changing the type keeps it, and
// an existing true even beats a false passed with the new attributes. Splitting leaves it on the
// first half only, and the new block gets none.
const json::Object kCollapsed = attrs({{u"collapsed", true}});

// Copies the arguments into the closure and builds a new step from those copies at each call, so
// the factory can be called repeatedly. The argument types are deduced, and a bare braced list
// can't be, which is why callers spell out types such as std::vector<Mark>.
template <class T, class... A>
std::function<StepPtr()> make(A... args) {
    return [=] { return std::make_shared<T>(args...); };
}

// Rows list name, input, factory and expected document, then optionally the undo result and the
// position checks. A row with position checks but an exact inverse puts std::nullopt in the undo
// slot. Undo results are stated where detail is lost. Removing bold from 1 to 3 in bold "ab" plus
// plain "cd" is undone by making that whole range bold, so "abc" ends up bold although "c" never
// was. Undoing an added noteLink likewise removes the older link that the step had left in place.
std::vector<StepCase> stepCases() {
    // Covers the "c" of "cd" in block "b", before the merge.
    const Annotation hl = ann("h", "highlight", "b", 0, "b", 1);
    // The same annotation after "b" is merged into "a": the text "ab" in front is two units long,
    // so 0 to 1 becomes 2 to 3 and both ends name "a". Undoing the merge does not move it back, so
    // it stays on "a" with these offsets while the text there is "ab" again.
    const Annotation hlMoved = ann("h", "highlight", "a", 2, "a", 3);
    return {
        {"deleteTextMiddle",
         doc({p("a", u"abcd")}),
         make<DeleteTextStep>(std::string("a"), 1, 3),
         doc({p("a", u"ad")}),
         std::nullopt,
         {{{"a", 3}, Bias::Right, {"a", 1}},
          {{"a", 0}, Bias::Right, {"a", 0}},
          {{"z", 3}, Bias::Right, {"z", 3}}}},
        // Undo of a deletion brings the formatting back with the text.
        {"deleteTextUndoKeepsMarks",
         doc({p("a", {s(u"ab", {"bold"}), s(u"cd", {"italic"}), s(u"e")})}),
         make<DeleteTextStep>(std::string("a"), 1, 4), doc({p("a", {s(u"a", {"bold"}), s(u"e")})})},
        {"deleteTextPastEnd", doc({p("a", u"abc")}), make<DeleteTextStep>(std::string("a"), 1, 9),
         doc({p("a", u"a")})},
        {"deleteTextEverything", doc({p("a", {s(u"ab", {"bold"})})}),
         make<DeleteTextStep>(std::string("a"), 0, 2), doc({p("a")})},
        {"insertTextFollowsLeftSegment",
         doc({p("a", {s(u"a", {"bold"}), s(u"b")})}),
         make<InsertTextStep>(std::string("a"), 1, std::u16string(u"x")),
         doc({p("a", {s(u"a", {"bold"}), s(u"xb")})}),
         std::nullopt,
         {{{"a", 1}, Bias::Right, {"a", 2}},
          {{"a", 1}, Bias::Left, {"a", 1}},
          {{"a", 0}, Bias::Right, {"a", 0}}}},
        {"insertTextWithMarksPastEnd", doc({p("a", u"ab")}),
         make<InsertTextStep>(std::string("a"), 7, std::u16string(u"!"),
                              std::vector<Mark>{mk("bold")}),
         doc({p("a", {s(u"ab"), s(u"!", {"bold"})})})},
        {"insertTextSurrogatePair",
         doc({p("a", u"ab")}),
         make<InsertTextStep>(std::string("a"), 1, std::u16string(u"\U0001F600")),
         doc({p("a", u"a\U0001F600b")}),
         std::nullopt,
         {{{"a", 2}, Bias::Right, {"a", 4}}}},
        {"insertTextNested", doc({blk("blockquote", "q", {s(u"q")}, {}, {p("c", u"x")})}),
         make<InsertTextStep>(std::string("c"), 1, std::u16string(u"y")),
         doc({blk("blockquote", "q", {s(u"q")}, {}, {p("c", u"xy")})})},
        {"splitHeadingAtEnd", doc({blk("heading", "a", {s(u"Title")}, attrs({{u"level", 1}}))}),
         make<SplitBlockStep>(std::string("a"), 5, std::optional<std::string>("n")),
         doc({blk("heading", "a", {s(u"Title")}, attrs({{u"level", 1}})), p("n")})},
        {"splitHeadingInside", doc({blk("heading", "a", {s(u"Title")}, attrs({{u"level", 1}}))}),
         make<SplitBlockStep>(std::string("a"), 2, std::optional<std::string>("n")),
         doc({blk("heading", "a", {s(u"Ti")}, attrs({{u"level", 1}})), p("n", u"tle")})},
        {"splitCheckedTodo",
         doc({blk("todo-item", "a", {s(u"ab")}, attrs({{u"checked", true}, {u"indent", 1}}))}),
         make<SplitBlockStep>(std::string("a"), 1, std::optional<std::string>("n")),
         doc({blk("todo-item", "a", {s(u"a")}, attrs({{u"checked", true}, {u"indent", 1}})),
              blk("todo-item", "n", {s(u"b")}, attrs({{u"checked", false}, {u"indent", 1}}))})},
        {"splitListItemCopiesAttrs",
         doc({blk("list-item", "a", {s(u"ab")}, attrs({{u"indent", 2}, {u"listType", u"ordered"}})),
              p("z")}),
         make<SplitBlockStep>(std::string("a"), 1, std::optional<std::string>("n")),
         doc({blk("list-item", "a", {s(u"a")}, attrs({{u"indent", 2}, {u"listType", u"ordered"}})),
              blk("list-item", "n", {s(u"b")}, attrs({{u"indent", 2}, {u"listType", u"ordered"}})),
              p("z")})},
        // The merge that undoes a split drops the collapse keys of the first block, by design.
        {"splitCollapsedBlock", doc({blk("paragraph", "a", {s(u"ab")}, kCollapsed)}),
         make<SplitBlockStep>(std::string("a"), 1, std::optional<std::string>("n")),
         doc({blk("paragraph", "a", {s(u"a")}, kCollapsed), p("n", u"b")}), doc({p("a", u"ab")})},
        {"splitNestedChild", doc({blk("blockquote", "q", {s(u"q")}, {}, {p("c", u"xy"), p("d")})}),
         make<SplitBlockStep>(std::string("c"), 1, std::optional<std::string>("n")),
         doc({blk("blockquote", "q", {s(u"q")}, {}, {p("c", u"x"), p("n", u"y"), p("d")})})},
        {"mergeMovesAnnotations",
         doc({p("a", u"ab"), blk("paragraph", "b", {s(u"cd")}, {}, {}, {hl})}),
         make<MergeBlocksStep>(std::string("a"), std::string("b")),
         doc({blk("paragraph", "a", {s(u"abcd")}, {}, {}, {hlMoved})}),
         doc({blk("paragraph", "a", {s(u"ab")}, {}, {}, {hlMoved}), p("b", u"cd")})},
        {"mergeHeadingComesBackAsParagraph",
         doc({p("a", u"ab"), blk("heading", "b", {s(u"cd")}, attrs({{u"level", 2}}))}),
         make<MergeBlocksStep>(std::string("a"), std::string("b")), doc({p("a", u"abcd")}),
         doc({p("a", u"ab"), p("b", u"cd")})},
        {"addMark", doc({p("a", u"abcd")}), make<AddMarkStep>(std::string("a"), 1, 3, mk("bold")),
         doc({p("a", {s(u"a"), s(u"bc", {"bold"}), s(u"d")})})},
        {"addNoteLinkKeepsExisting",
         doc({p("a", {sm(u"ab", {mk("noteLink", attrs({{u"noteId", u"n1"}}))})})}),
         make<AddMarkStep>(std::string("a"), 0, 2, mk("noteLink", attrs({{u"noteId", u"n2"}}))),
         doc({p("a", {sm(u"ab", {mk("noteLink", attrs({{u"noteId", u"n1"}}))})})}),
         doc({p("a", u"ab")})},
        {"setMarkRangeReplacesAttributes",
         doc({p("a", {sm(u"ab", {mk("noteLink", attrs({{u"noteId", u"n1"}}))})})}),
         make<SetMarkRangeStep>(std::string("a"), 0, 2, std::string("noteLink"),
                                mk("noteLink", attrs({{u"noteId", u"n2"}}))),
         doc({p("a", {sm(u"ab", {mk("noteLink", attrs({{u"noteId", u"n2"}}))})})})},
        {"removeMarkPartlyBoldUndoesToWholeBold", doc({p("a", {s(u"ab", {"bold"}), s(u"cd")})}),
         make<RemoveMarkStep>(std::string("a"), 1, 3, std::string("bold")),
         doc({p("a", {s(u"a", {"bold"}), s(u"bcd")})}),
         doc({p("a", {s(u"abc", {"bold"}), s(u"d")})})},
        {"restoreContentAsGiven", doc({p("a", u"ab")}),
         make<RestoreBlockContentStep>(std::string("a"), Segments{s(u"x"), s(u""), s(u"y")}),
         doc({p("a", {s(u"x"), s(u""), s(u"y")})})},
        {"deleteNestedBlock",
         doc({blk("blockquote", "q", {s(u"q")}, {}, {p("c", u"x"), p("d", u"y")})}),
         make<DeleteBlockStep>(std::string("c")),
         doc({blk("blockquote", "q", {s(u"q")}, {}, {p("d", u"y")})})},
        {"deleteTopBlockWithChildren",
         doc({p("a"), blk("blockquote", "q", {s(u"q")}, {}, {p("c")}), p("z")}),
         make<DeleteBlockStep>(std::string("q")), doc({p("a"), p("z")})},
        {"insertBlockPastEndAppends", doc({p("a")}), make<InsertBlockStep>(9, p("b", u"x")),
         doc({p("a"), p("b", u"x")})},
        {"insertBlockUnderParent", doc({blk("blockquote", "q", {s(u"q")}, {}, {p("c")})}),
         make<InsertBlockStep>(0, p("b"), std::optional<std::string>("q")),
         doc({blk("blockquote", "q", {s(u"q")}, {}, {p("b"), p("c")})})},
        {"setBlockTypeKeepsCollapseKeys",
         doc({blk("heading", "a", {s(u"t")}, attrs({{u"level", 1}, {u"collapsed", true}}))}),
         make<SetBlockTypeStep>(std::string("a"), std::string("paragraph"), json::Object{}),
         doc({blk("paragraph", "a", {s(u"t")}, kCollapsed)})},
        {"setBlockTypeOldCollapseValueWins", doc({blk("paragraph", "a", {s(u"t")}, kCollapsed)}),
         make<SetBlockTypeStep>(std::string("a"), std::string("heading"),
                                attrs({{u"level", 2}, {u"collapsed", false}})),
         doc({blk("heading", "a", {s(u"t")}, attrs({{u"level", 2}, {u"collapsed", true}}))})},
        {"setBlockAttributesAddsAndRemoves",
         doc({blk("todo-item", "a", {s(u"t")}, attrs({{u"indent", 1}, {u"x", 1}}))}),
         make<SetBlockAttributesStep>(
             std::string("a"),
             AttributeUpdates{{u"checked", json::Value(true)}, {u"indent", std::nullopt}}),
         doc({blk("todo-item", "a", {s(u"t")}, attrs({{u"x", 1}, {u"checked", true}}))})},
        {"addAnnotationInBlock", doc({p("a", u"abc")}),
         make<AddAnnotationStep>(ann("h", "highlight", "a", 0, "a", 2)),
         doc({blk("paragraph", "a", {s(u"abc")}, {}, {},
                  {ann("h", "highlight", "a", 0, "a", 2)})})},
        {"addAnnotationAcrossBlocks", doc({p("a"), p("b")}),
         make<AddAnnotationStep>(ann("h", "highlight", "a", 0, "b", 0)),
         doc({p("a"), p("b")}, {ann("h", "highlight", "a", 0, "b", 0)})},
        {"addAnnotationMissingBlockAddsNothing", doc({p("a")}),
         make<AddAnnotationStep>(ann("h", "highlight", "x", 0, "x", 2)), doc({p("a")})},
        {"removeAnnotationFromNestedBlock",
         doc({blk(
             "blockquote", "q", {s(u"q")}, {},
             {blk("paragraph", "c", {s(u"x")}, {}, {}, {ann("h", "comment", "c", 0, "c", 1)})})}),
         make<RemoveAnnotationStep>(std::string("h")),
         doc({blk("blockquote", "q", {s(u"q")}, {}, {p("c", u"x")})})},
        {"removeCrossBlockAnnotation",
         doc({p("a"), p("b")}, {ann("h", "highlight", "a", 0, "b", 0)}),
         make<RemoveAnnotationStep>(std::string("h")), doc({p("a"), p("b")})},
        {"removeUnknownAnnotationChangesNothing", doc({p("a")}),
         make<RemoveAnnotationStep>(std::string("nope")), doc({p("a")})},
    };
}

INSTANTIATE_TEST_SUITE_P(Steps, StepTable, ::testing::ValuesIn(stepCases()),
                         [](const auto& info) { return info.param.name; });

// A step that must fail, with the exact text of its error. It is compared in full, so rewording a
// message in the steps means changing the row here too.
struct FailCase {
    std::string name;
    std::function<StepPtr()> step;
    std::string message;
};

class StepFailures : public ::testing::TestWithParam<FailCase> {};

TEST_P(StepFailures, ThrowTheirMessageAndLeaveTheDocument) {
    // Holds only block "a", so the id "x" used in the rows is certain to be missing.
    const Document before = doc({p("a", u"ab")});
    const std::string json = js(before);
    try {
        (void)GetParam().step()->apply(before);
        // Reached only if apply returns normally. FAIL leaves the test function at once, so the
        // check after the handler is not run in that case.
        FAIL() << "no error";
    } catch (const StepError& error) {
        // Only StepError is caught, so an exception of another type also fails the case, even if
        // its text matches.
        EXPECT_EQ(error.what(), GetParam().message);
    }
    // A step has to find its blocks before it changes anything, and a failure may leave no trace
    // in the input.
    EXPECT_EQ(js(before), json);
}

// Most rows name a missing target and get its id in the message. Two differ: a merge, where "a"
// exists and only the second block is missing, reports no id, and an insertion under a missing
// parent says that it was the parent.
INSTANTIATE_TEST_SUITE_P(
    Steps, StepFailures,
    ::testing::Values(
        FailCase{"deleteText", make<DeleteTextStep>(std::string("x"), 0, 1), "Block x not found"},
        FailCase{"insertText", make<InsertTextStep>(std::string("x"), 0, std::u16string(u"a")),
                 "Block x not found"},
        FailCase{"merge", make<MergeBlocksStep>(std::string("a"), std::string("x")),
                 "Block not found for merge"},
        FailCase{"split", make<SplitBlockStep>(std::string("x"), 0, std::optional<std::string>()),
                 "Block x not found"},
        FailCase{"addMark", make<AddMarkStep>(std::string("x"), 0, 1, mk("bold")),
                 "Block x not found"},
        FailCase{"removeMark", make<RemoveMarkStep>(std::string("x"), 0, 1, std::string("bold")),
                 "Block x not found"},
        FailCase{"setMarkRange",
                 make<SetMarkRangeStep>(std::string("x"), 0, 1, std::string("b"), mk("b")),
                 "Block x not found"},
        FailCase{"restore", make<RestoreBlockContentStep>(std::string("x"), Segments{}),
                 "Block x not found"},
        FailCase{"deleteBlock", make<DeleteBlockStep>(std::string("x")), "Block x not found"},
        FailCase{"insertBlock", make<InsertBlockStep>(0, p("n"), std::optional<std::string>("x")),
                 "Parent block x not found"},
        FailCase{"setBlockType",
                 make<SetBlockTypeStep>(std::string("x"), std::string("p"), json::Object{}),
                 "Block x not found"},
        FailCase{"setBlockAttributes",
                 make<SetBlockAttributesStep>(std::string("x"), AttributeUpdates{}),
                 "Block x not found"}),
    [](const auto& info) { return info.param.name; });

TEST(OffsetMapping, MovesPositionsAtAndAfterTheEdit) {
    // Three units are inserted at offset 5 of block "a". Position 5 is exactly at the edit, so
    // Right gives 5 + 3 = 8 and Left keeps 5. Offset 4 lies before the edit and "b" is another
    // block, so neither moves.
    const OffsetMapping grow("a", 5, 3);
    EXPECT_EQ(grow.map({"a", 5}, Bias::Right).offset, 8);
    EXPECT_EQ(grow.map({"a", 5}, Bias::Left).offset, 5);
    EXPECT_EQ(grow.map({"a", 4}).offset, 4);
    EXPECT_EQ(grow.map({"b", 9}).offset, 9);
    const OffsetMapping shrink("a", 5, -10);
    // 6 - 10 would be -4; a mapped offset never drops below zero here.
    EXPECT_EQ(shrink.map({"a", 6}).offset, 0);
}

TEST(StepMap, RetargetsThroughAMapping) {
    const OffsetMapping inserted("a", 0, 2);
    // Mapping gives back a new step through the base pointer, so the cast relies on the kind of
    // step staying the same. Two units inserted at 0 shift both ends, and 1 to 3 becomes 3 to 5.
    auto del = std::static_pointer_cast<DeleteTextStep>(DeleteTextStep("a", 1, 3).map(inserted));
    EXPECT_EQ(del->from, 3u);
    EXPECT_EQ(del->to, 5u);
    const SplitBlockStep split("a", 1, "n");
    auto moved = std::static_pointer_cast<SplitBlockStep>(split.map(inserted));
    EXPECT_EQ(moved->offset, 3u);
    // The id of the new block is not carried over to the mapped step. Code that needs the block
    // made by the mapped split has to ask that step for its id instead of reusing "n".
    EXPECT_NE(moved->getNewBlockId(), "n");
}

TEST(SplitBlockStep, KeepsItsNewIdAcrossApplications) {
    // No id is passed, so the step chooses one itself. It must keep that choice: if a redo created
    // the block under another id, later steps that name the block would no longer find it.
    SplitBlockStep split("a", 1);
    const Document before = doc({p("a", u"ab")});
    const auto first = split.apply(before).doc;
    const auto second = split.apply(before).doc;
    EXPECT_EQ(first.blocks[1].id, split.getNewBlockId());
    EXPECT_EQ(second.blocks[1].id, split.getNewBlockId());
}

TEST(MergeBlocksStep, RedoAfterUndoFindsBothBlocks) {
    auto merge = std::make_shared<MergeBlocksStep>("a", "b");
    const Document before = doc({p("a", u"ab"), p("b", u"cd")});
    const Document merged = merge->apply(before).doc;
    // The undo must bring back the second block under its old id "b". Otherwise applying the merge
    // again would throw because one of its blocks is missing.
    const Document undone = merge->invert(merged)->apply(merged).doc;
    EXPECT_EQ(js(merge->apply(undone).doc), js(merged));
}

TEST(Steps, ShareUntouchedBlocksWithTheInput) {
    std::vector<Block> blocks;
    for (int i = 0; i < 300; ++i) {
        blocks.push_back(p("b" + std::to_string(i), u"text"));
    }
    const Document before = doc(blocks);
    InsertTextStep insert("b150", 1, u"x");
    const Document after = insert.apply(before).doc;
    EXPECT_EQ(blockText(after.blocks[150]), u"txext");
    EXPECT_EQ(blockText(before.blocks[150]), u"text");
    // Compares identity, not content: the neighbours of the edited block must be the very same
    // objects in both documents, and only block 150 may be replaced. Code that changed a shared
    // block in place would therefore also change older documents.
    EXPECT_EQ(before.blocks.shared(149), after.blocks.shared(149));
    EXPECT_EQ(before.blocks.shared(151), after.blocks.shared(151));
    EXPECT_NE(before.blocks.shared(150), after.blocks.shared(150));
    // Splitting "b0" puts "n" at index 1 and moves the later blocks up by one. The block that was
    // at 150 is now at 151 but is still the same object.
    const Document split = SplitBlockStep("b0", 2, "n").apply(after).doc;
    EXPECT_EQ(split.blocks.size(), 301u);
    EXPECT_EQ(split.blocks[1].id, "n");
    EXPECT_EQ(split.blocks.shared(151), after.blocks.shared(150));
    // The address is compared, so the lookup must return the element inside the document, not a
    // copy, and must find "b299" at its new index 300.
    EXPECT_EQ(findBlock(split, "b299"), &split.blocks[300]);
}

TEST(TransactionBuilder, BuildsACopyWithInjectedTime) {
    // A fixed clock makes the timestamp predictable; it must come out as the same 1234.
    const FrozenClock clock(1234);
    TransactionBuilder builder(collapsedSelection("a", 1), "user", clock);
    // The key "custom" fills the metadata's own custom object, while "addToHistory" ends up among
    // the extra entries. Setting the latter to false leaves undoable at true.
    builder.addStep(std::make_shared<InsertTextStep>("a", 1, u"x"))
        .setMeta("custom", json::Object{{u"k", 1}})
        .setMeta("addToHistory", false)
        .setSelection(collapsedSelection("a", 2));
    const Transaction tx = builder.build();
    // Added after build to show that the transaction has its own list of steps: it still holds
    // one, while the builder now has two.
    builder.addStep(std::make_shared<InsertTextStep>("a", 2, u"y"));
    EXPECT_EQ(tx.steps.size(), 1u);
    EXPECT_EQ(builder.steps().size(), 2u);
    EXPECT_EQ(tx.metadata.timestamp, 1234.0);
    EXPECT_EQ(tx.metadata.source, "user");
    EXPECT_TRUE(tx.metadata.undoable);
    EXPECT_TRUE(tx.metadata.custom.contains(u"k"));
    EXPECT_TRUE(tx.metadata.extra.contains(u"addToHistory"));
    EXPECT_EQ(tx.selectionBefore, collapsedSelection("a", 1));
    // Has to be an ASSERT, because the next line dereferences the optional and must not run when
    // it is empty.
    ASSERT_TRUE(tx.selectionAfter.has_value());
    EXPECT_EQ(tx.selectionAfter->anchor.offset, 2);
    EXPECT_EQ(tx.id.size(), 36u);
}

TEST(StepJson, EveryStepSurvivesWritingAndReading) {
    // Both forms of text insertion are listed, plain text with marks and ready-made segments. The
    // attribute update mixes a value with a removal, so the written form has to keep the two
    // apart.
    const std::vector<StepPtr> steps = {
        std::make_shared<DeleteTextStep>("a", 1, 2),
        std::make_shared<InsertTextStep>("a", 1, u"x", std::vector<Mark>{mk("bold")}),
        std::make_shared<InsertTextStep>("a", 1, Segments{s(u"x", {"bold"}), s(u"y")}),
        std::make_shared<MergeBlocksStep>("a", "b"),
        std::make_shared<SplitBlockStep>("a", 1, "n"),
        std::make_shared<AddMarkStep>("a", 0, 1, mk("link", attrs({{u"href", u"u"}}))),
        std::make_shared<RemoveMarkStep>("a", 0, 1, "bold"),
        std::make_shared<SetMarkRangeStep>("a", 0, 1, "bold", mk("bold")),
        std::make_shared<RestoreBlockContentStep>("a", Segments{s(u"z")}),
        std::make_shared<DeleteBlockStep>("a"),
        std::make_shared<InsertBlockStep>(2, p("n", u"x"), "q"),
        std::make_shared<SetBlockTypeStep>("a", "heading", attrs({{u"level", 2}})),
        std::make_shared<SetBlockAttributesStep>(
            "a", AttributeUpdates{{u"k", json::Value(1)}, {u"g", std::nullopt}}),
        std::make_shared<AddAnnotationStep>(ann("h", "highlight", "a", 0, "b", 1)),
        std::make_shared<RemoveAnnotationStep>("h"),
    };
    for (const auto& step : steps) {
        const json::Value written = stepToJson(*step);
        // The steps are compared through their JSON: reading what was written and writing it again
        // must give the same text.
        EXPECT_EQ(json::stringify(stepToJson(*stepFromJson(written))), json::stringify(written));
    }
    // Bad input is reported as std::invalid_argument, not as the StepError thrown when a step is
    // applied. This covers an unknown type name and, below, a known type whose parameters are
    // missing.
    EXPECT_THROW((void)stepFromJson(json::Object{{u"type", u"nope"}, {u"params", json::Object{}}}),
                 std::invalid_argument);
    EXPECT_THROW(
        (void)stepFromJson(json::Object{{u"type", u"deleteText"}, {u"params", json::Object{}}}),
        std::invalid_argument);
}

}  // namespace
}  // namespace kiv
