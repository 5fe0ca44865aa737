/*
 * Turns text input, key presses and pastes into editor commands. beforeInput and keyDown offer an
 * event to the plugins and fall back to the built-in behaviour when none consumes it; the returned
 * bool tells the caller whether the input was dealt with. Inserted text goes through insert(),
 * which attaches the stored marks. The note-link trigger is looked at again after typing and
 * deleting, and is closed when the selection changes outside a running handler, which m_handling
 * keeps track of.
 */
#include "editor/core/editor_content.h"

#include "editor/core/commands/builtin_commands.h"
#include "editor/core/params.h"
#include "model/document/catalogs.h"
#include "model/document/queries.h"

#include <algorithm>
#include <cctype>

namespace kiv {

namespace {

Command simple(const char* type) {
    return Command{type, {}, "user"};
}

// Works byte by byte, which is enough for comparing with ASCII shortcut keys.
std::string lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

/// Counts a handler as running for as long as it lives.
struct Handling {
    // A count and not a flag, so that a handler entered from within another does not end the outer
    // one: 0, 1, 2, 1, 0.
    explicit Handling(int& n) : count(n) { ++count; }
    ~Handling() { --count; }
    Handling(const Handling&) = delete;
    Handling& operator=(const Handling&) = delete;
    int& count;
};

}  // namespace

EditorContent::EditorContent(Editor& editor, EditorState& state, NoteLinkTrigger& trigger)
    : m_editor(editor), m_state(state), m_trigger(trigger) {
    // Typing moves the caret too. While a handler runs, the selection change is its own doing and
    // it decides itself whether the trigger stays open; any other change closes it.
    m_unsubscribe = m_editor.onSelectionChanged([this](const Selection&, const Selection&) {
        if (m_handling == 0) m_trigger.close();
    });
}

EditorContent::~EditorContent() {
    // The listener captures `this`, so it has to go before the object does; the editor must
    // therefore outlive this object.
    if (m_unsubscribe) m_unsubscribe();
}

void EditorContent::insert(const std::u16string& text) {
    // The stored marks API works out the marks and calls back with them, and the command carries
    // them in "_marks" beside the text.
    m_state.storedMarksAPI().dispatchInsertWithMarks(
        text, m_editor.selection(), m_editor.doc(),
        [this](const std::vector<Mark>& marks, const std::u16string& t) {
            Command command{"insertText", {}, "user"};
            command.params.set(u"text", json::Value(t));
            command.params.set(u"_marks", marksToJson(marks));
            m_editor.dispatch(command);
        });
}

void EditorContent::compositionEnd(const std::optional<std::u16string>& text) {
    const Handling handling(m_handling);
    m_composing = false;
    // A composition that ends with no text or empty text inserts nothing.
    if (text && !text->empty()) insert(*text);
}

bool EditorContent::beforeInput(const std::string& inputType,
                                const std::optional<std::u16string>& data) {
    // While a composition runs nothing is dispatched; its text arrives through compositionEnd().
    if (m_composing) return false;
    const Handling handling(m_handling);
    EditorInputEvent event;
    event.type = "beforeinput";
    event.inputType = inputType;
    event.data = data;
    if (m_editor.handleInputEvent(event)) return true;

    if (inputType == "insertText") {
        const Selection& sel = m_editor.selection();
        // A second space ends the sentence: with "end " before the caret, deleteBackward leaves
        // "end" and the insert makes it "end. ". This applies to top-level blocks only. `sel`
        // refers to the editor's live selection, so it is read before the first dispatch.
        if (data && *data == u" " && sel.isCollapsed) {
            auto path = m_editor.doc().blocks.find(sel.anchor.blockId);
            if (path && path->childPath.empty() &&
                isDoubleSpacePeriod(m_editor.doc().blocks[path->topIndex], sel.anchor.offset)) {
                m_editor.dispatch(simple("deleteBackward"));
                insert(u". ");
                m_trigger.close();
                return true;
            }
        }
        if (data && !data->empty()) insert(*data);
        // Asks for the document and selection afresh, because the trigger must see the state after
        // the insert.
        m_trigger.detect(m_editor.doc(), m_editor.selection());
        return true;
    }
    // A line break is treated like a new paragraph: both split the block.
    if (inputType == "insertParagraph" || inputType == "insertLineBreak") {
        m_editor.dispatch(simple("splitBlock"));
        m_trigger.close();
        return true;
    }
    if (inputType == "deleteContentBackward") {
        m_editor.dispatch(simple("deleteBackward"));
        m_trigger.detect(m_editor.doc(), m_editor.selection());
        return true;
    }
    if (inputType == "deleteContentForward") {
        m_editor.dispatch(simple("deleteForward"));
        m_trigger.detect(m_editor.doc(), m_editor.selection());
        return true;
    }
    // Reported as handled even when there is nothing to undo.
    if (inputType == "historyUndo") {
        m_editor.undo();
        return true;
    }
    if (inputType == "historyRedo") {
        m_editor.redo();
        return true;
    }
    if (inputType == "formatBold" || inputType == "formatItalic" ||
        inputType == "formatUnderline") {
        m_state.toggleMark(inputType == "formatBold"     ? "bold"
                           : inputType == "formatItalic" ? "italic"
                                                         : "underline");
        return true;
    }
    return false;
}

bool EditorContent::keyDown(const KeyPress& key) {
    if (m_composing) return false;
    // An open menu gets its keys before the plugins do; keys it does not use go on to the normal
    // handling below.
    if (m_trigger.menuActive()) {
        const Handling handling(m_handling);
        if (key.key == "ArrowDown" || key.key == "ArrowUp") {
            m_trigger.moveSelection(key.key == "ArrowDown" ? 1 : -1);
            return true;
        }
        if (key.key == "Enter" || key.key == "Tab") {
            m_trigger.confirm(m_editor.selection(),
                              [this](const Command& c) { return m_editor.dispatch(c); });
            return true;
        }
        if (key.key == "Escape") {
            m_trigger.close();
            return true;
        }
    }
    // The guard above ended with its block, so selection changes caused by the commands from here
    // on close the trigger through the listener.
    EditorInputEvent event;
    event.type = "keydown";
    event.key = key.key;
    event.code = key.code;
    event.metaKey = key.metaKey;
    event.ctrlKey = key.ctrlKey;
    event.shiftKey = key.shiftKey;
    event.altKey = key.altKey;
    if (m_editor.handleInputEvent(event)) return true;

    const bool anyModifier = key.metaKey || key.ctrlKey || key.shiftKey || key.altKey;
    // Lets the caret leave such a block downwards by splitting at its end. In a heading "Title"
    // this happens at offset 5; at offset 4 the key is left to the caller.
    if (key.key == "ArrowDown" && !anyModifier && m_editor.selection().isCollapsed) {
        const Selection& sel = m_editor.selection();
        if (const Block* block = findBlock(m_editor.doc(), sel.anchor.blockId)) {
            const std::string& t = block->type;
            if ((t == "heading" || t == "callout" || t == "blockquote" || t == "code") &&
                sel.anchor.offset >= static_cast<double>(blockTextLength(*block))) {
                m_editor.dispatch(simple("splitBlock"));
                m_trigger.close();
                return true;
            }
        }
    }
    if (!key.metaKey && !key.ctrlKey) return false;
    // Shift turns the key into "Z", so it is lowered first; otherwise redo would never match.
    const std::string k = lower(key.key);
    if (k == "z") {
        if (key.shiftKey)
            m_editor.redo();
        else
            m_editor.undo();
        return true;
    }
    if (k == "a") {
        const Document& doc = m_editor.doc();
        // The key is claimed although there is nothing to select.
        if (doc.blocks.empty()) return true;
        const Block& last = doc.blocks.back();
        m_editor.updateSelection(Selection{
            DocumentPosition{doc.blocks.front().id, 0},
            DocumentPosition{last.id, static_cast<double>(blockTextLength(last))}, false});
        return true;
    }
    if (k == ".") {
        m_editor.dispatch(simple("toggleCollapse"));
        return true;
    }
    for (const auto& shortcut : MARK_SHORTCUT_KEYS) {
        // The length check keeps named keys such as "backspace" from matching a shortcut by their
        // first letter.
        if (k.size() == 1 && k[0] == shortcut.key) {
            m_state.toggleMark(std::string(shortcut.markType));
            return true;
        }
    }
    return false;
}

bool EditorContent::paste(const std::u16string& text) {
    const Handling handling(m_handling);
    // The whole text goes in as one insertText command, and empty text still counts as handled.
    if (!text.empty()) insert(text);
    return true;
}

}  // namespace kiv
