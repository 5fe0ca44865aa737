#pragma once

// The editor pieces one surface drives: the Editor with the default plugins, its shared state,
// the highlight tool, the note-link trigger and the input controller. The host (later the note
// page) builds one per opened note; without a host the surface builds one for the welcome
// document.

#include "editor/core/editor.h"
#include "editor/core/editor_content.h"
#include "editor/core/editor_state.h"
#include "editor/core/highlight_tool.h"
#include "editor/core/note_link_trigger.h"

#include <memory>

namespace kiv {

struct SurfaceEditor {
    /// Clock and scheduler are borrowed and must outlive the editor; the default plugin set.
    SurfaceEditor(Document doc, const Clock& clock, Scheduler& scheduler);

    Editor editor;
    EditorState state{editor};
    HighlightTool highlight{editor};
    NoteLinkTrigger trigger;
    EditorContent content{editor, state, trigger};
};

}  // namespace kiv
