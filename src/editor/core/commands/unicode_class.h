#pragma once

namespace kiv {

/// A letter of any script or a number of any kind (Unicode general categories L* and N*).
[[nodiscard]] bool isLetterOrNumber(char32_t cp);

}  // namespace kiv
