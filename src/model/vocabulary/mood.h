#pragma once

// The mood scale shared by the server and the app: a value 0..100 and its five named bands.

#include <array>
#include <string_view>

namespace kiv::vocabulary {

/// A named band of the mood scale: values low..high, both included.
struct MoodBand {
    std::string_view label;
    int low;
    int high;
};

/// The bands in scale order; together they cover 0..100.
inline constexpr std::array<MoodBand, 5> kMoodBands{{
    {"awful", 0, 15},
    {"bad", 16, 40},
    {"ok", 41, 60},
    {"good", 61, 85},
    {"great", 86, 100},
}};

/// The labels in scale order: "awful", "bad", "ok", "good", "great".
inline constexpr std::array<std::string_view, 5> kMoodLabels{
    kMoodBands[0].label, kMoodBands[1].label, kMoodBands[2].label, kMoodBands[3].label,
    kMoodBands[4].label};

/// The index in kMoodBands of the band holding `value`: the first whose `high` is not below it
/// (below 0 counts as the first band, above 100 as the last; an average such as 15.5 falls in the
/// band above 15).
[[nodiscard]] constexpr std::size_t moodBandIndexOf(double value) {
    for (std::size_t i = 0; i < kMoodBands.size(); ++i)
        if (value <= kMoodBands[i].high) return i;
    return kMoodBands.size() - 1;
}

/// The label of the band holding `value` (below 0 counts as "awful", above 100 as "great").
[[nodiscard]] constexpr std::string_view moodLabelOf(int value) {
    return kMoodBands[moodBandIndexOf(value)].label;
}

/// The index of `label` in kMoodLabels, or -1.
[[nodiscard]] constexpr int moodLabelIndex(std::string_view label) {
    for (std::size_t i = 0; i < kMoodLabels.size(); ++i)
        if (kMoodLabels[i] == label) return static_cast<int>(i);
    return -1;
}

}  // namespace kiv::vocabulary
