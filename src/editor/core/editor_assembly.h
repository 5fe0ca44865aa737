#pragma once

// The one way to put an editor together: the Editor with the default plugins and the pieces
// every driver of it needs (its shared state, the highlight tool, the note-link trigger and the
// input controller). The Qt surface builds one per opened note; kiv-doc replay and the tests
// build one on a hand-driven clock.

#include "editor/core/editor.h"
#include "editor/core/editor_content.h"
#include "editor/core/editor_state.h"
#include "editor/core/highlight_tool.h"
#include "editor/core/note_link_trigger.h"

#include <optional>

namespace kiv {

struct EditorAssembly {
    /// Clock and scheduler are borrowed and must outlive the editor. `selection` is where the
    /// caret starts (default: offset 0 of the first block); `incremental` keeps the derived
    /// state up to date step by step instead of rebuilding it.
    EditorAssembly(Document doc, const Clock& clock, Scheduler& scheduler,
                   std::optional<Selection> selection = std::nullopt, bool incremental = true);

    Editor editor;
    EditorState state{editor};
    HighlightTool highlight{editor};
    NoteLinkTrigger trigger;
    EditorContent content{editor, state, trigger};
};

}  // namespace kiv
