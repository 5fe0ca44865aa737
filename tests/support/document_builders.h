#pragma once

// A tiny builder for documents in tests: each block or segment fits in a few words, so a test
// case stays on one line. `makeDoc` builds a whole document of plain blocks, each given as
// its type, text and attributes.

#include <cstddef>
#include <initializer_list>
#include <string>
#include <vector>

#include "model/model.h"
#include "model/text/utf.h"

namespace kiv::test {

inline Mark mk(std::string type) {
    return Mark{std::move(type), std::nullopt};
}
inline Mark mk(std::string type, json::Object attrs) {
    return Mark{std::move(type), json::Value(std::move(attrs))};
}

/// A segment: text and marks (by type, without attributes).
inline TextSegment s(std::u16string text, std::initializer_list<const char*> marks = {}) {
    TextSegment segment{std::move(text), {}};
    for (const char* m : marks) {
        segment.marks.push_back(mk(m));
    }
    return segment;
}
inline TextSegment sm(std::u16string text, std::vector<Mark> marks) {
    return {std::move(text), std::move(marks)};
}

/// A block with a fixed id.
inline Block blk(std::string type, std::string id, Segments content = {TextSegment{}},
                 json::Object attrs = {}, std::vector<Block> children = {},
                 std::vector<Annotation> annotations = {}) {
    return Block{std::move(id),      std::move(type),     std::move(attrs),
                 std::move(content), std::move(children), std::move(annotations)};
}
inline Block p(std::string id, Segments content = {TextSegment{}}) {
    return blk("paragraph", std::move(id), std::move(content));
}
inline Block p(std::string id, std::u16string text) {
    return p(std::move(id), Segments{s(std::move(text))});
}

/// A block of one unmarked segment, the text given in UTF-8.
inline Block textBlock(std::string id, std::string type, const std::string& text,
                       json::Object attrs = {}) {
    return blk(std::move(type), std::move(id), Segments{TextSegment{u16(text), {}}},
               std::move(attrs));
}

inline Annotation ann(std::string id, std::string type, std::string anchorBlock, double anchor,
                      std::string headBlock, double head, json::Object attrs = {}) {
    return Annotation{
        std::move(id), std::move(type), std::move(attrs),
        DocumentRange{{std::move(anchorBlock), anchor}, {std::move(headBlock), head}}};
}

/// A document with the id "doc" and version 1.
inline Document doc(std::vector<Block> blocks, std::vector<Annotation> cross = {}) {
    Document d;
    d.id = "doc";
    d.version = 1;
    d.blocks = BlockList(std::move(blocks));
    d.crossBlockAnnotations = std::move(cross);
    return d;
}

/// A block for makeDoc: its type, its text (UTF-8) as one unmarked segment, its attributes.
struct B {
    std::string type = "paragraph";
    std::string text;
    json::Object attrs = {};
};

/// A document of `blocks` with the id `id` and version `version`; the blocks get the ids "b0",
/// "b1", … in order.
inline Document makeDoc(const std::vector<B>& blocks, double version = 1, std::string id = "doc") {
    std::vector<Block> out;
    for (std::size_t i = 0; i < blocks.size(); ++i)
        out.push_back(
            textBlock("b" + std::to_string(i), blocks[i].type, blocks[i].text, blocks[i].attrs));
    Document d = doc(std::move(out));
    d.id = std::move(id);
    d.version = version;
    return d;
}

/// The text of each top-level block, in UTF-8.
inline std::vector<std::string> texts(const Document& d) {
    std::vector<std::string> out;
    for (const Block& b : d.blocks) out.push_back(toUtf8(blockText(b)));
    return out;
}

inline json::Object attrs(std::initializer_list<json::Object::Member> members) {
    return json::Object(members);
}

/// The stored JSON text, for comparisons that show a readable difference.
inline std::string js(const Document& d) {
    return serializeDocument(d);
}

}  // namespace kiv::test
