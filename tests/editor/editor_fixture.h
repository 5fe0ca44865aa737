#pragma once

// Small helpers for editor tests: selections, and a harness that wires an editor with the
// default plugins, its state, the note-link trigger and the input controller on a hand-driven
// clock. Documents come from the shared builders (makeDoc and the block and segment ones).

#include "base/clock.h"
#include "editor/core/editor_assembly.h"
#include "tests/support/document_builders.h"

#include <string>
#include <vector>

namespace kiv::test {

[[nodiscard]] std::string u8(const std::u16string& s);
[[nodiscard]] Selection caret(const std::string& blockId, double offset);
[[nodiscard]] Selection range(const std::string& a, double ao, const std::string& h, double ho);

// Holds the hand-driven clock, so that it is made before the editor that borrows it.
struct HarnessTime {
    ManualScheduler time{1'700'000'000'000};
};

struct Harness : HarnessTime, EditorAssembly {
    explicit Harness(Document doc, std::optional<Selection> selection = std::nullopt,
                     bool incremental = true);

    /// Types each character as its own insertText request.
    void type(const std::string& utf8);
    /// "Enter", "Backspace", "Delete", or "Meta+b" / "Ctrl+Shift+z" style combinations.
    bool key(const std::string& spec);
};

}  // namespace kiv::test
