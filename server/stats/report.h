#pragma once

// The statistics report of a period, built from plain records: one record per note save and one
// per mood entry. Counting rules (also in server/README.md):
//   - words of a day or hour: the words the user's notes gained in the saves of that day or hour,
//     each save counting max(0, words after − words before), so rewriting a note never counts
//     twice;
//   - notes of a day or hour: the distinct notes saved in it; a period's note total: the distinct
//     notes saved in the period;
//   - a day is active when it has a note or a word;
//   - intensity: 0 for a quiet day, else ceil(4 × words / the period's most words), at least 1;
//   - a mood entry counts on the UTC day of its `recordedAt`; every entry of a day counts.

#include "model/vocabulary/mood.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kiv::server::stats {

struct SaveRecord {
    std::string noteId;
    std::int64_t savedAtMs = 0;
    int wordDelta = 0;  ///< words after − words before; negative deltas add nothing
};

struct MoodRecord {
    std::string noteId;
    std::int64_t recordedAtMs = 0;
    int value = 0;      ///< 0..100
    std::string label;  ///< "awful", "bad", "ok", "good" or "great"
    std::vector<std::string> currentActivities;
    std::vector<std::string> plannedActivities;
};

struct DayPoint {
    std::string day;
    int noteCount = 0;
    int wordCount = 0;
    bool operator==(const DayPoint&) const = default;
};

struct HourPoint {
    int hour = 0;
    int noteCount = 0;
    int wordCount = 0;
    bool operator==(const HourPoint&) const = default;
};

struct Totals {
    int noteCount = 0;
    int wordCount = 0;
    int activeDays = 0;
    int quietDays = 0;
    bool operator==(const Totals&) const = default;
};

/// Fractions rounded to two decimals.
struct Averages {
    double notesPerDay = 0;
    double wordsPerDay = 0;
    double wordsPerActiveDay = 0;
    bool operator==(const Averages&) const = default;
};

struct WeekdayStat {
    int weekday = 1;  ///< 1 = Monday … 7 = Sunday
    int wordCount = 0;
    int activeDays = 0;
    int dayCount = 0;
    double averageWords = 0;  ///< wordCount / dayCount, two decimals; 0 without days
    bool operator==(const WeekdayStat&) const = default;
};

struct HeatmapCell {
    std::string day;
    int noteCount = 0;
    int wordCount = 0;
    int intensity = 0;
    int weekday = 1;
    bool operator==(const HeatmapCell&) const = default;
};

struct MoodDayPoint {
    std::string day;
    std::optional<double> averageValue;
    int entryCount = 0;
    bool operator==(const MoodDayPoint&) const = default;
};

struct ActivityShare {
    std::string label;
    int count = 0;
    double share = 0;  ///< percent of the period's mood entries naming it, two decimals
    bool operator==(const ActivityShare&) const = default;
};

using vocabulary::kMoodLabels;

struct MoodSummary {
    int entries = 0;
    std::optional<double> averageValue;  ///< two decimals
    double coverage = 0;  ///< percent of the period's days with an entry, two decimals
    std::optional<std::string> dominantLabel;
    std::array<int, 5> distribution{};  ///< by kMoodLabels
    std::vector<MoodDayPoint> points;
    std::vector<ActivityShare> topCurrent;
    std::vector<ActivityShare> topPlanned;
    bool operator==(const MoodSummary&) const = default;
};

struct StatisticsReport {
    std::string from;
    std::string to;
    std::vector<DayPoint> points;
    std::optional<std::vector<HourPoint>> hourly;  ///< only for a one-day period
    Totals totals;
    Averages averages;
    std::optional<DayPoint> bestDayByWords;
    std::optional<DayPoint> bestDayByNotes;
    std::vector<DayPoint> topDays;
    std::vector<WeekdayStat> weekdays;
    std::vector<HeatmapCell> heatmap;
    MoodSummary mood;
};

/// Longest period a report covers, in days.
inline constexpr std::int64_t kMaxRangeDays = 366;
/// How many days `topDays` lists, and how many activities of each kind the mood block lists.
inline constexpr std::size_t kTopDays = 5;
inline constexpr std::size_t kTopActivities = 5;

enum class RangeError { None, BadDate, Reversed, TooLong };

struct DayRange {
    std::int64_t from = 0;  ///< day numbers, both included
    std::int64_t to = 0;
};

/// Checks "from" and "to" texts: both strict "YYYY-MM-DD", from ≤ to, at most kMaxRangeDays
/// days. An absent bound defaults to the 30 days ending today (`todayDay`) or its other bound.
[[nodiscard]] RangeError parseRange(const std::optional<std::string>& from,
                                    const std::optional<std::string>& to, std::int64_t todayDay,
                                    DayRange& out);

/// Builds the report for the days of `range`. Records outside it are ignored; they need not be
/// sorted. O(records + days).
[[nodiscard]] StatisticsReport buildReport(DayRange range, const std::vector<SaveRecord>& saves,
                                           const std::vector<MoodRecord>& moods);

/// The mood label of a value (the shared scale: 0–15 awful, 16–40 bad, 41–60 ok, 61–85 good,
/// 86–100 great).
[[nodiscard]] inline const char* moodLabelOf(int value) {
    return vocabulary::moodLabelOf(value).data();
}

}  // namespace kiv::server::stats
