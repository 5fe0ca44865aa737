#pragma once

// The input controller of the editable surface, free of any toolkit: the surface translates its
// platform events into these calls and suppresses the platform's default handling when a call
// answers true.

#include "editor/core/editor.h"
#include "editor/core/editor_state.h"
#include "editor/core/note_link_trigger.h"

#include <functional>
#include <optional>
#include <string>

namespace kiv {

struct KeyPress {
    std::string
        key;  // as the Input Events / UI Events standards name it: "a", "Enter", "ArrowDown"
    std::string code;  // physical key: "KeyA", "Enter"
    bool metaKey = false;
    bool ctrlKey = false;
    bool shiftKey = false;
    bool altKey = false;
};

class EditorContent {
public:
    /// All three are borrowed and must outlive the controller.
    EditorContent(Editor& editor, EditorState& state, NoteLinkTrigger& trigger);
    ~EditorContent();
    EditorContent(const EditorContent&) = delete;
    EditorContent& operator=(const EditorContent&) = delete;

    /// While composing, text-input requests and keys are left to the input method.
    [[nodiscard]] bool composing() const { return m_composing; }
    void compositionStart() { m_composing = true; }
    /// Ends the composition and inserts its text (when not empty) as one insertText.
    void compositionEnd(const std::optional<std::u16string>& text);

    /// A text-input request ("insertText", "insertParagraph", "deleteContentBackward",
    /// "historyUndo", "formatBold", …). True: suppress the platform's default.
    bool beforeInput(const std::string& inputType, const std::optional<std::u16string>& data);
    /// A key press. True: suppress the platform's default.
    bool keyDown(const KeyPress& key);
    /// Plain-text paste; always suppresses the default.
    bool paste(const std::u16string& text);
    /// The editable surface lost the keyboard focus: the note-link completion closes.
    void blur() { m_trigger.close(); }

private:
    void insert(const std::u16string& text);

    Editor& m_editor;
    EditorState& m_state;
    NoteLinkTrigger& m_trigger;
    bool m_composing = false;
    // Set while an input request or key is handled: the selection moves it makes are typing,
    // every other selection change (a click, an arrow key, undo) closes the completion.
    int m_handling = 0;
    std::function<void()> m_unsubscribe;
};

}  // namespace kiv
