#pragma once

// The document the editor and app benchmarks type into: headings and wrapping paragraphs.

#include "model/document/queries.h"
#include "model/text/utf.h"

#include <string>
#include <vector>

namespace kiv::bench {

/// `blocks` blocks: every tenth a level-2 heading, the rest paragraphs that wrap once.
inline Document makeDocument(std::size_t blocks, std::string id = "bench") {
    std::vector<Block> list;
    list.reserve(blocks);
    for (std::size_t i = 0; i < blocks; ++i) {
        Block b;
        b.id = "block-" + std::to_string(i);
        b.type = i % 10 == 0 ? "heading" : "paragraph";
        if (b.type == "heading") b.attrs.set(u"level", json::Value(2));
        b.content = {TextSegment{
            u16("Paragraph " + std::to_string(i) +
                " with a few words that wrap around the line once the window is narrow enough."),
            {}}};
        list.push_back(std::move(b));
    }
    return createDocument(std::move(list), std::move(id));
}

}  // namespace kiv::bench
