#pragma once

// Mapping between boundary points of the view tree and document positions.

#include "editor/surface/block_renderer.h"
#include "editor/surface/view_node.h"
#include "model/document/document.h"

#include <functional>
#include <optional>

namespace kiv {

/// The platform's caret-from-point service: the boundary point under a viewport point, or nothing.
using CaretFromPoint = std::function<std::optional<BoundaryPoint>(double x, double y)>;

/// Document position to boundary point: the text node holding the offset (an offset on the
/// border of two text nodes lands at the end of the first; past the end, at the start of the
/// block), or nothing when the block has no element.
[[nodiscard]] std::optional<BoundaryPoint> domPositionFor(const BlockElementMap& blockEls,
                                                          const DocumentPosition& position);

/// Boundary point to document position, or nothing when the point lies in no block.
[[nodiscard]] std::optional<DocumentPosition> modelPositionFor(const ViewNode& editable,
                                                               const BlockElementMap& blockEls,
                                                               const ViewNode* node,
                                                               std::size_t offset);

/// Viewport point to document position through the caret-from-point service; nothing without
/// the service or when it finds nothing.
[[nodiscard]] std::optional<DocumentPosition> modelPositionAtPoint(
    const ViewNode& editable, const BlockElementMap& blockEls, const CaretFromPoint& caretFromPoint,
    double x, double y);

/// The element under which a block's offsets count: its "kiv-todo-content" span, else itself.
[[nodiscard]] const ViewNode& textRootOf(const ViewNode& blockElement);

}  // namespace kiv
