#pragma once

// Document order (each block, then its descendants) through block paths: O(log n) per question
// for documents with unique ids.

#include "model/document/document.h"

#include <optional>
#include <string>

namespace kiv {

/// Compares the places of two blocks in document order: negative, 0 or positive. A missing block
/// sorts before every other (and two missing blocks are equal).
[[nodiscard]] int compareBlocks(const Document& doc, const std::string& a, const std::string& b);
/// Compares positions: by block (as above), then by offset.
[[nodiscard]] int comparePositionsMissingFirst(const Document& doc, const DocumentPosition& a,
                                               const DocumentPosition& b);
/// The block just before / after the given one in document order, or null.
[[nodiscard]] const Block* previousInDocumentOrder(const Document& doc, const std::string& id);
[[nodiscard]] const Block* nextInDocumentOrder(const Document& doc, const std::string& id);
/// The ids strictly between two blocks in document order (a before b). O(blocks between) for
/// top-level blocks; a walk of the document otherwise.
[[nodiscard]] std::vector<std::string> blocksBetween(const Document& doc, const std::string& a,
                                                     const std::string& b);

}  // namespace kiv
