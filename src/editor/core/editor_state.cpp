/*
 * Answers the toolbar's questions about the current selection and turns its button presses into
 * commands for the editor. Document and selection are read from the editor on each call, so only
 * the stored marks are state of its own.
 */
#include "editor/core/editor_state.h"

#include "editor/core/params.h"
#include "model/document/queries.h"
#include "model/text/utf.h"

#include <algorithm>

namespace kiv {

std::vector<Mark> EditorState::activeMarks() const {
    // A stored list wins even when it is empty, so a mark switched off at the caret stays off
    // inside marked text.
    if (selection().isCollapsed && m_storedMarks.storedMarks()) return *m_storedMarks.storedMarks();
    return marksAtSelection(selection(), doc());
}

bool EditorState::isMarkActive(const std::string& type) const {
    const auto marks = activeMarks();
    return std::any_of(marks.begin(), marks.end(), [&](const Mark& m) { return m.type == type; });
}

void EditorState::toggleMark(const std::string& markType) {
    if (selection().isCollapsed) {
        m_storedMarks.toggleStored(markType, selection(), doc());
        return;
    }
    // Computed before the dispatch, because afterwards the marks would be read from the changed
    // document and toggled back.
    std::vector<Mark> toggled = toggleMarkInList(marksAtSelection(selection(), doc()), markType);
    Command command{"toggleMark", {}, "user"};
    command.params.set(u"markType", json::Value(fromUtf8(markType)));
    m_editor.dispatch(command);
    m_storedMarks.setStored(std::move(toggled));
}

bool EditorState::setBlockType(const std::string& blockType, json::Object attrs) {
    Command command{"setBlockType", {}, "user"};
    command.params.set(u"blockType", json::Value(fromUtf8(blockType)));
    command.params.set(u"attrs", json::Value(std::move(attrs)));
    return m_editor.dispatch(command);
}

std::optional<std::string> EditorState::getBlockType() const {
    // The anchor decides, so a range across several blocks reports the block it started in.
    const Block* block = findBlock(doc(), selection().anchor.blockId);
    if (!block) return std::nullopt;
    return block->type;
}

std::optional<json::Object> EditorState::getBlockAttrs() const {
    const Block* block = findBlock(doc(), selection().anchor.blockId);
    if (!block) return std::nullopt;
    return block->attrs;
}

}  // namespace kiv
