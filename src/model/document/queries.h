#pragma once

// Builders and queries over documents.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model/document/document.h"

namespace kiv {

/// A fresh random id: a version-4 UUID in canonical lower-case form (36 characters), from a
/// cryptographic source (std::random_device). Never throws.
[[nodiscard]] std::string generateId();

/// A block with a fresh id, the given content (one empty unmarked segment when empty; not
/// normalised), the given attributes, no children and no annotations.
[[nodiscard]] Block createBlock(std::string type, Segments content = {}, json::Object attrs = {});

/// A document with the given id (fresh when absent), version 1, the given blocks (one empty
/// paragraph when absent) and no cross-block annotations.
[[nodiscard]] Document createDocument(std::optional<std::vector<Block>> blocks = std::nullopt,
                                      std::optional<std::string> id = std::nullopt);

/// The concatenated text of a block's segments.
[[nodiscard]] std::u16string blockText(const Block& block);
/// The sum of the segments' text lengths, in UTF-16 code units.
[[nodiscard]] std::size_t blockTextLength(const Block& block);

/// The first block with this id in document order, nested ones included; nullptr when none.
/// The pointer lives as long as the document's blocks. O(log n) for documents with unique ids.
[[nodiscard]] const Block* findBlock(const Document& doc, std::string_view id);

/// Every block in document order (each block, then its descendants, depth first). O(n).
[[nodiscard]] std::vector<const Block*> flattenBlocks(const Document& doc);

/// Where a block sits. `parent` is nullptr for a top-level block, whose siblings are
/// `doc.blocks`; otherwise the siblings are `parent->children`.
struct BlockLocation {
    const Block* block = nullptr;
    const Block* parent = nullptr;
    std::size_t indexInParent = 0;
    std::size_t siblingCount = 0;
    BlockPath path;
};

/// The location of the first block with this id in document order, or none.
[[nodiscard]] std::optional<BlockLocation> locateBlock(const Document& doc, std::string_view id);

/// A deep copy that shares no block with its source.
[[nodiscard]] Document cloneDocument(const Document& doc);

/// Anchor and head at one position, `isCollapsed` true.
[[nodiscard]] Selection collapsedSelection(std::string blockId, double offset);

/// A copy of the marks of the first segment of the anchor's block whose span (both ends
/// included) holds the anchor's offset; empty when the block is missing or the offset is past
/// the end. The head is not consulted.
[[nodiscard]] std::vector<Mark> marksAtSelection(const Selection& selection, const Document& doc);

/// The ids in document order from the earlier of the anchor's and head's blocks to the other,
/// both included. Empty when either block is missing. O(n).
[[nodiscard]] std::vector<std::string> selectedBlockIds(const Selection& selection,
                                                        const Document& doc);

/// Compares two positions in document order (block order, then offset): negative, 0 or
/// positive. A position in a missing block sorts after every other. O(n) in the worst case.
[[nodiscard]] int comparePositions(const Document& doc, const DocumentPosition& a,
                                   const DocumentPosition& b);

}  // namespace kiv
