// Records, schema, queries, counts and catalogues.

#include <gtest/gtest.h>

#include "tests/support/document_builders.h"

namespace kiv {
namespace {

using namespace kiv::test;
using Problems = std::vector<std::string>;

// Exercises the document model in memory: schema validation and registration, lookups by id and
// position, the BlockList container, counts and the fixed catalogues. Validation runs from a table
// whose rows pair a document with the full list of problems expected; the other tests build small
// documents inline and ask about them. Each test makes its own schema, document or list, so none
// depends on another having run. Edits to a list or document hand back a new value, which the
// tests assign or read in place of the old one.
struct ValidateCase {
    std::string name;
    Document document;
    Problems expected;
};

class ValidateDocument : public ::testing::TestWithParam<ValidateCase> {};

TEST_P(ValidateDocument, ReportsProblemsInWalkOrder) {
    const Schema schema = defaultSchemaWithPlugins();
    // Whole lists are compared, so an extra problem, a missing one or a changed order fails the
    // row; an empty list means the document is valid.
    EXPECT_EQ(schema.validateDocument(GetParam().document), GetParam().expected);
}

// Which block a message names depends on the rule. A parent that takes no children is named itself
// ("a"), while a child of the wrong type is named with its parent's type ("c" inside "list-item").
// One block can give several problems: the second "a" is reported as a duplicate, then for its
// unknown type. Block "a" may not point at "b" from its own annotations, yet an annotation held by
// the document may. The entity-link row supplies entityId, so spanning two blocks is its one
// problem.
INSTANTIATE_TEST_SUITE_P(
    Schema, ValidateDocument,
    ::testing::Values(
        ValidateCase{"valid",
                     doc({blk("heading", "h", {s(u"t")}, attrs({{u"level", 2}})), p("a", u"x")}),
                     {}},
        ValidateCase{"welcome", createWelcomeDocument(), {}},
        ValidateCase{"headingWithoutLevel",
                     doc({blk("heading", "h")}),
                     {"block \"h\": missing required attribute \"level\""}},
        ValidateCase{"calloutBadVariant",
                     doc({blk("callout", "c", {s(u"")}, attrs({{u"variant", u"danger"}}))}),
                     {"block \"c\": invalid value for attribute \"variant\""}},
        ValidateCase{"voidWithText",
                     doc({blk("horizontal-rule", "r", {s(u"x")})}),
                     {"void block \"r\" must not contain inline content"}},
        ValidateCase{"duplicateAndUnknownType",
                     doc({p("a"), blk("widget", "a")}),
                     {"duplicate block id \"a\"", "unknown block type \"widget\" for block \"a\""}},
        ValidateCase{"childrenNotAllowed",
                     doc({blk("paragraph", "a", {s(u"")}, {}, {p("c")})}),
                     {"block \"a\" of type \"paragraph\" cannot have children"}},
        ValidateCase{"childTypeNotAllowed",
                     doc({blk("list-item", "a", {s(u"")}, {}, {p("c")})}),
                     {"block \"c\" of type \"paragraph\" is not allowed inside \"list-item\""}},
        ValidateCase{"marks",
                     doc({p("a", {s(u"x", {"bold", "blink"}), sm(u"y", {mk("link")})})}),
                     {"block \"a\" segment 0: unknown mark type \"blink\"",
                      "block \"a\" segment 1 mark \"link\": missing required attribute \"href\""}},
        ValidateCase{
            "localAnnotationNamingLaterBlock",
            doc({blk("paragraph", "a", {s(u"x")}, {}, {}, {ann("n", "highlight", "b", 0, "b", 1)}),
                 p("b")}),
            {"block \"a\": unknown anchor block \"b\"", "block \"a\": unknown head block \"b\""}},
        ValidateCase{"crossAnnotationNamingLaterBlockIsFine",
                     doc({p("a"), p("b")}, {ann("n", "highlight", "a", 0, "b", 0)}),
                     {}},
        ValidateCase{"entityLinkCannotSpan",
                     doc({p("a"), p("b")},
                         {ann("n", "entity-link", "a", 0, "b", 0, attrs({{u"entityId", u"e"}}))}),
                     {"document: annotation \"entity-link\" cannot span blocks"}},
        ValidateCase{
            "unknownAnnotationAndMissingAttr",
            doc({p("a")},
                {ann("n", "sticker", "a", 0, "a", 0), ann("m", "comment", "a", 0, "a", 0)}),
            {"document: unknown annotation type \"sticker\"",
             "document annotation \"comment\": missing required attribute \"commentId\""}}),
    [](const auto& info) { return info.param.name; });

TEST(Schema, RegistersEachTypeOnce) {
    Schema schema;
    // A fresh schema already holds these built-in types, and the lists come back in this order.
    EXPECT_EQ(schema.allBlockTypes(),
              (std::vector<std::string>{"paragraph", "heading", "code", "blockquote", "list-item",
                                        "horizontal-rule", "image"}));
    EXPECT_EQ(schema.allMarkTypes(),
              (std::vector<std::string>{"bold", "italic", "code", "underline", "strikethrough",
                                        "link", "noteLink"}));
    EXPECT_EQ(schema.allAnnotationTypes(),
              (std::vector<std::string>{"highlight", "comment", "entity-link"}));
    // Caught by hand so that the message can be compared; FAIL() is reached if the second
    // registration is accepted.
    try {
        schema.registerBlock(
            BlockSpec{"paragraph", BlockContent::Void, {}, true, std::nullopt, std::nullopt});
        FAIL();
    } catch (const SchemaError& e) {
        EXPECT_STREQ(e.what(), "Block type \"paragraph\" is already registered");
    }
    // Asked after the refused registration, so it also shows that the built-in paragraph entry was
    // left in place.
    EXPECT_FALSE(schema.canHaveChildren("paragraph"));
    EXPECT_THROW(schema.registerMark(MarkSpec{"bold", true, std::nullopt, std::nullopt}),
                 SchemaError);
    EXPECT_THROW(schema.registerAnnotation(AnnotationSpec{"comment", {}, false}), SchemaError);
    registerPluginBlockTypes(schema);
    registerPluginBlockTypes(schema);  // a second time is harmless
    // Seven built-in types and four from the plugins; the repeated call neither throws nor adds.
    EXPECT_EQ(schema.allBlockTypes().size(), 11u);
    // Exclusion is not symmetric, so the order of the arguments matters: the same pair gives true
    // one way round and false the other.
    EXPECT_TRUE(schema.isMarkExcluded("bold", "code"));
    EXPECT_FALSE(schema.isMarkExcluded("code", "bold"));
    EXPECT_FALSE(schema.isMarkInclusive("link"));
    // A mark type the schema does not know counts as inclusive instead of raising an error.
    EXPECT_TRUE(schema.isMarkInclusive("unknown"));
    EXPECT_EQ(schema.getAllowedChildren("tab-group"), (std::vector<std::string>{"tab-panel"}));
    EXPECT_TRUE(schema.canHaveChildren("blockquote"));
    // No value here means that no list of child types is set, which differs from taking no
    // children: blockquote does take them.
    EXPECT_FALSE(schema.getAllowedChildren("blockquote").has_value());
}

TEST(Queries, MarksAtSelection) {
    const Document d = doc({p("a", {s(u"ab", {"bold"}), s(u"cd")}), p("e")});
    // Offset 2 is the border between the bold "ab" and the plain "cd", and the segment on the left
    // decides, so bold is found. Offset 3 lies inside "cd" and finds nothing.
    EXPECT_EQ(marksAtSelection(collapsedSelection("a", 2), d).size(), 1u);
    EXPECT_EQ(marksAtSelection(collapsedSelection("a", 3), d).size(), 0u);
    // An offset past the end of the text, a block with no marked text and an id that is not in the
    // document all give an empty result, not an error.
    EXPECT_TRUE(marksAtSelection(collapsedSelection("a", 9), d).empty());
    EXPECT_TRUE(marksAtSelection(collapsedSelection("e", 0), d).empty());
    EXPECT_TRUE(marksAtSelection(collapsedSelection("zz", 0), d).empty());
}

TEST(Queries, FindLocateFlattenAndSelectInDocumentOrder) {
    const Document d =
        doc({p("a"), blk("blockquote", "q", {s(u"")}, {}, {p("c"), p("d")}), p("z")});
    std::vector<std::string> order;
    for (const Block* b : flattenBlocks(d)) {
        order.push_back(b->id);
    }
    // A parent comes before its children, and they come before its next sibling.
    EXPECT_EQ(order, (std::vector<std::string>{"a", "q", "c", "d", "z"}));
    const auto loc = locateBlock(d, "d");
    ASSERT_TRUE(loc.has_value());
    EXPECT_EQ(loc->parent->id, "q");
    EXPECT_EQ(loc->indexInParent, 1u);
    EXPECT_EQ(loc->siblingCount, 2u);
    // A top-level block has no parent, and its index counts top-level blocks alone: "z" is 2 after
    // "a" and "q", although four blocks precede it in the flattened order.
    EXPECT_EQ(locateBlock(d, "z")->parent, nullptr);
    EXPECT_EQ(locateBlock(d, "z")->indexInParent, 2u);
    EXPECT_FALSE(locateBlock(d, "x").has_value());
    EXPECT_EQ(findBlock(d, "c")->id, "c");
    // The selection runs from "z" back to "c", yet the ids come out in document order. "d" is
    // included because it lies between the ends; the parent "q" comes before "c" and is left out.
    Selection backwards{{"z", 0}, {"c", 1}, false};
    EXPECT_EQ(selectedBlockIds(backwards, d), (std::vector<std::string>{"c", "d", "z"}));
    // Block order decides before offsets do, so offset 5 in "c" is still ahead of offset 0 in "d".
    // By the same rule a parent's text precedes that of its children.
    EXPECT_LT(comparePositions(d, {"c", 5}, {"d", 0}), 0);
    EXPECT_LT(comparePositions(d, {"q", 5}, {"c", 0}), 0);
    EXPECT_GT(comparePositions(d, {"z", 0}, {"a", 3}), 0);
}

TEST(Queries, RepeatedIdsFindTheFirstInDocumentOrder) {
    const Document d =
        doc({blk("blockquote", "q", {s(u"")}, {}, {p("x", u"nested")}), p("x", u"top")});
    // The nested "x" wins because its parent "q" stands before the top-level "x".
    EXPECT_EQ(blockText(*findBlock(d, "x")), u"nested");
    // Deleting "q" takes its child along. The lookup must then fall through to the remaining "x",
    // so removing one holder of an id may not drop the id altogether.
    const Document after = DeleteBlockStep("q").apply(d).doc;
    EXPECT_EQ(blockText(*findBlock(after, "x")), u"top");
}

TEST(Queries, BuildersAndClone) {
    const std::string id = generateId();
    ASSERT_EQ(id.size(), 36u);
    // In the hyphenated form index 14 follows eight digits, a hyphen, four digits and another
    // hyphen, and holds the UUID version.
    EXPECT_EQ(id[14], '4');
    EXPECT_NE(id, generateId());
    const Block b = createBlock("paragraph");
    EXPECT_EQ(b.content.size(), 1u);
    EXPECT_TRUE(b.content[0].text.empty());
    const Document d = createDocument();
    EXPECT_EQ(d.version, 1);
    EXPECT_EQ(d.blocks.size(), 1u);
    EXPECT_EQ(createDocument(std::nullopt, "fixed").id, "fixed");
    const Document clone = cloneDocument(d);
    EXPECT_EQ(js(clone), js(d));
    // Equal content is not enough: the clone must hold a block object of its own, not share the
    // one in d.
    EXPECT_NE(clone.blocks.shared(0), d.blocks.shared(0));
}

TEST(BlockList, KeepsOrderAndIndexThroughManyEdits) {
    BlockList list;
    // A plain vector of ids takes the same edits as the list and serves as the reference for order
    // and index.
    std::vector<std::string> model;
    std::vector<std::string> erased;
    // Insert at the front, the back and in the middle, and delete, far past one tree node.
    for (int i = 0; i < 400; ++i) {
        const std::string id = "b" + std::to_string(i);
        // Remainder 0 inserts at the front, 1 at the back and 2 in the middle.
        const std::size_t at = i % 3 == 0 ? 0 : (i % 3 == 1 ? model.size() : model.size() / 2);
        list = list.insert(at, p(id));
        model.insert(model.begin() + static_cast<std::ptrdiff_t>(at), id);
        if (i % 7 == 0) {
            // The list is erased first and the id noted before the vector shrinks, so all three
            // lines work out the same index from the same size. At i = 0 this removes the one
            // block just inserted and leaves the list empty, which the next insert has to cope
            // with.
            list = list.erase(model.size() / 3);
            erased.push_back(model[model.size() / 3]);
            model.erase(model.begin() + static_cast<std::ptrdiff_t>(model.size() / 3));
        }
    }
    ASSERT_EQ(list.size(), model.size());
    std::size_t i = 0;
    for (const Block& b : list) {
        ASSERT_EQ(b.id, model[i]);
        // Iteration and lookup by id must agree on the position, so an index left stale by an
        // earlier edit shows up here.
        ASSERT_EQ(list.find(b.id)->topIndex, i);
        ++i;
    }
    // Every id is used for one insert, so an erased one that is still found can come only from a
    // leftover index entry.
    for (const auto& id : erased) {
        EXPECT_FALSE(list.find(id).has_value()) << id;
    }
    list = list.insert(0, p(model.back()));  // a repeated id: lookups walk in document order
    // The same id still stands at the far end. With 400 inserts and 58 erases before it, the new
    // block makes 343, so the old one is at 342 and the lookup must give 0.
    EXPECT_EQ(list.find(model.back())->topIndex, 0u);
}

TEST(Counts, FollowTheWhitespaceSet) {
    const Document d =
        doc({p("a", {s(u"foo", {"bold"}), s(u"bar")}), p("b", u"  two\u3000 words\u00a0 "),
             blk("blockquote", "q", {s(u"")}, {}, {p("n", u"nested words")})});
    // "foo" and "bar" touch but sit in separate segments and count as two words; "two" and "words"
    // make four. The nested paragraph adds nothing.
    EXPECT_EQ(countWords(d), 4u);
    // Spaces count here: 6 for the first paragraph, and 2 + 3 + 2 + 5 + 2 = 14 for the second.
    EXPECT_EQ(countCharacters(d), 6u + 14u);
    EXPECT_EQ(countBlocks(d), 3u);
    const DocumentStats stats = computeDocumentStats(d);
    // The ideographic space and the no-break space are whitespace too, which leaves the 8 letters
    // of "two" and "words".
    EXPECT_EQ(stats.charsNoSpaces, 6u + 8u);
    EXPECT_EQ(stats.readingTimeMinutes, 1u);
    std::u16string many;
    for (int i = 0; i < 201; ++i) {
        many += u"w ";
    }
    // The time is rounded up, so 201 words already take a second minute, and an empty paragraph
    // still gives 1 and not 0.
    EXPECT_EQ(computeDocumentStats(doc({p("a", many)})).readingTimeMinutes, 2u);
    EXPECT_EQ(computeDocumentStats(doc({p("a")})).readingTimeMinutes, 1u);
}

TEST(Counts, HighlightsOfTopLevelAndCrossBlockOnly) {
    const Document d = doc(
        {blk("paragraph", "a", {s(u"x")}, {}, {},
             {ann("1", "highlight", "a", 0, "a", 1), ann("2", "comment", "a", 0, "a", 1)}),
         blk("blockquote", "q", {s(u"")}, {},
             {blk("paragraph", "n", {s(u"x")}, {}, {}, {ann("3", "highlight", "n", 0, "n", 1)})})},
        {ann("4", "highlight", "a", 0, "q", 0)});
    // Annotations "1" and "4" count. "2" is a comment, and "3" belongs to a nested block.
    EXPECT_EQ(countHighlights(d), 2u);
}

TEST(Catalogs, HoldTheFixedEntries) {
    EXPECT_EQ(highlightBackground("blue"), "rgba(33, 150, 243, 0.35)");
    EXPECT_EQ(highlightBackground("purple", true), "rgba(255, 235, 59, 0.20)");
    EXPECT_TRUE(HIGHLIGHT_PALETTE.back().isEraser);
    EXPECT_EQ(u16(HIGHLIGHT_PALETTE.back().label), u"Ластик");
    // Entries are reached by index here and below, so reordering a catalogue or inserting ahead of
    // these fails the test.
    EXPECT_EQ(MARK_CATALOG[3].shortcut, "Cmd+Shift+S");
    EXPECT_EQ(BLOCK_TYPE_CATALOG[2].label, "Heading 2");
    EXPECT_EQ(MARK_SHORTCUT_KEYS[3].markType, "code");
    EXPECT_EQ(normalizeCalloutVariant(u"tip"), u"tip");
    // Normalizing replaces an unknown variant with "info", whereas schema validation reports the
    // same "danger" as a problem.
    EXPECT_EQ(normalizeCalloutVariant(u"danger"), u"info");
    const json::Value number(3);
    // This call takes a pointer to a JSON value; one that is not a string also ends up as "info".
    EXPECT_EQ(normalizeCalloutVariant(&number), u"info");
}

}  // namespace
}  // namespace kiv
