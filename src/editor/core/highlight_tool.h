#pragma once

// The highlight switch and palette: turns the highlight tool mode on and off, holds the colour,
// and applies or erases highlights over a range.

#include "editor/core/editor.h"

#include <optional>
#include <string>

namespace kiv {

class HighlightTool {
public:
    /// The editor is borrowed and must outlive the tool.
    explicit HighlightTool(Editor& editor) : m_editor(editor) {}

    [[nodiscard]] bool active() const { return m_active; }
    [[nodiscard]] const std::string& color() const { return m_color; }
    /// Sets the editor's tool mode to "highlight" (on) or "default" (off).
    void setActive(bool on);
    /// A palette name ("eraser" included); also the gesture engine's colour.
    void setColor(std::string color);
    /// Adds a highlight in `color` (default: the current one); nothing for "eraser".
    bool addHighlight(const DocumentRange& range,
                      const std::optional<std::string>& color = std::nullopt);
    /// Erases highlights over the range (the eraser stroke's algorithm).
    bool eraseHighlight(const DocumentRange& range);
    bool removeHighlight(const std::string& annotationId);

private:
    Editor& m_editor;
    bool m_active = false;
    std::string m_color = "yellow";
};

}  // namespace kiv
