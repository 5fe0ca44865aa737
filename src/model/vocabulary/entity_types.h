#pragma once

// The entity types a note may link, shared by the server and the app.

#include <algorithm>
#include <array>
#include <string_view>

namespace kiv::vocabulary {

/// Every entity type, in the order the app lists them. "note" names a link to another note.
inline constexpr std::array<std::string_view, 5> kEntityTypes{"book", "project", "person", "other",
                                                              "note"};

/// Whether `type` is one of kEntityTypes.
[[nodiscard]] constexpr bool isEntityType(std::string_view type) {
    return std::find(kEntityTypes.begin(), kEntityTypes.end(), type) != kEntityTypes.end();
}

}  // namespace kiv::vocabulary
