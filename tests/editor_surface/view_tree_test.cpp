// The surface's view tree: block elements, inline pieces, collapse states, animation classes,
// position mapping and selection synchronisation, without a window.

#include "editor/core/editor.h"
#include "editor/core/plugins/default_plugins.h"
#include "editor/surface/selection_mapping.h"
#include "editor/surface/surface_view.h"
#include "model/document/queries.h"
#include "model/text/utf.h"
#include "tests/support/document_builders.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kiv {
namespace {

// ---- tiny builders -------------------------------------------------------------------------

Annotation highlight(std::string id, double from, double to, const std::string& blockId,
                     std::u16string color = u"") {
    // The ends are stored exactly as given, so a case may pass from greater than to, or both
    // equal. Without a color no attribute is set, which is how the default highlight colour gets
    // tested.
    Annotation a{std::move(id), "highlight", {}, {{blockId, from}, {blockId, to}}};
    if (!color.empty()) a.attrs.set(u"color", json::Value(color));
    return a;
}

// A compact, readable form of a subtree: text as "…", elements as
// tag.class.class[attr=v]{style}(children).
std::string dump(const ViewNode& n) {
    // Text is quoted so that spaces at the edges of a piece stay visible in the expected strings,
    // as in "a " before a link.
    if (n.isText()) return "\"" + toUtf8(n.textContent()) + "\"";
    std::string out = n.tag();
    for (const auto& c : n.classes()) out += "." + c;
    for (const auto& [k, v] : n.attributes()) {
        // rfind with position 0 matches a prefix only. Attributes such as aria-label and the block
        // id are therefore left out of the dump, and a test that cares about them has to read them
        // from the node itself.
        if (k.rfind("data-", 0) == 0 && k != "data-block-id") out += "[" + k + "=" + v + "]";
    }
    // The order is fixed as weight, italic, decoration, background, and unset values add nothing.
    // Bold italic text thus reads {w700;i;}, and a bold highlight reads {w700;rgba(...);}.
    // Changing the order here breaks the expected strings.
    std::string style;
    if (n.style.fontWeight) style += "w" + std::to_string(n.style.fontWeight) + ";";
    if (n.style.italic) style += "i;";
    if (!n.style.textDecoration.empty()) style += n.style.textDecoration + ";";
    if (!n.style.backgroundColor.empty()) style += n.style.backgroundColor + ";";
    if (!style.empty()) out += "{" + style + "}";
    // A node without children gets no parentheses, so a line break is just br.
    if (n.childCount()) {
        out += "(";
        for (std::size_t i = 0; i < n.childCount(); ++i)
            out += (i ? " " : "") + dump(*n.children()[i]);
        out += ")";
    }
    return out;
}

// Renders into a detached div that serves purely as a container. Its own tag is not part of the
// result; the pieces are dumped one by one and joined with a space.
std::string inlineDump(const Block& b) {
    auto root = ViewNode::element("div");
    renderInlineContent(b, *root);
    std::string out;
    for (std::size_t i = 0; i < root->childCount(); ++i)
        out += (i ? " " : "") + dump(*root->children()[i]);
    return out;
}

// ---- inline pieces ---------------------------------------------------------------------------

struct InlineCase {
    // Becomes the suffix of the generated test name, so it has to be unique within the suite and
    // made of ASCII letters, digits and underscores.
    const char* name;
    Block block;
    std::string expected;
};

class InlinePieces : public ::testing::TestWithParam<InlineCase> {};

TEST_P(InlinePieces, RendersExpectedPieces) {
    EXPECT_EQ(inlineDump(GetParam().block), GetParam().expected);
}

// Replaces whatever annotations the block had instead of adding to them. The order of the list
// matters to the renderer, because the first listed highlight wins where two overlap.
Block withAnnotations(Block b, std::vector<Annotation> annotations) {
    b.annotations = std::move(annotations);
    return b;
}

// Two segments, with the link as a mark on the second one. The click test further down relies on
// this shape: the link is child 1 of the rendered block and its id is note-1.
Block noteLinked() {
    TextSegment s = test::s(u"see");
    json::Object attrs{{u"noteId", json::Value(u"note-1")}, {u"noteTitle", json::Value(u"Тема")}};
    s.marks.push_back(Mark{"noteLink", json::Value(attrs)});
    return test::blk("paragraph", "b", {test::s(u"a "), s});
}

// Unlike the note link, this link is an annotation over an offset range: 2 to 6 in "a book" covers
// "book". The single segment has to be split at offset 2 for the span to appear.
Block entityLinked() {
    Annotation e{"ann-1",
                 "entity-link",
                 {{u"entityId", json::Value(u"entity-7")}, {u"entityType", json::Value(u"book")}},
                 {{"b", 2}, {"b", 6}}};
    return withAnnotations(test::p("b", u"a book"), {e});
}

// Text is cut at every annotation end. With highlights 1 to 4 and 3 to 5, "abcdef" becomes a, bc,
// d, e, f; "d" lies in both and takes green from the first listed, yet stays separate from "bc"
// despite the equal colour. A zero-length highlight at 2 draws nothing but still cuts "abc" into
// "ab" and "c". A range given as 3 to 1 is read as 1 to 3. Offsets run on across segments, so 1 to
// 3 over "ab" and "cd" covers "b" and "c".
INSTANTIATE_TEST_SUITE_P(
    Cases, InlinePieces,
    ::testing::Values(
        InlineCase{"plain", test::p("b", u"hello"), "\"hello\""},
        InlineCase{"empty_block_holds_a_line_break", test::p("b", u""), "br"},
        InlineCase{"empty_segments_are_skipped",
                   test::blk("paragraph", "b", {test::s(u""), test::s(u"x")}), "\"x\""},
        InlineCase{"marks",
                   test::blk("paragraph", "b",
                             {test::s(u"a", {"bold", "italic"}),
                              test::s(u"b", {"underline", "strikethrough"}),
                              test::s(u"c", {"code"}), test::s(u"d", {"link"})}),
                   "span{w700;i;}(\"a\") span{underline line-through;}(\"b\") "
                   "span.kiv-inline-code(\"c\") span(\"d\")"},
        InlineCase{"overlap_takes_first_listed_colour",
                   withAnnotations(test::p("b", u"abcdef"), {highlight("h1", 1, 4, "b", u"green"),
                                                             highlight("h2", 3, 5, "b", u"blue")}),
                   "\"a\" span.kiv-highlight{rgba(76, 175, 80, 0.35);}(\"bc\") "
                   "span.kiv-highlight{rgba(76, 175, 80, 0.35);}(\"d\") "
                   "span.kiv-highlight{rgba(33, 150, 243, 0.35);}(\"e\") \"f\""},
        InlineCase{"backwards_range_and_unknown_colour_is_yellow",
                   withAnnotations(test::p("b", u"abc"), {highlight("h1", 3, 1, "b", u"violet")}),
                   "\"a\" span.kiv-highlight{rgba(255, 235, 59, 0.35);}(\"bc\")"},
        InlineCase{"zero_length_highlight_draws_nothing",
                   withAnnotations(test::p("b", u"abc"), {highlight("h1", 2, 2, "b")}),
                   "\"ab\" \"c\""},
        InlineCase{
            "highlight_across_segments_splits_per_segment",
            withAnnotations(test::blk("paragraph", "b", {test::s(u"ab", {"bold"}), test::s(u"cd")}),
                            {highlight("h", 1, 3, "b")}),
            "span{w700;}(\"a\") span.kiv-highlight{w700;rgba(255, 235, 59, 0.35);}(\"b\") "
            "span.kiv-highlight{rgba(255, 235, 59, 0.35);}(\"c\") \"d\""},
        InlineCase{"note_link", noteLinked(),
                   "\"a \" span.kiv-note-link[data-note-id=note-1][data-note-title=Тема](\"see\")"},
        InlineCase{"entity_link", entityLinked(),
                   "\"a \" "
                   "span.kiv-entity[data-annotation-id=ann-1][data-entity-id=entity-7][data-entity-"
                   "type=book](\"book\")"}),
    [](const auto& info) { return std::string(info.param.name); });

// Covers the fallbacks as well as the plain kinds. A heading level of 9 is brought down to h6, a
// level held as a string is not read as a number and gives h1, and an unknown callout variant is
// drawn as info.
TEST(BlockElement, KindAndClasses) {
    struct Case {
        Block block;
        std::string tag;
        std::vector<std::string> classes;
    };
    const std::vector<Case> cases{
        {test::blk("heading", "a", {TextSegment{}}, {{u"level", 2}}),
         "h2",
         {"kiv-block", "kiv-block-heading", "kiv-soft-transition"}},
        {test::blk("heading", "a", {TextSegment{}}, {{u"level", 9}}),
         "h6",
         {"kiv-block", "kiv-block-heading", "kiv-soft-transition"}},
        {test::blk("heading", "a", {TextSegment{}}, {{u"level", json::Value(u"2")}}),
         "h1",
         {"kiv-block", "kiv-block-heading", "kiv-soft-transition"}},
        {test::blk("code", "a", {TextSegment{}}),
         "pre",
         {"kiv-block", "kiv-block-code", "kiv-soft-transition"}},
        {test::blk("blockquote", "a", {TextSegment{}}),
         "blockquote",
         {"kiv-block", "kiv-block-blockquote", "kiv-soft-transition"}},
        {test::blk("todo-item", "a", {TextSegment{}}),
         "div",
         {"kiv-block", "kiv-block-todo-item", "kiv-soft-transition", "kiv-todo-item"}},
        {test::blk("callout", "a", {TextSegment{}}, {{u"variant", json::Value(u"odd")}}),
         "div",
         {"kiv-block", "kiv-block-callout", "kiv-soft-transition", "kiv-callout",
          "kiv-callout-info"}},
        {test::blk("callout", "a", {TextSegment{}}, {{u"variant", json::Value(u"tip")}}),
         "div",
         {"kiv-block", "kiv-block-callout", "kiv-soft-transition", "kiv-callout",
          "kiv-callout-tip"}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(blockTagName(c.block), c.tag);
        // Vectors are compared element by element, so the order of the classes is checked too, not
        // just their presence.
        EXPECT_EQ(blockClassName(c.block), c.classes);
    }
}

// ---- the renderer and selection, with an editor --------------------------------------------

struct Surface {
    // The config is built in a lambda that runs inside the initialiser list, because the editor
    // needs it at construction. The lambda takes the address of the time member, which has to be
    // constructed by then.
    explicit Surface(std::vector<Block> blocks)
        : editor([&] {
              EditorConfig config;
              config.doc = createDocument(std::move(blocks), "doc");
              config.plugins = createDefaultPlugins();
              config.clock = &time;
              config.scheduler = &time;
              return config;
          }()) {
        // Rendering once here means a test starts with block elements in place, and with those
        // blocks already in their entering animation.
        view.render();
    }
    // The order of these three members matters. The editor holds a pointer to time, and the view
    // is given both the editor and time, so each must be built after what it uses; destruction
    // then runs in reverse. The one manual clock drives both, so advancing it moves editor time
    // and animation time together.
    ManualScheduler time{1000};
    Editor editor;
    SurfaceView view{editor, time, time};

    // Look the element up again after a render instead of keeping the reference, since a change of
    // element kind replaces the node.
    ViewNode& el(const std::string& id) { return *view.renderer().getBlockEls().at(id); }
    const BlockElementMap& els() { return view.renderer().getBlockEls(); }
    bool dispatch(const std::string& type, json::Object params = {}) {
        // The view is rendered whether or not the command applied, so the elements match the
        // document on return. The result tells the caller if the command took effect.
        bool applied = editor.dispatch(Command{type, std::move(params), "user"});
        view.render();
        return applied;
    }
};

TEST(BlockRenderer, TodoItemContent) {
    Surface s({test::blk("todo-item", "t", {test::s(u"milk")}, {{u"checked", true}})});
    EXPECT_EQ(dump(s.el("t")),
              "div.kiv-block.kiv-block-todo-item.kiv-soft-transition.kiv-todo-item.kiv-block-"
              "entering[data-block-type=todo-item]"
              "(button.kiv-todo-checkbox(span.kiv-todo-box(svg.kiv-todo-check(path))) "
              "span.kiv-todo-content.kiv-todo-checked(\"milk\"))");
    const ViewNode& button = *s.el("t").firstChild();
    EXPECT_EQ(*button.attribute("aria-pressed"), "true");
    EXPECT_EQ(*button.attribute("aria-label"), "Вернуть пункт");
    EXPECT_EQ(*button.attribute("data-block-id"), "t");
    // The button sits inside the editable area, so it has to opt out of editing itself.
    EXPECT_FALSE(button.editable);
}

TEST(BlockRenderer, CollapsedGroupOfThreeShowsBadgeAndHidesMembers) {
    Surface s({test::p("a", u"alpha"), test::p("b", u"beta"), test::p("c", u"gamma")});
    // The third member says whether the selection is a caret; false marks a real range. This one
    // touches three blocks, so the toggle groups them under the first.
    s.editor.updateSelection(Selection{{"a", 0}, {"c", 2}, false});
    ASSERT_TRUE(s.dispatch("toggleCollapse"));

    EXPECT_EQ(s.view.renderer().collapseState("a"), "collapsed");
    EXPECT_EQ(s.view.renderer().collapseState("b"), "hidden");
    EXPECT_EQ(s.view.renderer().collapseState("c"), "hidden");
    // The row joins the texts of the whole group, and the badge counts the visible block as well:
    // one shown plus two hidden gives 3.
    EXPECT_EQ(dump(*s.el("a").firstChild()),
              "span.kiv-collapsed-wrapper(span.kiv-collapsed-icon(\"▸\") "
              "span.kiv-collapsed-text(\"alpha · beta · gamma\") "
              "span.kiv-collapsed-badge(\"3 blocks\"))");
    EXPECT_TRUE(s.el("a").hasClass("kiv-block-collapsed"));
    EXPECT_FALSE(s.el("a").editable);
    // Hidden members keep their elements in the map, but emptied and not displayed, so looking
    // them up still works while the group is collapsed.
    for (const char* member : {"b", "c"}) {
        EXPECT_FALSE(s.el(member).displayed);
        EXPECT_TRUE(s.el(member).hasClass("kiv-block-collapsed-hidden"));
        EXPECT_EQ(s.el(member).childCount(), 0u);
    }
    // A click on the collapsed row expands the group; members fade in again.
    s.time.advance(1000);
    // The target is the icon, two levels below the block element, so the click has to be resolved
    // upwards from a nested node. The empty callback is enough because no note link is involved.
    ASSERT_TRUE(s.view.click(s.el("a").firstChild()->firstChild(), {}));
    s.view.render();
    // The two kinds of block animate differently: "b" was hidden and enters again, while "a"
    // stayed visible and gets the state transition class. The caret ends at the start of the
    // group's first block.
    EXPECT_EQ(s.view.renderer().collapseState("b"), "expanded");
    EXPECT_TRUE(s.el("b").displayed);
    EXPECT_TRUE(s.el("b").hasClass("kiv-block-entering"));
    EXPECT_TRUE(s.el("a").hasClass("kiv-state-transition"));
    EXPECT_EQ(s.editor.selection(), collapsedSelection("a", 0));
}

TEST(BlockRenderer, EnteringAnimationOnlyOnNewBlocks) {
    Surface s({test::p("a", u"split here"), test::p("b", u"other")});
    for (const char* id : {"a", "b"}) EXPECT_TRUE(s.el(id).hasClass("kiv-block-entering")) << id;
    EXPECT_EQ(s.view.renderer().animatingCount(), 2u);
    s.time.advance(BlockRenderer::ENTERING_MS);
    // No render happens after the clock is advanced, so the class is removed by the scheduled
    // timer itself and not by a later pass.
    EXPECT_FALSE(s.el("a").hasClass("kiv-block-entering"));
    EXPECT_EQ(s.view.renderer().animatingCount(), 0u);

    // The address is kept to prove identity: editing a block's text must reuse its element, not
    // build an equal new one.
    const ViewNode* elementBefore = &s.el("a");
    // Offset 5 splits "split here" into "split" and " here". The first half keeps the id "a"; the
    // second gets a generated id, which is why it is read back from the document below.
    s.editor.updateSelection(collapsedSelection("a", 5));
    ASSERT_TRUE(s.dispatch("splitBlock"));
    ASSERT_EQ(s.editor.doc().blocks.size(), 3u);
    const std::string newId = s.editor.doc().blocks[1].id;
    EXPECT_EQ(&s.el("a"), elementBefore);
    EXPECT_FALSE(s.el("a").hasClass("kiv-block-entering"));
    EXPECT_FALSE(s.el("b").hasClass("kiv-block-entering"));
    EXPECT_TRUE(s.el(newId).hasClass("kiv-block-entering"));
    // Only the two changed blocks were rebuilt; the untouched one kept its children.
    EXPECT_EQ(s.view.renderer().lastRebuilt(), (std::vector<std::string>{"a", newId}));
    ASSERT_EQ(s.view.editable().childCount(), 3u);
    // Being in the map is not enough: the new element must also sit between its neighbours, in
    // document order.
    EXPECT_EQ(s.view.editable().children()[1].get(), &s.el(newId));

    // A type change of element kind replaces the element in place, without an entering animation.
    s.time.advance(BlockRenderer::ENTERING_MS);
    s.editor.updateSelection(collapsedSelection("b", 0));
    // A paragraph is a div and a level 2 heading is an h2. A node's tag differs between the two,
    // so this change cannot reuse the element the way the split did.
    ASSERT_TRUE(s.dispatch("setBlockType", {{u"blockType", json::Value(u"heading")},
                                            {u"attrs", json::Object{{u"level", 2}}}}));
    EXPECT_EQ(s.el("b").tag(), "h2");
    EXPECT_FALSE(s.el("b").hasClass("kiv-block-entering"));
    EXPECT_EQ(s.view.editable().children()[2].get(), &s.el("b"));

    // Removed blocks are forgotten.
    s.editor.updateSelection(Selection{{"a", 5}, {newId, 0}, false});
    ASSERT_TRUE(s.dispatch("deleteBackward"));
    EXPECT_EQ(s.els().count(newId), 0u);
    EXPECT_EQ(s.view.editable().childCount(), 2u);
}

// With no selection set, the caret starts at offset 0 of the single block. An empty block has no
// text node to hold it, so the platform caret is placed on the line break.
TEST(SurfaceView, PlaceholderOnlyForOneEmptyBlock) {
    Surface s({test::p("a", u"")});
    EXPECT_EQ(*s.view.editable().attribute("data-placeholder"), "Start typing...");
    EXPECT_EQ(dump(s.el("a")),
              "div.kiv-block.kiv-block-paragraph.kiv-soft-transition.kiv-block-entering[data-block-"
              "type=paragraph](br)");
    EXPECT_EQ(s.editor.selection(), collapsedSelection("a", 0));
    auto caret = s.view.selectionSync().platformSelection().anchor();
    ASSERT_TRUE(caret);
    EXPECT_EQ(caret->node->tag(), "br");
    // One character is enough to remove the placeholder. The attribute has to be gone altogether,
    // not merely empty, hence the comparison with nullptr.
    s.dispatch("insertText", {{u"text", json::Value(u"x")}});
    EXPECT_EQ(s.view.editable().attribute("data-placeholder"), nullptr);
}

// ---- position mapping ----------------------------------------------------------------------

// Block "a": "ab" (plain) + "cd" (bold) + "ef" (plain) = three text nodes; "t": todo "xy"; "e":
// empty.
struct MappingSurface : Surface {
    MappingSurface()
        : Surface({test::blk("paragraph", "a",
                             {test::s(u"ab"), test::s(u"cd", {"bold"}), test::s(u"ef")}),
                   test::blk("todo-item", "t", {test::s(u"xy")}), test::p("e", u"")}) {}
    std::vector<const ViewNode*> texts(const std::string& id) {
        std::vector<const ViewNode*> out;
        el(id).collectTextNodes(out);
        return out;
    }
};

// Goes from model offset to node by walking the text nodes: offset 3 in "a" passes the two
// characters of the first node and lands at 1 in the second. An empty block gives its line break
// at offset 0.
TEST(SelectionMapping, DomPositionFor) {
    MappingSurface s;
    auto texts = s.texts("a");
    ASSERT_EQ(texts.size(), 3u);
    struct Case {
        DocumentPosition pos;
        const ViewNode* node;
        std::size_t offset;
    };
    const std::vector<Case> cases{
        {{"a", 0}, texts[0], 0},
        {{"a", 2}, texts[0], 2},  // on the border: end of the first text node
        {{"a", 3}, texts[1], 1},
        {{"a", 6}, texts[2], 2},
        {{"a", 7}, texts[0], 0},  // past the end: start of the block (first child of the root)
        {{"t", 1}, s.texts("t")[0], 1},
        {{"e", 0}, s.el("e").firstChild(), 0},
    };
    for (const auto& c : cases) {
        auto point = domPositionFor(s.els(), c.pos);
        ASSERT_TRUE(point) << c.pos.blockId << ":" << c.pos.offset;
        // Nodes are compared by address, so a different node with the same text would fail.
        EXPECT_EQ(point->node, c.node) << c.pos.blockId << ":" << c.pos.offset;
        EXPECT_EQ(point->offset, c.offset) << c.pos.blockId << ":" << c.pos.offset;
    }
    // An unknown block id gives no point at all, unlike an offset past the end, which still gives
    // one.
    EXPECT_FALSE(domPositionFor(s.els(), {"missing", 0}));
}

// The reverse direction, which accepts more than text nodes: element offsets count children, not
// characters. Both sides of a border map to the same model offset, so "a" at 2 comes from two
// points, while the forward mapping returns just the first of them.
TEST(SelectionMapping, ModelPositionFor) {
    MappingSurface s;
    auto texts = s.texts("a");
    const ViewNode& editable = s.view.editable();
    // The checkbox button has no text but carries its block's id, and that is what lets a point on
    // it be mapped.
    const ViewNode* checkbox = s.el("t").firstChild();
    auto outside = ViewNode::element("div");
    struct Case {
        const char* name;
        const ViewNode* node;
        std::size_t offset;
        std::optional<DocumentPosition> expected;
    };
    // For elements, the text before the given child is added up. Offset 1 in block "a" lies after
    // "ab" and gives 2; offset 1 in the bold span lies after "cd" and gives 2 + 2 = 4; offset 99
    // is cut to the full length, 6. In the editable element, a child index gives the start of that
    // block, and an index past the last child gives the end of the last block.
    const std::vector<Case> cases{
        {"end of first text node", texts[0], 2, DocumentPosition{"a", 2}},
        {"start of second text node", texts[1], 0, DocumentPosition{"a", 2}},
        {"inside the bold span", texts[1], 1, DocumentPosition{"a", 3}},
        {"block element before its second child", &s.el("a"), 1, DocumentPosition{"a", 2}},
        {"block element past its children", &s.el("a"), 99, DocumentPosition{"a", 6}},
        {"span element", texts[1]->parent(), 1, DocumentPosition{"a", 4}},
        {"editable at a child", &editable, 1, DocumentPosition{"t", 0}},
        {"editable past the last child", &editable, 3, DocumentPosition{"e", 0}},
        {"editable far past the end", &editable, 50, DocumentPosition{"e", 0}},
        {"todo checkbox carries the block id", checkbox, 0, DocumentPosition{"t", 0}},
        {"todo text", s.texts("t")[0], 2, DocumentPosition{"t", 2}},
        {"line break of an empty block", s.el("e").firstChild(), 0, DocumentPosition{"e", 0}},
        {"outside the editable element", outside.get(), 0, std::nullopt},
        {"no node", nullptr, 0, std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(modelPositionFor(editable, s.els(), c.node, c.offset), c.expected) << c.name;

    // The last block's full length when the editable element's offset is past its children.
    Surface two({test::p("x", u"one"), test::p("y", u"four")});
    // The last block of the first surface is empty, so its start and end coincide there. A last
    // block with text tells the two apart: the result has to be 4, not 0.
    EXPECT_EQ(modelPositionFor(two.view.editable(), two.els(), &two.view.editable(), 2),
              (DocumentPosition{"y", 4}));

    // A caret-from-point service is required for point mapping.
    EXPECT_FALSE(modelPositionAtPoint(editable, s.els(), {}, 1, 1));
    // The stub ignores the coordinates and always reports one character into "ef". That node
    // begins at model offset 4, so the expected position is 5.
    CaretFromPoint service = [&](double, double) {
        return std::optional<BoundaryPoint>(BoundaryPoint{texts[2], 1});
    };
    EXPECT_EQ(modelPositionAtPoint(editable, s.els(), service, 1, 1), (DocumentPosition{"a", 5}));
}

TEST(SelectionSync, BothDirections) {
    // The view receives a lambda that reads this flag by reference, so flipping it later changes
    // the view's behaviour at once. It has to be declared before the view so that it outlives it.
    bool composing = false;
    ManualScheduler time{0};
    EditorConfig config;
    config.doc =
        createDocument(std::vector<Block>{test::p("a", u"hello"), test::p("b", u"world")}, "doc");
    config.clock = &time;
    config.scheduler = &time;
    Editor editor(config);
    SurfaceView view(editor, time, time, [&] { return composing; });
    // The listener is registered before the first render, so that a selection change caused by the
    // rendering itself would be counted.
    int notices = 0;
    editor.onSelectionChanged([&](const Selection&, const Selection&) { ++notices; });
    view.render();
    EXPECT_EQ(notices, 0);  // placing the platform selection does not echo back

    // Model to view.
    editor.updateSelection(Selection{{"a", 1}, {"b", 3}, false});
    view.render();
    // The single notice comes from updateSelection. Rendering then copies the selection to the
    // platform side without raising a second one, which keeps the two directions from feeding each
    // other.
    auto& platform = view.selectionSync().platformSelection();
    EXPECT_EQ(platform.anchor()->offset, 1u);
    EXPECT_EQ(platform.focus()->offset, 3u);
    EXPECT_EQ(notices, 1);

    // View to model.
    std::vector<const ViewNode*> texts;
    view.editable().collectTextNodes(texts);
    // The anchor lies in the second block and the focus in the first. The direction must survive
    // the mapping, so the ends are not put in document order.
    view.selectionSync().setPlatformSelection({texts[1], 4}, {texts[0], 2});
    EXPECT_EQ(editor.selection(), (Selection{{"b", 4}, {"a", 2}, false}));
    // Equal ends have to produce a selection flagged as a caret, not an empty range.
    view.selectionSync().setPlatformSelection({texts[1], 4}, {texts[1], 4});
    EXPECT_EQ(editor.selection(), (Selection{{"b", 4}, {"b", 4}, true}));

    // Ignored while composing, and outside the editable element.
    composing = true;
    view.selectionSync().setPlatformSelection({texts[0], 0}, {texts[0], 0});
    EXPECT_EQ(editor.selection().anchor, (DocumentPosition{"b", 4}));
    // The flag is cleared first so that the next step is ignored because of its node alone.
    composing = false;
    // This text node was never attached to the editable element, so it maps to no model position
    // and the editor keeps the selection it had.
    auto stray = ViewNode::text(u"stray");
    view.selectionSync().setPlatformSelection({stray.get(), 0}, {stray.get(), 0});
    EXPECT_EQ(editor.selection().anchor, (DocumentPosition{"b", 4}));
}

TEST(SurfaceView, TodoCheckboxClickTogglesOnlyThatItemAndKeepsCaret) {
    Surface s({test::blk("todo-item", "t1", {test::s(u"one")}),
               test::blk("todo-item", "t2", {test::s(u"two")})});
    // The caret is placed in the other item on purpose: the toggle must follow the clicked element
    // and not the selection, and must not move the caret.
    s.editor.updateSelection(collapsedSelection("t2", 2));
    ASSERT_TRUE(s.view.click(s.el("t1").firstChild()->firstChild(), {}));
    s.view.render();
    EXPECT_EQ(s.editor.doc().blocks[0].attrs.find(u"checked")->asBool(), true);
    // The untouched item has no checked attribute at all, not one set to false.
    EXPECT_FALSE(s.editor.doc().blocks[1].attrs.contains(u"checked"));
    EXPECT_EQ(s.editor.selection(), collapsedSelection("t2", 2));
    EXPECT_TRUE(s.el("t1").findDescendantWithClass("kiv-todo-checked"));
}

// The click lands on the text node inside the link span. Without a callback it is reported as not
// handled; with one it is handled, and the callback receives the note id from the mark.
TEST(SurfaceView, NoteLinkClickNavigatesOnlyWithACallback) {
    Surface s({noteLinked()});
    const ViewNode* linkText = s.el("b").children()[1]->firstChild();
    EXPECT_FALSE(s.view.click(linkText, {}));
    std::string navigated;
    EXPECT_TRUE(s.view.click(linkText, [&](const std::string& id) { navigated = id; }));
    EXPECT_EQ(navigated, "note-1");
}

}  // namespace
}  // namespace kiv
