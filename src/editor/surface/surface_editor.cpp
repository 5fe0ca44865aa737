/*
 * Fills the editor's configuration with the document, default plugins, clock and scheduler.
 */
#include "editor/surface/surface_editor.h"

#include "editor/core/plugins/default_plugins.h"

namespace kiv {

namespace {

EditorConfig configFor(Document doc, const Clock& clock, Scheduler& scheduler) {
    EditorConfig config;
    config.doc = std::move(doc);
    config.plugins = createDefaultPlugins();
    config.clock = &clock;
    config.scheduler = &scheduler;
    return config;
}

}  // namespace

// The other members bind to editor in their initialisers, so it must stay declared first.
SurfaceEditor::SurfaceEditor(Document doc, const Clock& clock, Scheduler& scheduler)
    : editor(configFor(std::move(doc), clock, scheduler)) {}

}  // namespace kiv
