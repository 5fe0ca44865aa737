// The stored JSON form: the reader's path errors, the writer's exact text, round trips, and the
// welcome document.

#include <gtest/gtest.h>

#include "tests/support/document_builders.h"

namespace kiv {
namespace {

using namespace kiv::test;

// Holds the stored JSON form fixed in both directions. Table rows of text go through
// parseDocument, and where a row gives a message the DocumentValidationError must match it whole,
// so the rows fix the path of a fault and also the order in which the reader looks at keys. The
// tests after the table cover writing: a built document against its exact text, then text that is
// read and written again and must keep its bytes. Two small helpers wrap a row's fragments in the
// keys the root object needs.
struct ReadCase {
    // Ends up in the test name through the lambda that closes the table, so googletest needs it
    // unique there and made of letters, digits and underscores.
    std::string name;
    std::string json;
    std::string message;  // empty: reads without error
};

class ReadDocument : public ::testing::TestWithParam<ReadCase> {};

TEST_P(ReadDocument, FailsAtThePathOfTheFirstFault) {
    const ReadCase& c = GetParam();
    // The return matters: without it a row that reads well would go on to the second parse and
    // reach FAIL().
    if (c.message.empty()) {
        EXPECT_NO_THROW((void)parseDocument(c.json));
        return;
    }
    // Caught by hand because the text of the error is compared, not just its type. An exception of
    // another type is not caught here and still fails the test.
    try {
        (void)parseDocument(c.json);
        FAIL() << "read without error";
    } catch (const DocumentValidationError& error) {
        EXPECT_EQ(error.what(), c.message);
    }
}

// A valid block, for building faults one key at a time.
std::string block(const std::string& extra = "", const std::string& id = "\"b\"") {
    // id is pasted in as raw JSON, quotes included, so passing "\"\"" yields an empty id and a
    // bare number would yield a numeric one. extra lands after the last key and must bring its own
    // leading comma, as in ,"x":1.
    return R"({"id":)" + id +
           R"(,"type":"paragraph","attrs":{},"content":[{"text":"x","marks":[]}],"children":[],"annotations":[])" +
           extra + "}";
}
// blocks goes between brackets that are already here, so several blocks are joined with commas by
// the caller. cross replaces the whole value and must bring its own brackets.
std::string root(const std::string& blocks, const std::string& cross = "[]") {
    return R"({"id":"d","version":1,"blocks":[)" + blocks + R"(],"crossBlockAnnotations":)" +
           cross + "}";
}
// The empty id and type are deliberate parts of a text that must read without error; an empty id
// on the root or on a block is refused.
const std::string kAnn =
    R"({"id":"","type":"","attrs":{},"range":{"anchor":{"blockId":"b","offset":0},"head":{"blockId":"b","offset":1}}})";

// Several rows hold more than one fault, and the message shows which is met first. In
// contentBeforeChildren both values are wrong and content is named; in
// childrenReadBeforeAnnotations the child's missing type wins over the annotation's missing range;
// in positionOffset the anchor's string offset wins over the empty head. An array counts as an
// object without keys, so [] fails at root.id rather than root, and attrs may be [] but not null.
// In deepMarkType two valid blocks come first, which puts the fault at blocks[2]; their shared id
// "b" is no read error.
INSTANTIATE_TEST_SUITE_P(
    DocumentJson, ReadDocument,
    ::testing::Values(
        ReadCase{"emptyObject", "{}", "Invalid document at root.id: missing or invalid 'id'"},
        ReadCase{"array", "[]", "Invalid document at root.id: missing or invalid 'id'"},
        ReadCase{"null", "null", "Invalid document at root: expected an object"},
        ReadCase{"string", "\"text\"", "Invalid document at root: expected an object"},
        ReadCase{"emptyId", R"({"id":"","version":1,"blocks":[],"crossBlockAnnotations":[]})",
                 "Invalid document at root.id: missing or invalid 'id'"},
        ReadCase{"stringVersion",
                 R"({"id":"d","version":"1","blocks":[],"crossBlockAnnotations":[]})",
                 "Invalid document at root.version: missing or invalid 'version'"},
        ReadCase{"noBlocks", R"({"id":"d","version":1,"crossBlockAnnotations":[]})",
                 "Invalid document at root.blocks: missing or invalid 'blocks'"},
        ReadCase{"noCross", R"({"id":"d","version":1,"blocks":[]})",
                 "Invalid document at root.crossBlockAnnotations: missing or invalid "
                 "'crossBlockAnnotations'"},
        ReadCase{"emptyDocument", root(""), ""},
        ReadCase{"blockNotObject", root("1"),
                 "Invalid document at root.blocks[0]: expected an object"},
        ReadCase{"blockEmptyId", root(block("", "\"\"")),
                 "Invalid document at root.blocks[0].id: missing or invalid 'id'"},
        ReadCase{
            "attrsArrayPasses",
            root(R"({"id":"b","type":"p","attrs":[],"content":[],"children":[],"annotations":[]})"),
            ""},
        ReadCase{
            "attrsNull",
            root(
                R"({"id":"b","type":"p","attrs":null,"content":[],"children":[],"annotations":[]})"),
            "Invalid document at root.blocks[0].attrs: missing or invalid 'attrs'"},
        ReadCase{"contentBeforeChildren",
                 root(R"({"id":"b","type":"p","attrs":{},"content":{},"children":1})"),
                 "Invalid document at root.blocks[0].content: missing or invalid 'content'"},
        ReadCase{
            "noAnnotations", root(R"({"id":"b","type":"p","attrs":{},"content":[],"children":[]})"),
            "Invalid document at root.blocks[0].annotations: missing or invalid 'annotations'"},
        ReadCase{
            "segmentText",
            root(
                R"({"id":"b","type":"p","attrs":{},"content":[{"marks":[]}],"children":[],"annotations":[]})"),
            "Invalid document at root.blocks[0].content[0].text: missing or invalid 'text'"},
        ReadCase{
            "deepMarkType",
            root(
                block() + "," + block() + "," +
                R"({"id":"c","type":"p","attrs":{},"content":[],"annotations":[],"children":[{"id":"k","type":"p","attrs":{},"children":[],"annotations":[],"content":[{"text":"","marks":[]},{"text":"","marks":[{"attrs":1}]}]}]})"),
            "Invalid document at root.blocks[2].children[0].content[1].marks[0].type: missing or "
            "invalid 'type'"},
        ReadCase{
            "childrenReadBeforeAnnotations",
            root(
                R"({"id":"b","type":"p","attrs":{},"content":[],"children":[{"id":"c","attrs":{}}],"annotations":[{"id":"a","type":"t","attrs":{}}]})"),
            "Invalid document at root.blocks[0].children[0].type: missing or invalid 'type'"},
        ReadCase{"annotationEmptyIdPasses", root(block(), "[" + kAnn + "]"), ""},
        ReadCase{
            "annotationNoRange", root(block(), R"([{"id":"a","type":"t","attrs":{}}])"),
            "Invalid document at root.crossBlockAnnotations[0].range: missing or invalid 'range'"},
        ReadCase{
            "annotationNullHead",
            root(
                block(),
                R"([{"id":"a","type":"t","attrs":{},"range":{"anchor":{"blockId":"b","offset":0},"head":null}}])"),
            "Invalid document at root.crossBlockAnnotations[0].range.head: missing or invalid "
            "'head'"},
        ReadCase{
            "positionOffset",
            root(
                block(),
                R"([{"id":"a","type":"t","attrs":{},"range":{"anchor":{"blockId":"b","offset":"0"},"head":{}}}])"),
            "Invalid document at root.crossBlockAnnotations[0].range.anchor.offset: missing or "
            "invalid 'offset'"},
        ReadCase{"annotationIdNumber", root(block(R"(,"x":1)"), R"([{"id":1}])"),
                 "Invalid document at root.crossBlockAnnotations[0].id: missing or invalid 'id'"}),
    [](const auto& info) { return info.param.name; });

// The text stops where a value is due, so the JSON parser fails before there is anything to check
// for document keys, and the error has the parser's type.
TEST(DocumentJson, MalformedTextFailsWithTheParserError) {
    EXPECT_THROW((void)parseDocument(std::string_view("{\"id\":")), json::ParseError);
}

TEST(DocumentJson, WritesTheExactText) {
    // The head names block "x", which this document does not hold, and the offset 1.5 is no whole
    // number. The writer checks neither and puts both out as they are.
    Document d = doc(
        {blk("heading", "h",
             {sm(u"a\"\\\n\u00e9\U0001F600", {mk("bold"), mk("link", attrs({{u"href", u"u"}}))})},
             attrs({{u"level", 1}}))},
        {ann("n", "highlight", "h", 0, "x", 1.5)});
    d.version = 3;
    EXPECT_EQ(serializeDocument(d), R"({
  "id": "doc",
  "version": 3,
  "blocks": [
    {
      "id": "h",
      "type": "heading",
      "attrs": {
        "level": 1
      },
      "content": [
        {
          "text": "a\"\\\n)"
                                    "\u00e9\U0001F600"
                                    R"(",
          "marks": [
            {
              "type": "bold"
            },
            {
              "type": "link",
              "attrs": {
                "href": "u"
              }
            }
          ]
        }
      ],
      "children": [],
      "annotations": []
    }
  ],
  "crossBlockAnnotations": [
    {
      "id": "n",
      "type": "highlight",
      "attrs": {},
      "range": {
        "anchor": {
          "blockId": "h",
          "offset": 0
        },
        "head": {
          "blockId": "x",
          "offset": 1.5
        }
      }
    }
  ]
})");
}

TEST(DocumentJson, ReadingKeepsAttrsWholeAndDropsOtherKeys) {
    const std::string text =
        R"({"id":"d","version":2,"extra":1,"blocks":[{"id":"b","type":"p","zz":1,"attrs":{"k":{"y":[1,null]},"a":2},)"
        R"("content":[{"text":"\ud800x","marks":[{"type":"m","attrs":null}],"q":0}],"children":[],"annotations":[]}],"crossBlockAnnotations":[]})";
    const Document d = parseDocument(text);
    EXPECT_EQ(d.blocks[0].content[0].text, std::u16string(u"\xd800x"));
    // A mark's attrs can be absent or present with the value null, and the two must stay apart:
    // the null has to come back out as "attrs": null below. The assertion also guards the
    // dereference that follows.
    ASSERT_TRUE(d.blocks[0].content[0].marks[0].attrs.has_value());
    EXPECT_TRUE(d.blocks[0].content[0].marks[0].attrs->isNull());
    const std::string written = serializeDocument(d);
    EXPECT_EQ(written.find("extra"), std::string::npos);
    EXPECT_EQ(written.find("zz"), std::string::npos);
    EXPECT_NE(written.find("\"attrs\": null"), std::string::npos);
    // A lone surrogate has no valid UTF-8 form, so it is written as an escape, unlike the é in the
    // exact-text test.
    EXPECT_NE(written.find("\\ud800x"), std::string::npos);
    // Attribute keys keep the order they were read in; sorting would put "a" first.
    EXPECT_LT(written.find("\"k\""), written.find("\"a\""));
    // Compared with the first output and not with the input, which is compact and carries keys
    // that reading drops.
    EXPECT_EQ(serializeDocument(parseDocument(written)), written);
}

TEST(DocumentJson, WelcomeDocumentRoundTripsByteForByte) {
    const Document welcome = createWelcomeDocument();
    const std::string text = serializeDocument(welcome);
    EXPECT_EQ(serializeDocument(parseDocument(text)), text);
    // The same trip through an already parsed value, so both ways into the reader have to agree.
    EXPECT_EQ(serializeDocument(documentFromJson(json::parse(text))), text);
}

TEST(WelcomeDocument, HasTheSeventeenBlocks) {
    const Document d = createWelcomeDocument();
    // Stops the test on a wrong count, since the checks below index up to blocks[16].
    ASSERT_EQ(d.blocks.size(), 17u);
    EXPECT_EQ(d.version, 1);
    EXPECT_EQ(d.id.size(), 36u);
    std::vector<std::string> types;
    for (const Block& b : d.blocks) {
        types.push_back(b.type);
    }
    // The extra parentheses keep the commas inside the braces from splitting the macro's
    // arguments.
    EXPECT_EQ(types, (std::vector<std::string>{
                         "heading", "paragraph", "heading", "paragraph", "heading", "paragraph",
                         "heading", "blockquote", "heading", "paragraph", "paragraph", "heading",
                         "paragraph", "heading", "paragraph", "paragraph", "paragraph"}));
    EXPECT_EQ(blockText(d.blocks[0]), u"Welcome to Kiv");
    EXPECT_EQ(blockText(d.blocks[1]),
              u"This is a live editor built with @kiv/core and @kiv/qt. Try typing, selecting, and "
              u"formatting text.");
    EXPECT_EQ(d.blocks[3].content[11].marks.size(), 2u);  // "bold italic": bold, then italic
    EXPECT_EQ(d.blocks[3].content[11].marks[1].type, "italic");
    const Block& highlighted = d.blocks[10];
    ASSERT_EQ(highlighted.annotations.size(), 1u);
    // Both ends must carry the id of the block that owns the annotation. The range runs from 22 to
    // 39, so it covers 17 units of the text.
    EXPECT_EQ(highlighted.annotations[0].range,
              (DocumentRange{{highlighted.id, 22}, {highlighted.id, 39}}));
    EXPECT_EQ(json::stringify(highlighted.annotations[0].attrs), R"({"color":"yellow"})");
    EXPECT_EQ(blockText(d.blocks[14]),
              u"⌘B Bold  ⌘I Italic  ⌘U Underline  ⌘E Code  ⌘Z Undo  ⌘⇧Z Redo");
    EXPECT_EQ(json::stringify(*d.blocks[12].content[1].marks[0].attrs),
              R"({"noteId":"note-3","noteTitle":"Plugin System"})");
    // The last paragraph is empty but still has one segment with empty text, the same shape
    // createBlock gives a new paragraph.
    EXPECT_EQ(d.blocks[16].content.size(), 1u);
    EXPECT_TRUE(d.blocks[16].content[0].text.empty());
    EXPECT_EQ(d.blocks[7].content[0].marks[0].type, "italic");
}

}  // namespace
}  // namespace kiv
