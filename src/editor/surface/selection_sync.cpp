/*
 * Carries the selection both ways between the editor and the view tree. After a render, syncToView
 * maps the editor's selection to nodes and stores it; a user's move is stored first and then
 * mapped back to the editor. Both paths end in onPlatformSelectionChanged, and m_ignoring stops
 * the first from echoing.
 */
#include "editor/surface/selection_sync.h"

#include "editor/surface/selection_mapping.h"

namespace kiv {

std::optional<BoundaryPoint> PlatformSelection::anchor() const {
    auto node = anchorNode.lock();
    // The lock ends on return, so the raw pointer handed out lasts only as long as something else
    // owns the node.
    if (!present || !node) return std::nullopt;
    return BoundaryPoint{node.get(), anchorOffset};
}

std::optional<BoundaryPoint> PlatformSelection::focus() const {
    auto node = focusNode.lock();
    if (!present || !node) return std::nullopt;
    return BoundaryPoint{node.get(), focusOffset};
}

bool PlatformSelection::isCollapsed() const {
    // An absent selection also counts as collapsed, since two empty optionals compare equal.
    return anchor() == focus();
}

void SelectionSync::store(BoundaryPoint anchor, BoundaryPoint focus) {
    // shared_from_this needs nodes that are already owned by a shared_ptr.
    m_platform.anchorNode = anchor.node ? anchor.node->shared_from_this() : nullptr;
    m_platform.anchorOffset = anchor.offset;
    m_platform.focusNode = focus.node ? focus.node->shared_from_this() : nullptr;
    m_platform.focusOffset = focus.offset;
    m_platform.present = anchor.node && focus.node;
}

void SelectionSync::syncToView() {
    const Selection& selection = m_editor.selection();
    auto anchor = domPositionFor(m_renderer.getBlockEls(), selection.anchor);
    auto head = domPositionFor(m_renderer.getBlockEls(), selection.head);
    if (!anchor || !head) return;
    if (m_platform.anchor() == anchor && m_platform.focus() == head) return;
    // Without the flag the mapped points would be written back to the editor, and an offset past
    // the block's end could return as its start.
    m_ignoring = true;
    store(*anchor, *head);
    onPlatformSelectionChanged();  // the platform reports its change; ignored while placing
    m_ignoring = false;
}

void SelectionSync::setPlatformSelection(BoundaryPoint anchor, BoundaryPoint focus) {
    store(anchor, focus);
    onPlatformSelectionChanged();
}

void SelectionSync::onPlatformSelectionChanged() {
    // During composition a new platform selection stays stored but doesn't reach the editor.
    if (m_ignoring || composing()) return;
    auto anchor = m_platform.anchor();
    auto focus = m_platform.focus();
    if (!anchor || !focus || !m_editable.contains(anchor->node)) return;
    auto anchorPos =
        modelPositionFor(m_editable, m_renderer.getBlockEls(), anchor->node, anchor->offset);
    auto focusPos =
        modelPositionFor(m_editable, m_renderer.getBlockEls(), focus->node, focus->offset);
    if (!anchorPos || !focusPos) return;
    m_editor.updateSelection(Selection{*anchorPos, *focusPos, *anchor == *focus});
}

}  // namespace kiv
