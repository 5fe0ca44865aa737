#pragma once

// The view-facing state that the editor's controls share: marks at the caret, history flags,
// block type, counts, and the entry points of the mark and block-type buttons.

#include "editor/core/editor.h"
#include "editor/core/stored_marks.h"

#include <optional>
#include <string>
#include <vector>

namespace kiv {

class EditorState {
public:
    /// The editor is borrowed and must outlive the state.
    explicit EditorState(Editor& editor) : m_editor(editor) {}

    [[nodiscard]] Editor& editor() { return m_editor; }
    [[nodiscard]] const Document& doc() const { return m_editor.doc(); }
    [[nodiscard]] const Selection& selection() const { return m_editor.selection(); }
    [[nodiscard]] bool canUndo() const { return m_editor.canUndo(); }
    [[nodiscard]] bool canRedo() const { return m_editor.canRedo(); }
    [[nodiscard]] StoredMarks& storedMarksAPI() { return m_storedMarks; }
    /// Stored marks at a collapsed caret when set; marksAtSelection otherwise.
    [[nodiscard]] std::vector<Mark> activeMarks() const;
    [[nodiscard]] bool isMarkActive(const std::string& type) const;

    bool dispatch(const Command& command) { return m_editor.dispatch(command); }
    bool undo() { return m_editor.undo(); }
    bool redo() { return m_editor.redo(); }
    /// Collapsed caret: toggles the stored marks (the document does not change). Range: toggles
    /// the mark over the range and stores the toggled marks of the anchor.
    void toggleMark(const std::string& markType);
    bool setBlockType(const std::string& blockType, json::Object attrs = {});
    /// The type / attributes of the block holding the anchor, or nothing.
    [[nodiscard]] std::optional<std::string> getBlockType() const;
    [[nodiscard]] std::optional<json::Object> getBlockAttrs() const;
    /// {words, chars, blocks, highlights} of the current document.
    [[nodiscard]] EditorStats stats() const { return m_editor.stats(); }

private:
    Editor& m_editor;
    StoredMarks m_storedMarks;
};

}  // namespace kiv
