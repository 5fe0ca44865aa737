#pragma once

// The toolkit-free half of the editable surface: the editable element with its block elements,
// the selection synchronisation, the placeholder and the clicks on todo checkboxes, note links
// and collapsed blocks. The Qt Quick item draws this tree and feeds it events.

#include "editor/core/editor.h"
#include "editor/surface/block_renderer.h"
#include "editor/surface/selection_sync.h"
#include "editor/surface/view_node.h"

#include <functional>
#include <string>

namespace kiv {

/// True for a document of one block whose content is one empty segment.
[[nodiscard]] bool showsPlaceholder(const Document& doc);

class SurfaceView {
public:
    using Navigate = std::function<void(const std::string& noteId)>;

    /// All borrowed; `composing` as for SelectionSync.
    SurfaceView(Editor& editor, const Clock& clock, Scheduler& scheduler,
                std::function<bool()> composing = {});

    [[nodiscard]] ViewNode& editable() { return *m_editable; }
    [[nodiscard]] const ViewNode& editable() const { return *m_editable; }
    [[nodiscard]] BlockRenderer& renderer() { return m_renderer; }
    [[nodiscard]] const BlockRenderer& renderer() const { return m_renderer; }
    [[nodiscard]] SelectionSync& selectionSync() { return m_sync; }

    /// Default "Start typing...".
    void setPlaceholder(std::u16string text) { m_placeholder = std::move(text); }
    [[nodiscard]] const std::u16string& placeholder() const { return m_placeholder; }

    /// Renders the editor's document, sets or clears data-placeholder, then places the platform
    /// selection (model to view).
    void render();

    /// A click on `target` (the element or text node under the pointer), checked on it and its
    /// ancestors: todo checkbox (toggles it), note link (calls `navigate` when given), collapsed
    /// block (puts the caret at its start and expands its group). True when handled; the caller
    /// then suppresses the default and, for the checkbox and collapsed block, focuses the surface.
    bool click(const ViewNode* target, const Navigate& navigate);

private:
    Editor& m_editor;
    ViewNode::Ptr m_editable;
    BlockRenderer m_renderer;
    SelectionSync m_sync;
    std::u16string m_placeholder = u"Start typing...";
};

}  // namespace kiv
