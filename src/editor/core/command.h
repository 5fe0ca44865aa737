#pragma once

// Commands, input events and tool modes: the vocabulary between the editor and its drivers.

#include "model/json/json.h"

#include <functional>
#include <optional>
#include <string>

namespace kiv {

/// A named request to change the document. `params` holds JSON values; positions are
/// {"blockId", "offset"}, ranges {"anchor", "head"}, marks {"type", "attrs"?}.
struct Command {
    std::string type;
    json::Object params;
    std::string source = "user";
};

/// "default" or "highlight". The eraser is a highlight colour, not a mode.
enum class ToolMode { Default, Highlight };

/// "default" / "highlight".
[[nodiscard]] const char* toolModeName(ToolMode mode);

/// A platform input event as the plugins see it: "beforeinput" carries inputType and data
/// (data may be absent, as the platform reports null), "keydown" carries the key fields.
struct EditorInputEvent {
    std::string type;  // "beforeinput" or "keydown"
    // beforeinput
    std::string inputType;
    std::optional<std::u16string> data;
    // keydown
    std::string key;
    std::string code;
    bool metaKey = false;
    bool ctrlKey = false;
    bool shiftKey = false;
    bool altKey = false;

    double timestamp = 0;
    std::string source = "editor";
    bool consumed = false;
};

using DispatchFn = std::function<bool(const Command&)>;

}  // namespace kiv
