#pragma once

// The statistics report of a period as the service sends it, read into plain records. Reading
// never fails: a member of the wrong type or out of range counts as its empty default, so the
// dashboard only ever sees clean values.

#include <QJsonValue>
#include <QList>
#include <QString>

#include <array>
#include <optional>

#include "model/vocabulary/mood.h"

namespace kiv::stats {

/// One calendar day ("YYYY-MM-DD", UTC) of a period.
struct DayPoint {
    QString day;
    int noteCount = 0;
    int wordCount = 0;
    /// A day with a note or a word.
    [[nodiscard]] bool active() const { return noteCount > 0 || wordCount > 0; }
    bool operator==(const DayPoint&) const = default;
};

/// One hour (0 to 23) of a one-day period.
struct HourPoint {
    int hour = 0;
    int noteCount = 0;
    int wordCount = 0;
    [[nodiscard]] bool active() const { return noteCount > 0 || wordCount > 0; }
    bool operator==(const HourPoint&) const = default;
};

struct Totals {
    int noteCount = 0;
    int wordCount = 0;
    int activeDays = 0;
    int quietDays = 0;
};

struct Averages {
    double notesPerDay = 0;
    double wordsPerDay = 0;
    double wordsPerActiveDay = 0;
};

/// One weekday (1 = Monday to 7 = Sunday) over the period.
struct WeekdayStat {
    int weekday = 1;
    int wordCount = 0;
    int activeDays = 0;
    int dayCount = 0;
    double averageWords = 0;
};

struct HeatmapEntry {
    QString day;
    int noteCount = 0;
    int wordCount = 0;
    int intensity = 0;
    std::optional<int> weekday;  // 1 = Monday to 7 = Sunday; none when the service left it out
};

struct MoodDayPoint {
    QString day;
    std::optional<double> averageValue;  // none on a day without entries
    int entryCount = 0;
};

struct ActivityShare {
    QString label;
    int count = 0;
    double share = 0;  // percent of the period's mood entries
};

/// The mood labels in scale order (the shared vocabulary's).
using vocabulary::kMoodLabels;

/// kMoodLabels[index] as Qt text.
[[nodiscard]] inline QLatin1String moodLabelAt(std::size_t index) {
    return QLatin1String(kMoodLabels[index].data(),
                         static_cast<qsizetype>(kMoodLabels[index].size()));
}

/// Index of `label` in kMoodLabels, or -1.
[[nodiscard]] int moodLabelIndex(const QString& label);

struct MoodSummary {
    int entries = 0;
    std::optional<double> averageValue;
    double coverage = 0;
    std::optional<QString> dominantLabel;  // one of kMoodLabels
    std::array<int, 5> distribution{};     // by kMoodLabels
    QList<MoodDayPoint> points;
    QList<ActivityShare> current;
    QList<ActivityShare> planned;
};

struct StatisticsReport {
    QString from;
    QString to;
    QList<DayPoint> points;
    QList<HourPoint> hourly;  // empty when the service sent none
    Totals totals;
    Averages averages;
    std::optional<DayPoint> bestDayByWords;
    std::optional<DayPoint> bestDayByNotes;
    QList<DayPoint> topDays;
    QList<WeekdayStat> weekdays;
    QList<HeatmapEntry> heatmap;
    MoodSummary mood;
};

/// Reads the service's answer. Counts are whole numbers (fractions truncated, negatives and
/// non-numbers 0); a day point without a text `day` is dropped; a dominant label outside the
/// scale counts as none. O(size of the answer).
[[nodiscard]] StatisticsReport parseReport(const QJsonValue& value);

}  // namespace kiv::stats
