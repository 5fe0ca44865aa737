/*
 * Checks the editor's commands by driving a harness with typing, keys, paste, composition and
 * direct dispatch. The EditorInput table holds the one-action cases: each builds blocks, sets a
 * selection, acts, and compares texts, types and caret. The tests after it cover results that need
 * more steps or a closer look, such as undo order, the document version, marks and collapse
 * attributes. Two of them call the pattern functions directly, without a harness. Blocks are
 * addressed by position as "b0", "b1" and so on, and the expected selections rely on that.
 */
#include "editor_fixture.h"

#include "editor/core/commands/builtin_commands.h"
#include "editor/core/plugins/todo_list_plugin.h"
#include "model/document/queries.h"
#include "model/text/utf.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>

using namespace kiv;
using namespace kiv::test;
using ::testing::ElementsAre;

namespace {

// One action and its expected result. `texts` has an entry for each block in order, so it also
// checks how many blocks are left. `act` may hold expectations of its own, for instance whether a
// key was handled.
struct InputCase {
    const char* name;
    std::vector<B> blocks;
    Selection selection;
    std::function<void(Harness&)> act;
    std::vector<std::string> texts;
    std::vector<std::string> types;  // empty: not checked
    Selection after;
};

class EditorInput : public ::testing::TestWithParam<InputCase> {};

TEST_P(EditorInput, GivesTheExpectedDocumentAndCaret) {
    const InputCase& c = GetParam();
    Harness h(makeDoc(c.blocks), c.selection);
    c.act(h);
    EXPECT_EQ(texts(h.editor.doc()), c.texts);
    if (!c.types.empty()) {
        std::vector<std::string> types;
        for (const Block& b : h.editor.doc().blocks) types.push_back(b.type);
        EXPECT_EQ(types, c.types);
    }
    // Only the anchor and the collapsed state are compared here, not the head, so a case that ends
    // with a range has to check its head inside `act`.
    EXPECT_EQ(h.editor.selection().anchor.offset, c.after.anchor.offset);
    EXPECT_EQ(h.editor.selection().isCollapsed, c.after.isCollapsed);
    if (!c.after.anchor.blockId.empty()) {
        EXPECT_EQ(h.editor.selection().anchor.blockId, c.after.anchor.blockId);
    }
}

const std::string kNew;  // the caret's block is a new block: its id is not checked

INSTANTIATE_TEST_SUITE_P(
    Cases, EditorInput,
    ::testing::Values(
        InputCase{"double space gives a period",
                  {{"paragraph", "word "}},
                  caret("b0", 5),
                  [](Harness& h) { h.type(" "); },
                  {"word. "},
                  {},
                  caret("b0", 6)},
        InputCase{"comma does not qualify",
                  {{"paragraph", "1, "}},
                  caret("b0", 3),
                  [](Harness& h) { h.type(" "); },
                  {"1,  "},
                  {},
                  caret("b0", 4)},
        InputCase{"third space",
                  {{"paragraph", "a  "}},
                  caret("b0", 3),
                  [](Harness& h) { h.type(" "); },
                  {"a   "},
                  {},
                  caret("b0", 4)},
        InputCase{"closing guillemet qualifies",
                  {{"paragraph", "\xC2\xBB "}},
                  caret("b0", 2),
                  [](Harness& h) { h.type(" "); },
                  {"\xC2\xBB. "},
                  {},
                  caret("b0", 3)},
        InputCase{"cyrillic letter qualifies",
                  {{"paragraph", "\xD0\xB4 "}},
                  caret("b0", 2),
                  [](Harness& h) { h.type(" "); },
                  {"\xD0\xB4. "},
                  {},
                  caret("b0", 3)},
        InputCase{"[x] becomes a checked todo",
                  {{"paragraph", "[x]"}},
                  caret("b0", 3),
                  [](Harness& h) { h.type(" "); },
                  {""},
                  {"todo-item"},
                  caret("b0", 0)},
        InputCase{"- [ ] becomes a todo",
                  {{"paragraph", "- [ ]"}},
                  caret("b0", 5),
                  [](Harness& h) { h.type(" "); },
                  {""},
                  {"todo-item"},
                  caret("b0", 0)},
        InputCase{"[ ] before text keeps the text",
                  {{"paragraph", "[ ] milk"}},
                  caret("b0", 3),
                  [](Harness& h) { h.type(" "); },
                  {" milk"},
                  {"todo-item"},
                  caret("b0", 0)},
        InputCase{"x[ ] does not convert",
                  {{"paragraph", "x[ ]"}},
                  caret("b0", 4),
                  [](Harness& h) { h.type(" "); },
                  {"x[ ] "},
                  {"paragraph"},
                  caret("b0", 5)},
        InputCase{"Enter in an empty todo leaves the list",
                  {{"todo-item", "  "}},
                  caret("b0", 2),
                  [](Harness& h) { h.key("Enter"); },
                  {""},
                  {"paragraph"},
                  caret("b0", 0)},
        InputCase{"Enter in a todo splits into a new todo",
                  {{"todo-item", "milk"}},
                  caret("b0", 4),
                  [](Harness& h) { h.key("Enter"); },
                  {"milk", ""},
                  {"todo-item", "todo-item"},
                  caret(kNew, 0)},
        InputCase{"Enter with a range splits at the anchor",
                  {{"paragraph", "abcd"}},
                  range("b0", 1, "b0", 3),
                  [](Harness& h) { h.key("Enter"); },
                  {"a", "bcd"},
                  {},
                  caret(kNew, 0)},
        InputCase{"typing over three blocks",
                  {{"paragraph", "alpha"}, {"paragraph", "beta"}, {"paragraph", "gamma"}},
                  range("b0", 2, "b2", 3),
                  [](Harness& h) { h.type("x"); },
                  {"alxma"},
                  {},
                  caret("b0", 3)},
        InputCase{"backward selection over blocks",
                  {{"paragraph", "alpha"}, {"paragraph", "gamma"}},
                  range("b1", 3, "b0", 2),
                  [](Harness& h) { h.key("Backspace"); },
                  {"alma"},
                  {},
                  caret("b0", 2)},
        InputCase{"Backspace at a block start merges",
                  {{"paragraph", "ab"}, {"paragraph", "cd"}},
                  caret("b1", 0),
                  [](Harness& h) { h.key("Backspace"); },
                  {"abcd"},
                  {},
                  caret("b0", 2)},
        InputCase{"Delete at a block end merges",
                  {{"paragraph", "ab"}, {"paragraph", "cd"}},
                  caret("b0", 2),
                  [](Harness& h) { h.key("Delete"); },
                  {"abcd"},
                  {},
                  caret("b0", 2)},
        InputCase{"ArrowDown at a heading end adds a paragraph",
                  {{"heading", "T", json::Object{{u"level", json::Value(1)}}}, {"paragraph", "p"}},
                  caret("b0", 1),
                  [](Harness& h) { EXPECT_TRUE(h.key("ArrowDown")); },
                  {"T", "", "p"},
                  {"heading", "paragraph", "paragraph"},
                  caret(kNew, 0)},
        InputCase{"ArrowDown inside a paragraph is the platform's",
                  {{"paragraph", "p"}},
                  caret("b0", 1),
                  [](Harness& h) { EXPECT_FALSE(h.key("ArrowDown")); },
                  {"p"},
                  {},
                  caret("b0", 1)},
        InputCase{"paste keeps line breaks in one block",
                  {{"paragraph", "ab"}},
                  caret("b0", 1),
                  [](Harness& h) { EXPECT_TRUE(h.content.paste(u"x\ny")); },
                  {"ax\nyb"},
                  {},
                  caret("b0", 4)},
        InputCase{"composition inserts once at the end",
                  {{"paragraph", ""}},
                  caret("b0", 0),
                  [](Harness& h) {
                      h.content.compositionStart();
                      // While a composition runs, text input and Enter both report false and must
                      // leave the document alone. The final text goes in at compositionEnd() as a
                      // single undo step; had the "n" been inserted as well, the text and the undo
                      // depth would differ.
                      EXPECT_FALSE(h.content.beforeInput("insertText", u"n"));
                      EXPECT_FALSE(h.key("Enter"));
                      h.content.compositionEnd(u"\u043D\u0435\u0442");
                      EXPECT_EQ(h.editor.transactionEngine().undoDepth(), 1u);
                  },
                  {"\xD0\xBD\xD0\xB5\xD1\x82"},
                  {},
                  caret("b0", 3)},
        InputCase{"select all",
                  {{"paragraph", "ab"}, {"paragraph", "cde"}},
                  caret("b0", 1),
                  [](Harness& h) {
                      h.key("Ctrl+a");
                      // "cde" has three units, so selecting everything puts the head at offset 3
                      // of the last block.
                      EXPECT_EQ(h.editor.selection().head, (DocumentPosition{"b1", 3}));
                  },
                  {"ab", "cde"},
                  {},
                  range("b0", 0, "b1", 3)}),
    [](const auto& info) {
        std::string n = info.param.name;
        // gtest accepts only letters, digits and underscores here. Names must also stay distinct
        // once their punctuation and spaces have become '_', because gtest rejects duplicates.
        for (auto& ch : n)
            if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
        return n;
    });

// The expected texts show that the period replacement takes two history steps: the first space is
// removed, then ". " is inserted. Undo walks them backwards, so "word. " becomes "word" and only
// then "word ". Merging the two steps into one would change this order.
TEST(EditorInputHistory, DoubleSpacePeriodUndoesInTwoSteps) {
    Harness h(makeDoc({{"paragraph", "word"}}), caret("b0", 4));
    h.type("  ");
    EXPECT_EQ(texts(h.editor.doc()), std::vector<std::string>{"word. "});
    h.editor.undo();
    EXPECT_EQ(texts(h.editor.doc()), std::vector<std::string>{"word"});
    h.editor.undo();
    EXPECT_EQ(texts(h.editor.doc()), std::vector<std::string>{"word "});
}

// With nothing to delete or merge, the key is still handled and applies a transaction. The text
// stays "ab", but the version rises by one, the redo step is lost and the undo depth becomes 1.
TEST(EditorInputHistory, BackspaceAtStartAndDeleteAtEndApplyEmptyTransactions) {
    for (const char* keyName : {"Backspace", "Delete"}) {
        SCOPED_TRACE(keyName);
        const bool back = std::string(keyName) == "Backspace";
        // Offset 0 for Backspace and 2 for Delete leave no character in the key's direction, and
        // there is no neighbouring block to merge with.
        Harness h(makeDoc({{"paragraph", "ab"}}), caret("b0", back ? 0 : 2));
        h.type("c");
        // Typing and undoing serves only to create a redo step, so that its loss can be seen
        // below.
        h.editor.undo();
        ASSERT_TRUE(h.editor.canRedo());
        const double version = h.editor.doc().version;
        EXPECT_TRUE(h.key(keyName));
        EXPECT_EQ(h.editor.doc().version, version + 1);
        EXPECT_FALSE(h.editor.canRedo());
        EXPECT_EQ(h.editor.transactionEngine().undoDepth(), 1u);
        EXPECT_EQ(texts(h.editor.doc()), std::vector<std::string>{"ab"});
    }
}

// Gives the mark types of one segment, a run of text with the same marks: "a", bold "X", "b" makes
// the X segment 1. `id` must name a block of `doc`, as the found pointer is used at once.
std::vector<std::string> markTypesAt(const Document& doc, const std::string& id,
                                     std::size_t segment) {
    std::vector<std::string> out;
    for (const auto& m : findBlock(doc, id)->content.at(segment).marks) out.push_back(m.type);
    return out;
}

// A caret has no text to mark, so the toggle is remembered and put on what is typed next. It
// outlives both the typing of "X" and a move to another block, so "Y" is bold too. Each letter
// lands in segment 1, behind the plain text before it: "a", "X", "b" in the first block and "cd",
// "Y" in the second.
TEST(StoredMarks, CmdBAtACaretMakesLaterTypingBoldAnywhere) {
    Harness h(makeDoc({{"paragraph", "ab"}, {"paragraph", "cd"}}), caret("b0", 1));
    EXPECT_TRUE(h.key("Meta+b"));
    EXPECT_EQ(h.editor.doc().version, 1);
    EXPECT_TRUE(h.state.isMarkActive("bold"));
    h.type("X");
    EXPECT_THAT(markTypesAt(h.editor.doc(), "b0", 1), ElementsAre("bold"));
    h.editor.updateSelection(caret("b1", 2));
    h.type("Y");
    EXPECT_THAT(markTypesAt(h.editor.doc(), "b1", 1), ElementsAre("bold"));
    EXPECT_EQ(u8(blockText(*findBlock(h.editor.doc(), "b1"))), "cdY");
}

// The mark at the anchor decides for the whole range, whichever way it was selected. From 1 to 4
// the anchor is in plain text, so "bcd" becomes bold and "a" stays plain, which makes two
// segments. From 4 back to 1 the anchor is in bold text, so the mark goes and the equal neighbours
// join into one plain segment.
TEST(ToggleMark, AnchorDecidesAndCrossBlockDoesNothing) {
    struct Case {
        const char* name;
        Selection selection;
        std::vector<std::vector<std::string>> marksBySegment;  // of block b0 after the toggle
    };
    // b0 = "ab" plain + "cd" bold
    const std::vector<Case> cases = {
        {"anchor in plain text adds to all", range("b0", 1, "b0", 4), {{}, {"bold"}}},
        {"anchor in bold text removes from all", range("b0", 4, "b0", 1), {{}}},
        {"two blocks change nothing", range("b0", 1, "b1", 1), {{}, {"bold"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Document doc = makeDoc({{"paragraph", ""}, {"paragraph", "x"}});
        Block b = doc.blocks[0];
        b.content = {TextSegment{u"ab", {}}, TextSegment{u"cd", {Mark{"bold", std::nullopt}}}};
        // set() gives back the changed list, so the result has to be assigned for the document to
        // see the new block.
        doc.blocks = doc.blocks.set(0, b);
        Harness h(std::move(doc), c.selection);
        h.state.toggleMark("bold");
        const Block* out = findBlock(h.editor.doc(), "b0");
        // This must stop the test on a mismatch, because the loop below uses the same index for
        // both lists.
        ASSERT_EQ(out->content.size(), c.marksBySegment.size());
        for (std::size_t i = 0; i < out->content.size(); ++i) {
            std::vector<std::string> types;
            for (const auto& m : out->content[i].marks) types.push_back(m.type);
            EXPECT_EQ(types, c.marksBySegment[i]);
        }
    }
}

// Gives an attribute as JSON text, or "<absent>" when the key is missing. No JSON text looks like
// that, so a removed attribute can be told from one set to null or false. Strings keep their
// quotes, which is why the expected values contain escaped ones.
std::string attrText(const Block& b, const char16_t* key) {
    const json::Value* v = b.attrs.find(key);
    if (!v) return "<absent>";
    return json::stringify(*v);
}

TEST(ToggleCollapse, SingleBlocksGroupsAndExpansion) {
    {
        Harness h(makeDoc({{"paragraph", "a"}}), caret("b0", 1));
        // A lone block with the one-letter text "a" is refused, and dispatch() reports it.
        EXPECT_FALSE(h.editor.dispatch(Command{"toggleCollapse", {}, "user"}));
    }
    Harness h(makeDoc({{"paragraph", "alpha"},
                       {"paragraph", "b"},
                       {"paragraph", "gamma"},
                       {"paragraph", std::string(90, 'z')}}),
              range("b0", 1, "b2", 2));
    // The range covers b0 to b2, but the one-letter block "b" is passed over: it is missing from
    // the summary and the group and gets no collapsed attribute. The first block leads the group
    // and holds the summary and the member ids, while b2 only points back to its leader. The
    // two-way link is what lets either block open the group.
    EXPECT_TRUE(h.key("Meta+."));
    const Document& d = h.editor.doc();
    EXPECT_EQ(attrText(d.blocks[0], u"summary"), "\"alpha \xC2\xB7 gamma\"");
    EXPECT_EQ(attrText(d.blocks[0], u"collapseGroupIds"), "[\"b2\"]");
    EXPECT_EQ(attrText(d.blocks[1], u"collapsed"), "<absent>");
    EXPECT_EQ(attrText(d.blocks[2], u"collapseGroupLeader"), "\"b0\"");
    // The caret moves to the start of the leader, though the range began at offset 1.
    EXPECT_EQ(h.editor.selection(), caret("b0", 0));
    // A member expands the whole group.
    h.editor.updateSelection(caret("b2", 0));
    EXPECT_TRUE(h.key("Meta+."));
    EXPECT_EQ(attrText(h.editor.doc().blocks[0], u"collapsed"), "<absent>");
    EXPECT_EQ(attrText(h.editor.doc().blocks[2], u"collapsed"), "<absent>");
    // A long single block gets an 80-unit summary with an ellipsis.
    h.editor.updateSelection(caret("b3", 5));
    EXPECT_TRUE(h.key("Ctrl+."));
    // The 90 letters are cut to 80 and the ellipsis comes on top of them, so the summary is 81
    // units long.
    EXPECT_EQ(attrText(h.editor.doc().blocks[3], u"summary"),
              "\"" + std::string(80, 'z') + "\xE2\x80\xA6\"");
}

// The leader b0 lists a member "gone" that the document does not contain, as after a deletion.
// Expanding from b1 has to pass over that id and still clear the attributes of both blocks that
// exist; giving up at the missing one would leave b1 collapsed.
TEST(ToggleCollapse, GroupWithADeletedMemberStillOpens) {
    json::Object attrs;
    attrs.set(u"collapsed", json::Value(true));
    attrs.set(u"summary", json::Value(u"alpha"));
    attrs.set(u"collapseGroupIds",
              json::Value(json::Array{json::Value(u"gone"), json::Value(u"b1")}));
    json::Object member;
    member.set(u"collapsed", json::Value(true));
    member.set(u"collapseGroupLeader", json::Value(u"b0"));
    Harness h(makeDoc({{"paragraph", "alpha", attrs}, {"paragraph", "beta", member}}),
              caret("b1", 0));
    EXPECT_TRUE(h.key("Meta+."));
    EXPECT_EQ(attrText(h.editor.doc().blocks[0], u"collapsed"), "<absent>");
    EXPECT_EQ(attrText(h.editor.doc().blocks[1], u"collapseGroupLeader"), "<absent>");
}

TEST(TodoShortcut, Pattern) {
    struct Case {
        const char* text;
        std::optional<bool> expected;
    };
    for (const Case& c : std::vector<Case>{{"[]", false},
                                           {"[ ]", false},
                                           {"[x]", true},
                                           {"[X]", true},
                                           {"-  [x]", true},
                                           {"* []", false},
                                           {"-[ ]", std::nullopt},
                                           {"[xx]", std::nullopt},
                                           {"x[ ]", std::nullopt},
                                           {"[ ] ", std::nullopt},
                                           {"", std::nullopt},
                                           {"-\t[ ]", false}}) {
        EXPECT_EQ(matchTodoShortcut(fromUtf8(c.text)), c.expected) << c.text;
    }
}

// `offset` is the caret before the second space is typed. A space must stand right before it,
// preceded by a character that qualifies, so "ab " at 2 fails: the unit before the caret is "b".
// U+1D400 takes two UTF-16 units, which puts the caret at 3, and the pair has to be read as one
// letter. The fraction U+00BD shows that numbers other than plain digits qualify as well.
TEST(IsDoubleSpacePeriod, CharacterBeforeTheSpace) {
    struct Case {
        std::u16string text;
        double offset;
        bool expected;
    };
    for (const Case& c : std::vector<Case>{{u"a ", 2, true},
                                           {u"9 ", 2, true},
                                           {u"\" ", 2, true},
                                           {u"' ", 2, true},
                                           {u") ", 2, true},
                                           {u", ", 2, false},
                                           {u"  ", 2, false},
                                           {u"a", 1, false},
                                           {u"ab", 2, false},
                                           {u"ab ", 2, false},
                                           {u"\U0001D400 ", 3, true},
                                           {u"\u00BD ", 2, true}}) {
        Block b = createBlock("paragraph", {TextSegment{c.text, {}}});
        EXPECT_EQ(isDoubleSpacePeriod(b, c.offset), c.expected) << toUtf8(c.text);
    }
}

// The ends of the span may come in either order and lie outside the text. 8 and 3 are swapped,
// which links "lo wo"; -4 and 99 are clamped to 0 and 11, which links everything; 5 and 5 leave
// nothing, so the command is refused. The harness gets no selection, because the command carries
// its own block and offsets.
TEST(LinkTextToNote, OrdersClampsAndRefusesEmptySpans) {
    struct Case {
        double from;
        double to;
        bool applied;
        std::string linked;
    };
    for (const Case& c : std::vector<Case>{
             {8, 3, true, "lo wo"}, {-4, 99, true, "hello world"}, {5, 5, false, ""}}) {
        Harness h(makeDoc({{"paragraph", "hello world"}}));
        json::Object p;
        // The spaces around the id are deliberate: the stored mark is expected to hold "n1"
        // without them.
        p.set(u"noteId", json::Value(u" n1 "));
        p.set(u"noteTitle", json::Value(u"Title"));
        p.set(u"blockId", json::Value(u"b0"));
        p.set(u"from", json::Value(c.from));
        p.set(u"to", json::Value(c.to));
        EXPECT_EQ(h.editor.dispatch(Command{"linkTextToNote", p, "user"}), c.applied);
        std::string linked;
        // Joins the text of all marked segments, so a mark outside the span would show up as extra
        // text. After a refused command nothing is marked and the result stays empty.
        for (const auto& seg : h.editor.doc().blocks[0].content) {
            if (!seg.marks.empty()) {
                linked += u8(seg.text);
                EXPECT_EQ(json::stringify(*seg.marks[0].attrs),
                          "{\"noteId\":\"n1\",\"noteTitle\":\"Title\"}");
            }
        }
        EXPECT_EQ(linked, c.linked);
    }
}

}  // namespace
