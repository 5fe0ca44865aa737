#pragma once

// Everything the statistics view derives from a report: insight cards and their tones, the period
// pulse, the selected day and its texts, hour figures, chart averages, the calendar layout, the
// mood spectrum, bar lengths, colours and the failure text. Pure functions of their inputs.

#include "stats/data/report.h"

#include <QColor>
#include <QList>
#include <QString>

#include <exception>
#include <optional>

namespace kiv::stats {

/// Accent names of the dashboard: "blue", "teal", "rose", "amber", "neutral".
using Tone = QString;

struct InsightCard {
    QString title;
    QString value;
    QString detail;
    Tone tone;
    bool operator==(const InsightCard&) const = default;
};

/// The four cards "Активность", "Активный день", "Пик", "Настроение", in this order.
[[nodiscard]] QList<InsightCard> insightCards(const StatisticsReport& report);

/// The peak day: `bestDayByWords`, else `bestDayByNotes`.
[[nodiscard]] std::optional<DayPoint> peakDay(const StatisticsReport& report);

/// Tone of a mood: by the average, else by the dominant label's representative value (awful 8,
/// bad 30, ok 50, good 72, great 92); ≤ 40 "rose", ≤ 60 "amber", ≤ 85 "teal", above "blue";
/// "neutral" with neither.
[[nodiscard]] Tone moodTone(std::optional<double> averageValue,
                            const std::optional<QString>& dominantLabel);

/// "мало данных", "темп ровный", "темп появился", "темп растёт" or "темп ниже": the words of
/// the second half of the points (it takes the odd day) against the first, ±8 % counting as even.
[[nodiscard]] QString periodPulse(const QList<DayPoint>& points);

/// Index of the selected point: the point of `selectedDay` when there is one, else the last
/// active point, else the last point; -1 without points.
[[nodiscard]] int selectedPointIndex(const QList<DayPoint>& points, const QString& selectedDay);

/// The sentence under the selected day's label.
[[nodiscard]] QString dayDescription(const DayPoint& point, const StatisticsReport& report);

/// wordCount / noteCount, or 0 without notes.
[[nodiscard]] double wordsPerNote(const DayPoint& point);
/// Percent difference of the day's words from `wordsPerActiveDay`; none when that is not above 0.
[[nodiscard]] std::optional<double> differenceFromAverage(const DayPoint& point,
                                                          double wordsPerActiveDay);
/// "+12% к среднему активному дню." or "Средний активный день появится после первых слов.".
[[nodiscard]] QString differenceText(std::optional<double> difference);
/// The heatmap intensity of `day` (0 when the day is not in the heatmap).
[[nodiscard]] int intensityOf(const QList<HeatmapEntry>& heatmap, const QString& day);
/// "x3" for an intensity above 0, else "тихо".
[[nodiscard]] QString intensityBadge(int intensity);

struct HourFigures {
    int activeHours = 0;
    std::optional<HourPoint> peak;  // most words, then most notes, then the earliest hour
};
[[nodiscard]] HourFigures hourFigures(const QList<HourPoint>& hourly);

/// Mean words (or notes) per point rounded to two decimals; 0 without points.
[[nodiscard]] double chartAverage(const QList<DayPoint>& points, bool words);

/// The calendar: leading empty cells for the first entry's weekday (a missing weekday counts as
/// Monday), then the entries, cut into weeks of 7 and the last week filled. Cells hold an index
/// into `heatmap` or -1 for an empty cell. Empty without entries.
[[nodiscard]] QList<QList<int>> calendarWeeks(const QList<HeatmapEntry>& heatmap);

struct SpectrumRow {
    QString label;
    QString title;
    int count = 0;
    QColor color;
    double share = 0;  // percent of the entries
};
/// One row per mood label in scale order.
[[nodiscard]] QList<SpectrumRow> moodSpectrum(const MoodSummary& mood);

/// Length of a bar in percent of its track: value / max(largest, 1) × 100, at least `minimum`.
[[nodiscard]] double barLength(double value, double largest, double minimum);

/// Colour of a mood value: none gives the neutral surface colour; ≤ 15 #B65A6B, ≤ 40 #C98245,
/// ≤ 60 #325B6F, ≤ 85 #2F8F83, above #6F58B9.
[[nodiscard]] QColor moodColor(std::optional<double> value);
/// Accent colour of a tone: "blue" the theme's accent, "teal" #2f8f83, "rose" #b65a6b, "amber"
/// #d6a94f, anything else ("neutral") the theme's third surface colour.
[[nodiscard]] QColor toneColor(const Tone& tone);
/// Colour of a mood label (its scale colour); the neutral surface colour for an unknown one.
[[nodiscard]] QColor moodLabelColor(const QString& label);

/// What the view says about a failed load: "Нужно войти заново." for a 401 of the statistics
/// client, else the error's message, or "Не удалось загрузить статистику." when that is empty.
[[nodiscard]] QString failureText(const std::exception_ptr& error);
/// The same for a failure already turned into a status and a message.
[[nodiscard]] QString failureText(int statusCode, const QString& message);

/// One day shown in hours: `from` equals `to` and hourly data came.
[[nodiscard]] bool isOneDayLayout(const StatisticsReport& report);
/// The day label of `from` when it equals `to`, else both joined by " - ".
[[nodiscard]] QString rangeText(const QString& from, const QString& to);

}  // namespace kiv::stats
