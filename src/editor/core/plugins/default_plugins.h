#pragma once

// The plugin set the note page gives every editor.

#include "editor/core/plugin.h"

#include <memory>
#include <vector>

namespace kiv {

/// highlight, note-link, undo-redo, todo-list, callout, tabs, word-count, export, in this order.
[[nodiscard]] std::vector<std::shared_ptr<Plugin>> createDefaultPlugins();

}  // namespace kiv
