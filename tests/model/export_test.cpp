// Export to Markdown, HTML and plain text, and extractDocumentText.

#include <gtest/gtest.h>

#include "tests/support/document_builders.h"

namespace kiv {
namespace {

using namespace kiv::test;

// One document body with the exact text that each exporter must give for it. The name becomes the
// suffix of the generated test, so it has to be unique in the suite and made of letters, digits or
// underscores.
struct ExportCase {
    std::string name;
    std::vector<Block> blocks;
    std::u16string markdown;
    std::u16string html;
    std::u16string plaintext;
};

class Export : public ::testing::TestWithParam<ExportCase> {};

// All three exporters read the same Document, so a case also shows where the formats differ. Both
// sides are turned into UTF-8 before the comparison, which makes a mismatch print as text instead
// of as a list of code units.
TEST_P(Export, WritesEachFormat) {
    const Document d = doc(GetParam().blocks);
    EXPECT_EQ(toUtf8(toMarkdown(d)), toUtf8(GetParam().markdown));
    EXPECT_EQ(toUtf8(toHtml(d)), toUtf8(GetParam().html));
    EXPECT_EQ(toUtf8(toPlaintext(d)), toUtf8(GetParam().plaintext));
}

// The level is a raw JSON value so that a case can pass a string, a fraction or a number outside 1
// to 6. The expected results show the handling: 0 gives level 1, 9 gives 6, 2.5 gives 2 and the
// string "2" gives 2, while a heading with no level at all gives 1.
Block heading(json::Value level) {
    return blk("heading", "h", {s(u"T")}, attrs({{u"level", std::move(level)}}));
}

// Markdown separates blocks by a blank line, HTML and plain text by one newline. A block that
// writes nothing still gets its separators: the image between A and B leaves four newlines in
// Markdown and two in plain text, and the rule ends the last plain text with a newline. Bold is
// the outer mark in Markdown but the inner one in HTML. Underline, links and note links leave only
// their text in Markdown. An indent of 2 becomes four spaces, a checked value of 0 counts as
// unchecked, and the paragraph nested in the blockquote appears in no format.
INSTANTIATE_TEST_SUITE_P(
    Exporter, Export,
    ::testing::Values(
        ExportCase{"headingLevelZero", {heading(0)}, u"# T", u"<h1>T</h1>", u"T"},
        ExportCase{"headingLevelString", {heading(u"2")}, u"## T", u"<h2>T</h2>", u"T"},
        ExportCase{"headingLevelNine", {heading(9)}, u"###### T", u"<h6>T</h6>", u"T"},
        ExportCase{"headingLevelFraction", {heading(2.5)}, u"## T", u"<h2>T</h2>", u"T"},
        ExportCase{
            "headingWithoutLevel", {blk("heading", "h", {s(u"T")})}, u"# T", u"<h1>T</h1>", u"T"},
        ExportCase{"boldInMiddle",
                   {p("a", {s(u"a"), s(u"b", {"bold"}), s(u"c")})},
                   u"a**b**c",
                   u"<p>a<strong>b</strong>c</p>",
                   u"abc"},
        ExportCase{"nestedMarks",
                   {p("a", {s(u"x", {"bold", "italic"})})},
                   u"**_x_**",
                   u"<p><em><strong>x</strong></em></p>",
                   u"x"},
        ExportCase{
            "underlineAndNoteLink",
            {p("a", {s(u"u", {"underline"}), sm(u"n", {mk("noteLink", attrs({{u"noteId", u"1"}}))}),
                     sm(u"l", {mk("link", attrs({{u"href", u"a&b"}}))}), s(u"s", {"strikethrough"}),
                     s(u"c", {"code"})})},
            u"unl~~s~~`c`",
            u"<p><u>u</u>n<a href=\"a&amp;b\">l</a><del>s</del><code>c</code></p>",
            u"unlsc"},
        ExportCase{"escaping",
                   {p("a", u"<a & \"b\"> 'q'")},
                   u"<a & \"b\"> 'q'",
                   u"<p>&lt;a &amp; &quot;b&quot;&gt; 'q'</p>",
                   u"<a & \"b\"> 'q'"},
        ExportCase{"calloutUnknownVariant",
                   {blk("callout", "c", {s(u"t")}, attrs({{u"variant", u"danger"}}))},
                   u"> **INFO:** t",
                   u"<div class=\"callout callout-info\">t</div>",
                   u"t"},
        ExportCase{"calloutTip",
                   {blk("callout", "c", {s(u"t")}, attrs({{u"variant", u"tip"}}))},
                   u"> **TIP:** t",
                   u"<div class=\"callout callout-tip\">t</div>",
                   u"t"},
        ExportCase{"imageBetweenParagraphs",
                   {p("a", u"A"),
                    blk("image", "i", {s(u"")}, attrs({{u"src", u"s.png"}, {u"alt", u"<x>"}})),
                    p("b", u"B")},
                   u"A\n\n\n\nB",
                   u"<p>A</p>\n<img src=\"s.png\" alt=\"&lt;x&gt;\" />\n<p>B</p>",
                   u"A\n\nB"},
        ExportCase{
            "lists",
            {blk("list-item", "l", {s(u"one")}, attrs({{u"indent", 2}, {u"listType", u"ordered"}})),
             blk("list-item", "m", {s(u"two")}),
             blk("todo-item", "t", {s(u"do")}, attrs({{u"checked", true}})),
             blk("todo-item", "u", {s(u"not")}, attrs({{u"checked", 0}}))},
            u"    1. one\n\n- two\n\n- [x] do\n\n- [ ] not",
            u"<li>one</li>\n<li>two</li>\n<div class=\"todo-item\"><input type=\"checkbox\" "
            u"checked disabled />do</div>\n"
            u"<div class=\"todo-item\"><input type=\"checkbox\" disabled />not</div>",
            u"one\ntwo\ndo\nnot"},
        ExportCase{
            "codeQuoteRule",
            {blk("code", "c", {s(u"x", {"bold"})}),
             blk("blockquote", "q", {s(u"l1\nl2")}, {}, {p("n", u"nested")}),
             blk("horizontal-rule", "r")},
            u"```\n**x**\n```\n\n> l1\nl2\n\n---",
            u"<pre><code><strong>x</strong></code></pre>\n<blockquote>l1\nl2</blockquote>\n<hr />",
            u"x\nl1\nl2\n"}),
    [](const auto& info) { return info.param.name; });

// The result is an optional: a format name that is not known gives an empty one and does not
// throw. The JSON export is UTF-16, so it is converted before it is compared with the UTF-8 from
// serializeDocument.
TEST(Exporter, ExportAsKnowsFourFormats) {
    const Document d = doc({p("a", u"x")});
    EXPECT_EQ(exportAs("markdown", d), u"x");
    EXPECT_EQ(toUtf8(*exportAs("json", d)), serializeDocument(d));
    EXPECT_FALSE(exportAs("pdf", d).has_value());
}

// The input is the stored text itself, not a Document, so a case can hold malformed or unusual
// content. In the options the first member is the length limit, where nullopt means none, and the
// second joins lines with spaces.
struct ExtractCase {
    std::string name;
    std::u16string input;
    ExtractTextOptions options;
    std::u16string expected;
};

class Extract : public ::testing::TestWithParam<ExtractCase> {};

TEST_P(Extract, GivesThePlainText) {
    EXPECT_EQ(toUtf8(extractDocumentText(GetParam().input, GetParam().options)),
              toUtf8(GetParam().expected));
}

// Deliberately incomplete: the blocks have no ids or types, the child keeps its text under
// "inlines" instead of "content", and the last block is the number 7. Extraction has to read what
// it can and skip the rest, giving the lines "Title", "Hello world" and "kid".
const std::u16string kDoc =
    uR"({"blocks":[{"content":[{"text":"Title"}]},{"content":[{"text":"Hello   "},{"text":"world"}],"children":[{"inlines":[{"text":" kid "}]}]},7]})";

// The limit of 3 cuts "Title" to "Tit". Input that is not JSON comes back trimmed, and so does a
// JSON string, but a bare number gives nothing. An object without blocks comes back as compact
// JSON with its members in their original order.
INSTANTIATE_TEST_SUITE_P(
    ExtractDocumentText, Extract,
    ::testing::Values(
        ExtractCase{"blocks", kDoc, {}, u"Title\nHello world\nkid"},
        ExtractCase{"normalized", kDoc, {std::nullopt, true}, u"Title Hello world kid"},
        ExtractCase{"limit", kDoc, {3, false}, u"Tit"},
        ExtractCase{
            "envelope",
            uR"({"format":"kiv.document","document":{"blocks":[{"content":[{"text":"x"}]}]}})",
            {},
            u"x"},
        ExtractCase{"notJson", u"  plain text \n", {}, u"plain text"},
        ExtractCase{"number", u"42", {}, u""},
        ExtractCase{"jsonString", u"\" quoted \"", {}, u"quoted"},
        ExtractCase{"raw", uR"({"__kiv_raw__":true,"text":" raw "})", {}, u"raw"},
        ExtractCase{
            "objectWithoutBlocks", uR"({"b": [1, 2], "a": "x"})", {}, uR"({"b":[1,2],"a":"x"})"}),
    [](const auto& info) { return info.param.name; });

// The overload for a Document that is already parsed must follow the same rules as the text
// overload: runs of spaces shrink to one, and blocks end up on separate lines unless the
// whitespace option joins them.
TEST(ExtractDocumentText, ReadsADocumentValue) {
    const Document d =
        doc({blk("heading", "h", {s(u"Title")}, attrs({{u"level", 1}})), p("a", u"Hello   world")});
    EXPECT_EQ(extractDocumentText(d), u"Title\nHello world");
    EXPECT_EQ(extractDocumentText(d, {std::nullopt, true}), u"Title Hello world");
}

}  // namespace
}  // namespace kiv
