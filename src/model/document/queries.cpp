/*
 * Builds blocks, documents and selections, and answers questions about where blocks and positions
 * lie. Lookups by id go through the block list, which yields a path: a top-level index followed by
 * child indexes. Queries that need a whole range of blocks flatten the tree in document order
 * instead. Results that hold block pointers borrow from the document, so it must stay alive while
 * they are used.
 */
#include "model/document/queries.h"

#include <array>
#include <cstdio>
#include <random>

namespace kiv {

std::string generateId() {
    // Each thread has its own device, so concurrent calls do not share one object.
    static thread_local std::random_device device;
    std::array<unsigned char, 16> bytes{};
    for (std::size_t i = 0; i < bytes.size(); i += 4) {
        const auto word = device();
        for (std::size_t k = 0; k < 4; ++k) {
            // One draw fills four bytes, lowest byte first, so four draws fill the array.
            bytes[i + k] = static_cast<unsigned char>(word >> (8 * k));
        }
    }
    // Only the high four bits are replaced, for example 0xAB becomes 0x4B. The next line fixes
    // just the top two bits, so 0xFF becomes 0xBF, which leaves 122 of the 128 bits random.
    bytes[6] = static_cast<unsigned char>((bytes[6] & 0x0F) | 0x40);  // version 4
    bytes[8] = static_cast<unsigned char>((bytes[8] & 0x3F) | 0x80);  // RFC 4122 variant
    static constexpr char hex[] = "0123456789abcdef";
    std::string id;
    id.reserve(36);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        // Hyphens before bytes 4, 6, 8 and 10 give groups of 8, 4, 4, 4 and 12 digits: 32 digits
        // and 4 hyphens fill the 36 reserved characters.
        if (i == 4 || i == 6 || i == 8 || i == 10) {
            id.push_back('-');
        }
        id.push_back(hex[bytes[i] >> 4]);
        id.push_back(hex[bytes[i] & 0x0F]);
    }
    return id;
}

Block createBlock(std::string type, Segments content, json::Object attrs) {
    Block block;
    block.id = generateId();
    block.type = std::move(type);
    block.attrs = std::move(attrs);
    // A block built here has at least one segment, so code that walks its segments finds one even
    // when the text is empty.
    block.content = content.empty() ? Segments{TextSegment{}} : std::move(content);
    return block;
}

Document createDocument(std::optional<std::vector<Block>> blocks, std::optional<std::string> id) {
    Document doc;
    doc.id = id ? std::move(*id) : generateId();
    doc.version = 1;
    // Only an absent list brings in the default paragraph. A list that is present but empty gives
    // a document with no blocks.
    if (blocks) {
        doc.blocks = BlockList(std::move(*blocks));
    } else {
        doc.blocks = BlockList({createBlock("paragraph")});
    }
    return doc;
}

std::u16string blockText(const Block& block) {
    std::u16string text;
    for (const auto& segment : block.content) {
        text += segment.text;
    }
    return text;
}

std::size_t blockTextLength(const Block& block) {
    std::size_t length = 0;
    for (const auto& segment : block.content) {
        length += segment.text.size();
    }
    return length;
}

const Block* findBlock(const Document& doc, std::string_view id) {
    const auto path = doc.blocks.find(id);
    return path ? doc.blocks.blockAt(*path) : nullptr;
}

namespace {

void flattenInto(const Block& block, std::vector<const Block*>& out) {
    // The parent goes in before its children, which makes the result document order. The recursion
    // is as deep as the blocks are nested.
    out.push_back(&block);
    for (const auto& child : block.children) {
        flattenInto(child, out);
    }
}

}  // namespace

std::vector<const Block*> flattenBlocks(const Document& doc) {
    std::vector<const Block*> out;
    // Counts top-level blocks only, so the vector may still grow when there are nested ones.
    out.reserve(doc.blocks.size());
    for (const Block& block : doc.blocks) {
        flattenInto(block, out);
    }
    return out;
}

