/*
 * Answers which of two blocks or positions comes first, and steps to neighbouring blocks, by
 * working on block paths: a top-level index followed by child indexes. Each question starts with
 * an id lookup in doc.blocks; an id without a path gives a null pointer, an empty list or a place
 * before the blocks that exist. Returned pointers lead into the document passed in, so they last
 * no longer than its blocks do.
 */
#include "editor/core/commands/document_order.h"

#include "model/document/queries.h"

#include <algorithm>

namespace kiv {

namespace {

std::vector<std::size_t> flatPath(const BlockPath& p) {
    std::vector<std::size_t> out{p.topIndex};
    out.insert(out.end(), p.childPath.begin(), p.childPath.end());
    return out;
}

const Block* lastDescendant(const Block* b) {
    while (b && !b->children.empty()) b = &b->children.back();
    return b;
}

}  // namespace

int compareBlocks(const Document& doc, const std::string& a, const std::string& b) {
    auto pa = doc.blocks.find(a);
    auto pb = doc.blocks.find(b);
    if (!pa && !pb) return 0;
    if (!pa) return -1;
    if (!pb) return 1;
    // For example {1} sorts before its child {1, 0}, which sorts before {2}.
    const auto fa = flatPath(*pa);
    const auto fb = flatPath(*pb);
    // Lexicographic order with a prefix first is pre-order: a parent before its children.
    if (fa == fb) return 0;
    return std::lexicographical_compare(fa.begin(), fa.end(), fb.begin(), fb.end()) ? -1 : 1;
}

int comparePositionsMissingFirst(const Document& doc, const DocumentPosition& a,
                                 const DocumentPosition& b) {
    // Two different missing blocks also compare as 0 here, so their offsets then decide.
    if (a.blockId != b.blockId) {
        const int c = compareBlocks(doc, a.blockId, b.blockId);
        if (c != 0) return c;
    }
    if (a.offset < b.offset) return -1;
    if (a.offset > b.offset) return 1;
    return 0;
}

const Block* previousInDocumentOrder(const Document& doc, const std::string& id) {
    auto p = doc.blocks.find(id);
    if (!p) return nullptr;
    if (p->childPath.empty()) {
        if (p->topIndex == 0) return nullptr;
        return lastDescendant(&doc.blocks[p->topIndex - 1]);
    }
    BlockPath parent = *p;
    const std::size_t index = parent.childPath.back();
    parent.childPath.pop_back();
    const Block* parentBlock = doc.blocks.blockAt(parent);
    if (!parentBlock) return nullptr;
    // A first child is preceded by its parent, a later child by the deepest last block under its
    // preceding sibling.
    if (index == 0) return parentBlock;
    return lastDescendant(&parentBlock->children[index - 1]);
}

const Block* nextInDocumentOrder(const Document& doc, const std::string& id) {
    auto p = doc.blocks.find(id);
    if (!p) return nullptr;
    const Block* self = doc.blocks.blockAt(*p);
    if (self && !self->children.empty()) return &self->children.front();
    BlockPath path = *p;
    // With no children to enter, climbs until some level has a later sibling: from {2, 0, 1} it
    // tries {2, 0, 2}, then {2, 1}, then {3}.
    while (!path.childPath.empty()) {
        const std::size_t index = path.childPath.back();
        path.childPath.pop_back();
        const Block* parentBlock = doc.blocks.blockAt(path);
        if (parentBlock && index + 1 < parentBlock->children.size())
            return &parentBlock->children[index + 1];
    }
    if (path.topIndex + 1 < doc.blocks.size()) return &doc.blocks[path.topIndex + 1];
    return nullptr;
}

std::vector<std::string> blocksBetween(const Document& doc, const std::string& a,
                                       const std::string& b) {
    std::vector<std::string> out;
    auto pa = doc.blocks.find(a);
    auto pb = doc.blocks.find(b);
    if (!pa || !pb) return out;
    // Only the children of a matter here, since the descendants of b come after b.
    if (pa->childPath.empty() && pb->childPath.empty() &&
        doc.blocks[pa->topIndex].children.empty()) {
        // Top-level blocks without nesting in between: walk the indexes.
        bool nested = false;
        for (std::size_t i = pa->topIndex + 1; i < pb->topIndex && !nested; ++i) {
            if (!doc.blocks[i].children.empty()) nested = true;
            out.push_back(doc.blocks[i].id);
        }
        if (!nested) return out;
        // A nested block was met, so the list lacks its descendants and the walk below starts
        // afresh.
        out.clear();
    }
    bool inside = false;
    for (const Block* block : flattenBlocks(doc)) {
        // Relies on a coming before b: b ends the walk only once a has been passed.
        if (block->id == b && inside) break;
        if (inside) out.push_back(block->id);
        if (block->id == a) inside = true;
    }
    return out;
}

}  // namespace kiv
