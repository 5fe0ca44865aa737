/*
 * Fills an EditorConfig with the default plugins and the lent clock and scheduler, and builds the
 * assembly's editor from it.
 */
#include "editor/core/editor_assembly.h"

#include "editor/core/plugins/default_plugins.h"

namespace kiv {

namespace {

EditorConfig configFor(Document doc, const Clock& clock, Scheduler& scheduler,
                       std::optional<Selection> selection, bool incremental) {
    EditorConfig config;
    config.doc = std::move(doc);
    config.selection = std::move(selection);
    config.plugins = createDefaultPlugins();
    config.clock = &clock;
    config.scheduler = &scheduler;
    config.incremental = incremental;
    return config;
}

}  // namespace

// Names just `editor`; the other members have initialisers in the header that refer to it, so it
// must stay declared first.
EditorAssembly::EditorAssembly(Document doc, const Clock& clock, Scheduler& scheduler,
                               std::optional<Selection> selection, bool incremental)
    : editor(configFor(std::move(doc), clock, scheduler, std::move(selection), incremental)) {}

}  // namespace kiv
