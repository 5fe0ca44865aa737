/*
 * Turns the editor's document into a view tree and clicks on that tree into editor commands. One
 * editable root element is shared by the renderer, which fills it, and the selection sync, which
 * works on the result, so rendering comes first. Clicks change the model only; nothing here
 * renders again after them.
 */
#include "editor/surface/surface_view.h"

#include "model/document/queries.h"
#include "model/text/utf.h"

namespace kiv {

bool showsPlaceholder(const Document& doc) {
    // The size checks run first because front() on an empty vector is undefined. The block's type
    // is not looked at, so an empty heading counts too.
    return doc.blocks.size() == 1 && doc.blocks.front().content.size() == 1 &&
           doc.blocks.front().content.front().text.empty();
}

SurfaceView::SurfaceView(Editor& editor, const Clock& clock, Scheduler& scheduler,
                         std::function<bool()> composing)
    : m_editor(editor),
      m_editable(ViewNode::element("div")),
      m_renderer(clock, scheduler),
      m_sync(editor, *m_editable, m_renderer, std::move(composing)) {
    m_editable->addClass("kiv-editable");
    m_editable->setAttribute("spellcheck", "false");
}

void SurfaceView::render() {
    m_renderer.syncDom(*m_editable, m_editor.doc());
    if (showsPlaceholder(m_editor.doc()))
        m_editable->setAttribute("data-placeholder", toUtf8(m_placeholder));
    else
        m_editable->removeAttribute("data-placeholder");
    m_sync.syncToView();
}

bool SurfaceView::click(const ViewNode* target, const Navigate& navigate) {
    // Stops below the editable root; a null target falls through to false.
    for (const ViewNode* n = target; n && n != m_editable.get(); n = n->parent()) {
        if (!n->isElement()) continue;
        if (n->hasClass("kiv-todo-checkbox") && n->attribute("data-block-id")) {
            Command command{"toggleTodoChecked", {}, "user"};
            command.params.set(u"blockId", json::Value(u16(*n->attribute("data-block-id"))));
            m_editor.dispatch(command);
            return true;
        }
    }
    // The full walks run in order of priority, not nearness: a link inside a collapsed block
    // navigates, but without `navigate` the same click expands the block.
    if (navigate) {
        for (const ViewNode* n = target; n && n != m_editable.get(); n = n->parent()) {
            if (n->isElement() && n->hasClass("kiv-note-link") && n->attribute("data-note-id")) {
                navigate(*n->attribute("data-note-id"));
                return true;
            }
        }
    }
    for (const ViewNode* n = target; n && n != m_editable.get(); n = n->parent()) {
        if (n->isElement() && n->hasClass("kiv-block-collapsed") && n->attribute("data-block-id")) {
            // The command carries no block id, so the caret must be in the block before it is
            // dispatched.
            m_editor.updateSelection(collapsedSelection(*n->attribute("data-block-id"), 0));
            m_editor.dispatch(Command{"toggleCollapse", {}, "user"});
            return true;
        }
    }
    return false;
}

}  // namespace kiv
