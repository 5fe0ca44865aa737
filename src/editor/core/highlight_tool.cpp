/*
 * Keeps the highlight switch and colour in step with the editor and turns highlight requests into
 * commands. Each of these requests returns the editor's own answer to the dispatch.
 */
#include "editor/core/highlight_tool.h"

#include "editor/core/params.h"
#include "model/text/utf.h"

namespace kiv {

void HighlightTool::setActive(bool on) {
    m_active = on;
    m_editor.setToolMode(on ? ToolMode::Highlight : ToolMode::Default);
}

void HighlightTool::setColor(std::string color) {
    // Copied first, because the next line moves the string away.
    m_color = color;
    m_editor.setHighlightColor(std::move(color));
}

bool HighlightTool::addHighlight(const DocumentRange& range,
                                 const std::optional<std::string>& color) {
    const std::string c = color.value_or(m_color);
    // The eraser can come from the argument or from the current colour; either way nothing is
    // dispatched, since it is a palette entry and not a colour to store.
    if (c == "eraser") return false;
    Command command{"addAnnotation", {}, "user"};
    command.params.set(u"annotationType", json::Value(u"highlight"));
    command.params.set(u"range", rangeToJson(range));
    json::Object attrs;
    attrs.set(u"color", json::Value(fromUtf8(c)));
    command.params.set(u"attributes", json::Value(std::move(attrs)));
    return m_editor.dispatch(command);
}

bool HighlightTool::eraseHighlight(const DocumentRange& range) {
    Command command{"gesture:highlightErase", {}, "user"};
    command.params.set(u"range", rangeToJson(range));
    // Erasing needs no colour, so the attributes are sent empty.
    command.params.set(u"attributes", json::Value(json::Object{}));
    return m_editor.dispatch(command);
}

bool HighlightTool::removeHighlight(const std::string& annotationId) {
    Command command{"removeAnnotation", {}, "user"};
    command.params.set(u"annotationId", json::Value(fromUtf8(annotationId)));
    return m_editor.dispatch(command);
}

}  // namespace kiv
