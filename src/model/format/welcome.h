#pragma once

#include <string_view>

#include "model/document/document.h"

namespace kiv {

/// The package name of the editor's UI-toolkit layer, shown in the welcome text.
inline constexpr std::string_view WELCOME_TOOLKIT_PACKAGE = "@kiv/qt";

/// The built-in document shown by an editor opened without one: 17 top-level blocks with fresh
/// ids, version 1.
[[nodiscard]] Document createWelcomeDocument();

}  // namespace kiv
