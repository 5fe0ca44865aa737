#pragma once

#include "editor/core/plugin.h"

#include <optional>
#include <string>
#include <string_view>

namespace kiv {

/// The document exporter for the toolbar's export buttons.
class ExportPlugin final : public Plugin {
public:
    ExportPlugin() : Plugin("export", "0.1.0", 900) {}
    /// "markdown", "html", "plaintext" or "json" of the current document; nothing for another
    /// format or before initialisation.
    [[nodiscard]] std::optional<std::u16string> exportAs(std::string_view format) const;
};

}  // namespace kiv
