#pragma once

// Calendar days in UTC as day numbers (days since 1970-01-01), and the texts they travel as.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kiv::server::stats {

inline constexpr std::int64_t kMsPerDay = 86'400'000;
inline constexpr std::int64_t kMsPerHour = 3'600'000;

/// The day number of a strict "YYYY-MM-DD" text (a real date, four-digit year), or nullopt.
[[nodiscard]] std::optional<std::int64_t> parseDay(std::string_view text);

/// "YYYY-MM-DD" of a day number.
[[nodiscard]] std::string formatDay(std::int64_t day);

/// The day number holding the instant `ms` (milliseconds since the epoch, UTC).
[[nodiscard]] std::int64_t dayOfMs(std::int64_t ms);

/// 1 = Monday … 7 = Sunday.
[[nodiscard]] int weekdayOf(std::int64_t day);

/// Milliseconds since the epoch of an ISO 8601 time ("2024-05-01T10:00:00.000Z", offsets such as
/// "+03:00" honoured, fraction optional, a bare date counts as its midnight UTC), or nullopt.
[[nodiscard]] std::optional<std::int64_t> parseIsoTimeMs(std::string_view text);

}  // namespace kiv::server::stats
