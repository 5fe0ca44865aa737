#pragma once

#include <string>
#include <string_view>

namespace kiv {

/// UTF-16 → UTF-8. A lone surrogate code unit becomes U+FFFD (UTF-8 cannot carry it). O(n).
[[nodiscard]] std::string toUtf8(std::u16string_view text);

/// UTF-8 → UTF-16. Invalid or truncated sequences become U+FFFD, one per maximal bad subpart,
/// as the WHATWG decoder does. Never throws. O(n).
[[nodiscard]] std::u16string fromUtf8(std::string_view text);

/// Shorthand for literals in code and tests: u8"…" / "…" ASCII or UTF-8 → UTF-16.
[[nodiscard]] inline std::u16string u16(std::string_view utf8) { return fromUtf8(utf8); }

}  // namespace kiv