std::optional<BlockLocation> locateBlock(const Document& doc, std::string_view id) {
    const auto path = doc.blocks.find(id);
    if (!path) {
        return std::nullopt;
    }
    BlockLocation location;
    location.path = *path;
    const Block* block = &doc.blocks[path->topIndex];
    if (path->childPath.empty()) {
        location.block = block;
        location.indexInParent = path->topIndex;
        location.siblingCount = doc.blocks.size();
        return location;
    }
    // The parent trails the block by one step. With topIndex 2 and childPath {0, 3}, the walk ends
    // at child 3 of child 0 of block 2, with that child 0 as parent. The path is not empty here,
    // so parent is set before it is read below.
    const Block* parent = nullptr;
    for (std::size_t i : path->childPath) {
        parent = block;
        block = &block->children[i];
    }
    location.block = block;
    location.parent = parent;
    location.indexInParent = path->childPath.back();
    location.siblingCount = parent->children.size();
    return location;
}

Document cloneDocument(const Document& doc) {
    Document copy;
    copy.id = doc.id;
    copy.version = doc.version;
    // Rebuilding the list from a vector of blocks is what separates the two documents; assigning
    // the list would share its blocks. Ids are kept, so a lookup by id works in either.
    copy.blocks = BlockList(doc.blocks.toVector());
    copy.crossBlockAnnotations = doc.crossBlockAnnotations;
    return copy;
}

Selection collapsedSelection(std::string blockId, double offset) {
    // Built once and then copied to both ends, because blockId can be moved from only once.
    DocumentPosition position{std::move(blockId), offset};
    return Selection{position, position, true};
}

std::vector<Mark> marksAtSelection(const Selection& selection, const Document& doc) {
    const Block* block = findBlock(doc, selection.anchor.blockId);
    if (block == nullptr) {
        return {};
    }
    const double offset = selection.anchor.offset;
    double start = 0;
    for (const auto& segment : block->content) {
        const double end = start + static_cast<double>(segment.text.size());
        // Both ends are included, so at a boundary the earlier segment wins. With segments of
        // length 3 and 2, offset 3 takes the first one's marks and offset 4 the second's.
        if (offset >= start && offset <= end) {
            return segment.marks;
        }
        start = end;
    }
    return {};
}

std::vector<std::string> selectedBlockIds(const Selection& selection, const Document& doc) {
    const auto all = flattenBlocks(doc);
    std::optional<std::size_t> a;
    std::optional<std::size_t> h;
    for (std::size_t i = 0; i < all.size(); ++i) {
        // The test on a keeps the first match should an id occur twice; the head is handled the
        // same way.
        if (!a && all[i]->id == selection.anchor.blockId) {
            a = i;
        }
        if (!h && all[i]->id == selection.head.blockId) {
            h = i;
        }
    }
    if (!a || !h) {
        return {};
    }
    std::vector<std::string> ids;
    // Taking the smaller and larger index makes a backward selection give the same list as a
    // forward one. When both ends are in one block, its id is returned once.
    for (std::size_t i = std::min(*a, *h); i <= std::max(*a, *h); ++i) {
        ids.push_back(all[i]->id);
    }
    return ids;
}

int comparePositions(const Document& doc, const DocumentPosition& a, const DocumentPosition& b) {
    // Positions with the same block id are compared by offset alone, without looking the block up.
    if (a.blockId != b.blockId) {
        const auto pa = doc.blocks.find(a.blockId);
        const auto pb = doc.blocks.find(b.blockId);
        if (!pa || !pb) {
            // The position whose block exists comes first; if neither exists they compare equal,
            // whatever their offsets.
            return pa ? -1 : (pb ? 1 : 0);
        }
        if (pa->topIndex != pb->topIndex) {
            return pa->topIndex < pb->topIndex ? -1 : 1;
        }
        // Same top-level ancestor: document order is the order of the child paths, a parent
        // coming before its descendants.
        if (pa->childPath != pb->childPath) {
            // A shorter path that is a prefix of the other sorts first, so {} comes before {1},
            // while {0, 4} comes before {1}.
            return std::lexicographical_compare(pa->childPath.begin(), pa->childPath.end(),
                                                pb->childPath.begin(), pb->childPath.end())
                       ? -1
                       : 1;
        }
    }
    if (a.offset == b.offset) {
        return 0;
    }
    return a.offset < b.offset ? -1 : 1;
}

}  // namespace kiv
