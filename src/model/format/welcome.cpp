/*
 * Builds the sample document that shows off the editor's features. Small helpers turn literals
 * into marks, segments and blocks, and createWelcomeDocument appends the blocks to a vector in
 * reading order before handing it to createDocument. Text passed to the helpers is UTF-8 and is
 * converted by u16, while the note links use UTF-16 literals directly.
 */
#include "model/format/welcome.h"

#include <initializer_list>

#include "model/document/queries.h"
#include "model/text/utf.h"

namespace kiv {

namespace {

// The attributes are left unset, not null, so markToJson writes such a mark with its type alone.
Mark mark(const char* type) {
    return Mark{type, std::nullopt};
}

TextSegment plain(std::string_view text) {
    return {u16(text), {}};
}
// The marks are copied into the segment's own vector, so one Mark, such as the shared bold, can be
// used in many segments.
TextSegment marked(std::string_view text, std::initializer_list<Mark> marks) {
    return {u16(text), std::vector<Mark>(marks)};
}

// The level is kept as a block attribute and, like all JSON numbers here, stored as a double.
Block heading(int level, std::string_view text) {
    return createBlock("heading", {plain(text)},
                       json::Object{json::Object::Member{u"level", level}});
}

Block paragraph(Segments content) {
    return createBlock("paragraph", std::move(content));
}

// The link target travels in the mark's attributes, so the visible text and noteTitle are
// independent: a caller who wants them equal must pass the same title to both.
Mark noteLink(const char16_t* noteId, const char16_t* title) {
    return Mark{"noteLink", json::Value(json::Object{json::Object::Member{u"noteId", noteId},
                                                     json::Object::Member{u"noteTitle", title}})};
}

}  // namespace

Document createWelcomeDocument() {
    const Mark bold = mark("bold");
    const Mark italic = mark("italic");
    const Mark code = mark("code");
    std::vector<Block> blocks;
    blocks.push_back(heading(1, "Welcome to Kiv"));
    // Segments are joined without a separator, so the spaces around a marked word belong to its
    // plain neighbours: "This is a " + "live editor" + " built with ". Dropping one would run the
    // words together.
    blocks.push_back(paragraph({plain("This is a "), marked("live editor", {bold}),
                                plain(" built with "), marked("@kiv/core", {code}), plain(" and "),
                                marked(WELCOME_TOOLKIT_PACKAGE, {code}),
                                plain(". Try typing, selecting, and formatting text.")}));
    blocks.push_back(heading(2, "Inline formatting"));
    // A segment may carry several marks at once, as "bold italic" does with both bold and italic.
    // A new mark combination needs its own segment.
    blocks.push_back(paragraph({plain("You can make text "), marked("bold", {bold}), plain(", "),
                                marked("italic", {italic}), plain(", "),
                                marked("underlined", {mark("underline")}), plain(", "),
                                marked("strikethrough", {mark("strikethrough")}), plain(", or "),
                                marked("inline code", {code}), plain(". Combine marks freely: "),
                                marked("bold italic", {bold, italic}), plain(" works too.")}));
    blocks.push_back(heading(2, "Block types"));
    blocks.push_back(
        paragraph({plain("Use the toolbar to switch between paragraphs, headings (H1-H3), code "
                         "blocks, and quotes.")}));
    blocks.push_back(heading(3, "This is a heading 3"));
    blocks.push_back(createBlock(
        "blockquote",
        {marked("Simplicity is prerequisite for reliability. \xE2\x80\x94 Edsger W. Dijkstra",
                {italic})}));
    blocks.push_back(heading(2, "Highlight tool"));
    blocks.push_back(
        paragraph({plain("Click the "), marked("highlighter", {bold}),
                   plain(" button in the toolbar, choose a color, then drag across text to "
                         "highlight it like a real marker pen.")}));
    Block highlighted =
        paragraph({plain("This sentence has highlighted words to demonstrate the feature.")});
    // The highlight lives in the block's annotation list and refers to the text by block id and
    // offsets, so the text is not split into marked segments. Both ends need highlighted.id, so
    // the annotation must be added after createBlock has made the block and before the block is
    // moved into the vector. Changing the sentence means checking the two offsets again.
    highlighted.annotations.push_back(Annotation{
        generateId(), "highlight", json::Object{json::Object::Member{u"color", u"yellow"}},
        DocumentRange{{highlighted.id, 22}, {highlighted.id, 39}}});
    blocks.push_back(std::move(highlighted));
    blocks.push_back(heading(2, "Note links"));
    blocks.push_back(paragraph(
        {plain("Link to other notes: "),
         TextSegment{u"Plugin System", {noteLink(u"note-3", u"Plugin System")}}, plain(" and "),
         TextSegment{u"Architecture Overview", {noteLink(u"note-2", u"Architecture Overview")}},
         plain(". Click them to navigate.")}));
    blocks.push_back(heading(2, "Keyboard shortcuts"));
    // The literals are split before the letter because a hex escape takes in as many hex digits as
    // follow. B and E are hex digits and would become part of the escape; the other shortcuts are
    // split the same way for uniformity.
    blocks.push_back(paragraph({marked("\xE2\x8C\x98"
                                       "B",
                                       {code}),
                                plain(" Bold  "),
                                marked("\xE2\x8C\x98"
                                       "I",
                                       {code}),
                                plain(" Italic  "),
                                marked("\xE2\x8C\x98"
                                       "U",
                                       {code}),
                                plain(" Underline  "),
                                marked("\xE2\x8C\x98"
                                       "E",
                                       {code}),
                                plain(" Code  "),
                                marked("\xE2\x8C\x98"
                                       "Z",
                                       {code}),
                                plain(" Undo  "),
                                marked("\xE2\x8C\x98\xE2\x87\xA7"
                                       "Z",
                                       {code}),
                                plain(" Redo")}));
    blocks.push_back(paragraph(
        {plain("Select text without a selection to toggle "), marked("stored marks", {bold}),
         plain(" \xE2\x80\x94 the mark will apply to the next text you type.")}));
    // An empty list gives a paragraph with no segments, so the document ends in an empty block.
    blocks.push_back(paragraph({}));
    return createDocument(std::move(blocks));
}

}  // namespace kiv
