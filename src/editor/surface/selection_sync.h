#pragma once

// Keeps the surface's selection (boundary points in the view tree, the "platform" selection)
// and the editor's Selection in step, in both directions.

#include "editor/core/editor.h"
#include "editor/surface/block_renderer.h"
#include "editor/surface/view_node.h"

#include <functional>
#include <memory>
#include <optional>

namespace kiv {

/// The selection of the view tree. Nodes are held weakly: a render that drops them leaves the
/// selection pointing nowhere rather than at freed nodes.
struct PlatformSelection {
    std::weak_ptr<const ViewNode> anchorNode;
    std::size_t anchorOffset = 0;
    std::weak_ptr<const ViewNode> focusNode;
    std::size_t focusOffset = 0;
    bool present = false;

    /// The anchor / focus point; nothing when absent or its node is gone.
    [[nodiscard]] std::optional<BoundaryPoint> anchor() const;
    [[nodiscard]] std::optional<BoundaryPoint> focus() const;
    [[nodiscard]] bool isCollapsed() const;
};

class SelectionSync {
public:
    /// All borrowed. `composing` tells whether an input-method composition is in progress.
    SelectionSync(Editor& editor, const ViewNode& editable, const BlockRenderer& renderer,
                  std::function<bool()> composing = {})
        : m_editor(editor),
          m_editable(editable),
          m_renderer(renderer),
          m_composingSource(std::move(composing)) {}

    /// True while the surface places the platform selection itself.
    [[nodiscard]] bool ignoring() const { return m_ignoring; }
    [[nodiscard]] bool composing() const { return m_composingSource ? m_composingSource() : false; }
    [[nodiscard]] const PlatformSelection& platformSelection() const { return m_platform; }

    /// Model to view, after a render: places the platform selection at the editor's anchor and
    /// head when both map and differ from the current points.
    void syncToView();
    /// The user moved the platform selection (caret keys, pointer): stores it and maps it to
    /// the editor (see onPlatformSelectionChanged).
    void setPlatformSelection(BoundaryPoint anchor, BoundaryPoint focus);
    /// View to model: updates the editor's selection from the platform one, unless ignoring or
    /// composing, absent, outside the editable element, or not mappable.
    void onPlatformSelectionChanged();

private:
    void store(BoundaryPoint anchor, BoundaryPoint focus);

    Editor& m_editor;
    const ViewNode& m_editable;
    const BlockRenderer& m_renderer;
    std::function<bool()> m_composingSource;
    PlatformSelection m_platform;
    bool m_ignoring = false;
};

}  // namespace kiv
