/*
 * Exports whatever document the plugin's context gives at the time of the call.
 */
#include "editor/core/plugins/export_plugin.h"

#include "model/export/exporter.h"

namespace kiv {

std::optional<std::u16string> ExportPlugin::exportAs(std::string_view format) const {
    if (!context()) return std::nullopt;
    // The qualifier is needed: a plain exportAs would find this member and not the free function.
    return kiv::exportAs(format, context()->getDoc());
}

}  // namespace kiv
