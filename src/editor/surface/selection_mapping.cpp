/*
 * Translates between a block id with a text offset and a node with an offset in the view tree.
 * Going to the view, text lengths are subtracted from the offset until a text node holds the rest;
 * going back, the enclosing block is found and the text before the point is added up. Both
 * directions look blocks up in the caller's element map and return nothing when the block isn't
 * there.
 */
#include "editor/surface/selection_mapping.h"

#include <cmath>
#include <vector>

namespace kiv {

namespace {

const std::string* blockIdOf(const ViewNode& node) {
    return node.isElement() ? node.attribute("data-block-id") : nullptr;
}

// The text length before (node, offset) inside `root`; nothing when the node is not inside it.
std::optional<std::size_t> textBefore(const ViewNode& root, const ViewNode& node,
                                      std::size_t offset) {
    // The climb below stops at root, so a node outside it would run past the top of the tree.
    if (!root.contains(&node)) return std::nullopt;
    std::size_t total = 0;
    for (std::size_t i = 0; i < offset && i < node.childCount(); ++i)
        total += node.children()[i]->textLength();
    // Everything before `node` in document order inside `root`.
    for (const ViewNode* n = &node; n != &root; n = n->parent()) {
        const ViewNode* parent = n->parent();
        for (const auto& sibling : parent->children()) {
            if (sibling.get() == n) break;
            total += sibling->textLength();
        }
    }
    return total;
}

}  // namespace

const ViewNode& textRootOf(const ViewNode& blockElement) {
    const ViewNode* content = blockElement.findDescendantWithClass("kiv-todo-content");
    return content ? *content : blockElement;
}

std::optional<BoundaryPoint> domPositionFor(const BlockElementMap& blockEls,
                                            const DocumentPosition& position) {
    auto it = blockEls.find(position.blockId);
    if (it == blockEls.end() || !it->second) return std::nullopt;
    const ViewNode& el = *it->second;
    const ViewNode& root = textRootOf(el);
    // NaN and negative offsets become 0 and fractions are cut, so the cast to size_t below gets a
    // whole, non-negative number.
    double remaining =
        std::isnan(position.offset) || position.offset < 0 ? 0 : std::floor(position.offset);
    std::vector<const ViewNode*> texts;
    root.collectTextNodes(texts);
    for (const ViewNode* text : texts) {
        const auto length = static_cast<double>(text->textContent().size());
        // With texts "ab" and "cd", offset 2 stays at the end of "ab", while 3 leaves 1 and lands
        // inside "cd".
        if (length >= remaining) return BoundaryPoint{text, static_cast<std::size_t>(remaining)};
        remaining -= length;
    }
    // Reached when the block has no text nodes or the offset exceeds their total length.
    if (root.firstChild()) return BoundaryPoint{root.firstChild(), 0};
    if (el.firstChild()) return BoundaryPoint{el.firstChild(), 0};
    return std::nullopt;
}

std::optional<DocumentPosition> modelPositionFor(const ViewNode& editable,
                                                 const BlockElementMap& blockEls,
                                                 const ViewNode* node, std::size_t offset) {
    if (!node) return std::nullopt;
    if (node == &editable) {
        const std::size_t count = editable.childCount();
        if (count == 0) return std::nullopt;
        // On the editable itself the offset counts children. With three children, offset 1 gives
        // the start of the second, and 3 is clamped to the last child, whose end is returned
        // below.
        const ViewNode* child = editable.children()[std::min(offset, count - 1)].get();
        const ViewNode* blockEl =
            blockIdOf(*child) ? child : child->findDescendantWithAttribute("data-block-id");
        if (!blockEl) return std::nullopt;
        const std::string& id = *blockEl->attribute("data-block-id");
        if (offset >= count)
            return DocumentPosition{id, static_cast<double>(blockEl->textLength())};
        return DocumentPosition{id, 0};
    }

    const ViewNode* walker = node->isText() ? node->parent() : node;
    const std::string* id = nullptr;
    // The nearest ancestor with an id wins, so a point in a nested block belongs to the inner one.
    for (; walker && walker != &editable; walker = walker->parent()) {
        if ((id = blockIdOf(*walker))) break;
    }
    if (!id) return std::nullopt;
    auto it = blockEls.find(*id);
    if (it == blockEls.end() || !it->second) return std::nullopt;
    const ViewNode& blockEl = *it->second;

    // In a text node the offset counts into its text: 1 in "cd" after "ab" gives 3. A node not
    // found among the block's texts maps to the block's end.
    if (node->isText()) {
        std::vector<const ViewNode*> texts;
        blockEl.collectTextNodes(texts);
        std::size_t sum = 0;
        for (const ViewNode* text : texts) {
            if (text == node) return DocumentPosition{*id, static_cast<double>(sum + offset)};
            sum += text->textContent().size();
        }
        return DocumentPosition{*id, static_cast<double>(sum)};
    }
    // For an element the offset counts children, so it is capped at their number and turned into a
    // text length.
    auto before = textBefore(blockEl, *node, std::min(offset, node->childCount()));
    return DocumentPosition{*id, static_cast<double>(before.value_or(0))};
}

std::optional<DocumentPosition> modelPositionAtPoint(const ViewNode& editable,
                                                     const BlockElementMap& blockEls,
                                                     const CaretFromPoint& caretFromPoint, double x,
                                                     double y) {
    // Calling an empty std::function would throw.
    if (!caretFromPoint) return std::nullopt;
    auto point = caretFromPoint(x, y);
    if (!point) return std::nullopt;
    return modelPositionFor(editable, blockEls, point->node, point->offset);
}

}  // namespace kiv
