/*
 * Checks a requested period and reduces save and mood records to the figures of one report.
 * parseRange produces the inclusive day range that buildReport relies on for its array sizes.
 * buildReport first sorts saves into per-day buckets, then turns these into report.points, from
 * which the best days, top days, weekdays and heatmap are derived, so the points must be complete
 * before those steps. Moods go through a separate pass over the same days. Nothing is kept between
 * calls.
 */
#include "server/stats/report.h"

#include "server/stats/calendar.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <unordered_set>

namespace kiv::server::stats {

namespace {

double round2(double x) {
    return std::round(x * 100.0) / 100.0;
}

// A denominator of zero gives 0 instead of infinity or NaN, for instance words per active day in a
// period with no active days.
double ratio(double a, double b) {
    return b > 0 ? round2(a / b) : 0.0;
}

// `entries` is the number of mood entries, not the sum of the counts, so the shares can add up to
// more than 100: with 4 entries, 3 naming one activity and 2 another give 75 and 50.
std::vector<ActivityShare> topActivities(const std::map<std::string, int>& counts, int entries) {
    std::vector<ActivityShare> list;
    list.reserve(counts.size());
    for (const auto& [label, count] : counts)
        list.push_back({label, count, entries > 0 ? round2(100.0 * count / entries) : 0.0});
    // Most named first; equal counts in label order (the map already gives that order).
    std::stable_sort(list.begin(), list.end(), [](const ActivityShare& a, const ActivityShare& b) {
        return a.count > b.count;
    });
    // Cut only after sorting, so the activities dropped are the least named ones.
    if (list.size() > kTopActivities) list.resize(kTopActivities);
    return list;
}

}  // namespace

// `out` is written only when the result is None; on an error the caller's range stays as it was.
RangeError parseRange(const std::optional<std::string>& from, const std::optional<std::string>& to,
                      std::int64_t todayDay, DayRange& out) {
    std::optional<std::int64_t> fromDay, toDay;
    if (from) {
        fromDay = parseDay(*from);
        if (!fromDay) return RangeError::BadDate;
    }
    if (to) {
        toDay = parseDay(*to);
        if (!toDay) return RangeError::BadDate;
    }
    // With only a start, the period runs up to 30 days but stops at today: for today = 100, a
    // start of 50 ends at 79 and a start of 90 ends at 100. A start in the future, such as 120,
    // gives that single day, as the outer max keeps the end from falling before it.
    if (!toDay) toDay = fromDay ? std::max(*fromDay, std::min(todayDay, *fromDay + 29)) : todayDay;
    // The default start never goes before year 0, which "YYYY-MM-DD" cannot write.
    if (!fromDay) fromDay = std::max(*toDay - 29, *parseDay("0000-01-01"));
    if (*fromDay > *toDay) return RangeError::Reversed;
    // Both ends count, hence the + 1: days 0 to 365 make 366 and are still accepted.
    if (*toDay - *fromDay + 1 > kMaxRangeDays) return RangeError::TooLong;
    out = {*fromDay, *toDay};
    return RangeError::None;
}

// Needs range.from <= range.to, as parseRange ensures; a reversed range would turn `days` into a
// huge or zero size.
StatisticsReport buildReport(DayRange range, const std::vector<SaveRecord>& saves,
                             const std::vector<MoodRecord>& moods) {
    StatisticsReport report;
    report.from = formatDay(range.from);
    report.to = formatDay(range.to);
    const auto days = static_cast<std::size_t>(range.to - range.from + 1);
    const std::int64_t beginMs = range.from * kMsPerDay;
    // The end is exclusive, the midnight after the last day, so a save in the last millisecond of
    // range.to still counts.
    const std::int64_t endMs = (range.to + 1) * kMsPerDay;
    const bool oneDay = days == 1;

    // Words and distinct notes per day (and per hour for a single day).
    std::vector<int> dayWords(days, 0);
    std::vector<std::unordered_set<std::string>> dayNotes(days);
    std::vector<int> hourWords(24, 0);
    // The hourly note sets exist only for a one-day period, so they may be indexed only under
    // `oneDay`.
    std::vector<std::unordered_set<std::string>> hourNotes(oneDay ? 24 : 0);
    std::unordered_set<std::string> periodNotes;
    for (const SaveRecord& save : saves) {
        // This filter also keeps `d` and `h` below within their arrays.
        if (save.savedAtMs < beginMs || save.savedAtMs >= endMs) continue;
        const auto d = static_cast<std::size_t>(dayOfMs(save.savedAtMs) - range.from);
        const int gained = std::max(0, save.wordDelta);
        dayWords[d] += gained;
        // The note is recorded even when it gained no words, so a day on which text was only
        // deleted still counts as active.
        dayNotes[d].insert(save.noteId);
        periodNotes.insert(save.noteId);
        if (oneDay) {
            const auto h = static_cast<std::size_t>((save.savedAtMs - beginMs) / kMsPerHour);
            hourWords[h] += gained;
            hourNotes[h].insert(save.noteId);
        }
    }

    int maxWords = 0;
    int sumDailyNotes = 0;
    for (std::size_t d = 0; d < days; ++d) {
        DayPoint point{formatDay(range.from + static_cast<std::int64_t>(d)),
                       static_cast<int>(dayNotes[d].size()), dayWords[d]};
        maxWords = std::max(maxWords, point.wordCount);
        // Adds up distinct notes per day, so a note saved on three days counts 3 towards
        // notesPerDay but once in totals.noteCount.
        sumDailyNotes += point.noteCount;
        report.totals.wordCount += point.wordCount;
        if (point.noteCount > 0 || point.wordCount > 0) ++report.totals.activeDays;
        report.points.push_back(std::move(point));
    }
    report.totals.noteCount = static_cast<int>(periodNotes.size());
    report.totals.quietDays = static_cast<int>(days) - report.totals.activeDays;
    report.averages.notesPerDay = ratio(sumDailyNotes, static_cast<double>(days));
    report.averages.wordsPerDay = ratio(report.totals.wordCount, static_cast<double>(days));
    report.averages.wordsPerActiveDay = ratio(report.totals.wordCount, report.totals.activeDays);

    if (oneDay) {
        std::vector<HourPoint> hourly;
        hourly.reserve(24);
        for (int h = 0; h < 24; ++h)
            hourly.push_back({h, static_cast<int>(hourNotes[static_cast<std::size_t>(h)].size()),
                              hourWords[static_cast<std::size_t>(h)]});
        report.hourly = std::move(hourly);
    }

    // Peaks and top days: most words, then most notes, then the earlier day (and the other way
    // round for notes); none when nothing was written.
    const auto byWords = [](const DayPoint& a, const DayPoint& b) {
        return a.wordCount != b.wordCount ? a.wordCount > b.wordCount : a.noteCount > b.noteCount;
    };
    const auto byNotes = [](const DayPoint& a, const DayPoint& b) {
        return a.noteCount != b.noteCount ? a.noteCount > b.noteCount : a.wordCount > b.wordCount;
    };
    for (const DayPoint& p : report.points) {
        // The points are in day order and only a strictly better day replaces the current best,
        // which is how the earlier day wins a tie.
        if (p.wordCount > 0 && (!report.bestDayByWords || byWords(p, *report.bestDayByWords)))
            report.bestDayByWords = p;
        if (p.noteCount > 0 && (!report.bestDayByNotes || byNotes(p, *report.bestDayByNotes)))
            report.bestDayByNotes = p;
        if (p.noteCount > 0 || p.wordCount > 0) report.topDays.push_back(p);
    }
    // The stable sort keeps days with equal words and notes in date order.
    std::stable_sort(report.topDays.begin(), report.topDays.end(), byWords);
    if (report.topDays.size() > kTopDays) report.topDays.resize(kTopDays);

    report.weekdays.resize(7);
    for (int w = 0; w < 7; ++w) report.weekdays[static_cast<std::size_t>(w)].weekday = w + 1;
    for (std::size_t d = 0; d < days; ++d) {
        const DayPoint& p = report.points[d];
        const int weekday = weekdayOf(range.from + static_cast<std::int64_t>(d));
        WeekdayStat& stat = report.weekdays[static_cast<std::size_t>(weekday - 1)];
        // Quiet days are counted too, so averageWords is spread over every such weekday in the
        // period, not just the active ones.
        ++stat.dayCount;
        stat.wordCount += p.wordCount;
        const bool active = p.noteCount > 0 || p.wordCount > 0;
        if (active) ++stat.activeDays;
        int intensity = 0;
        if (active)
            intensity = maxWords > 0
                            ? std::max(1, static_cast<int>(std::ceil(4.0 * p.wordCount / maxWords)))
                            : 1;
        report.heatmap.push_back({p.day, p.noteCount, p.wordCount, intensity, weekday});
    }
    for (WeekdayStat& stat : report.weekdays)
        stat.averageWords = ratio(stat.wordCount, stat.dayCount);

    // Mood: every entry recorded in the period, on the UTC day of its recording.
    MoodSummary& mood = report.mood;
    std::vector<double> daySum(days, 0.0);
    std::vector<int> dayEntries(days, 0);
    std::array<std::int64_t, 5> lastOfLabel{};
    // The lowest possible time marks a label with no entries, so any real recording time is later.
    lastOfLabel.fill(std::numeric_limits<std::int64_t>::min());
    std::map<std::string, int> current, planned;
    double sum = 0;
    for (const MoodRecord& entry : moods) {
        if (entry.recordedAtMs < beginMs || entry.recordedAtMs >= endMs) continue;
        const auto d = static_cast<std::size_t>(dayOfMs(entry.recordedAtMs) - range.from);
        const int value = std::clamp(entry.value, 0, 100);
        int label = vocabulary::moodLabelIndex(entry.label);
        // A known label is kept even if it disagrees with the value; only an unknown one is
        // replaced by the label of the clamped value.
        if (label < 0) label = vocabulary::moodLabelIndex(vocabulary::moodLabelOf(value));
        ++mood.entries;
        sum += value;
        daySum[d] += value;
        ++dayEntries[d];
        ++mood.distribution[static_cast<std::size_t>(label)];
        lastOfLabel[static_cast<std::size_t>(label)] =
            std::max(lastOfLabel[static_cast<std::size_t>(label)], entry.recordedAtMs);
        // An activity named twice in one entry counts once.
        for (const std::string& a : std::unordered_set<std::string>(entry.currentActivities.begin(),
                                                                    entry.currentActivities.end()))
            ++current[a];
        for (const std::string& a : std::unordered_set<std::string>(entry.plannedActivities.begin(),
                                                                    entry.plannedActivities.end()))
            ++planned[a];
    }
    int coveredDays = 0;
    for (std::size_t d = 0; d < days; ++d) {
        std::optional<double> average;
        if (dayEntries[d] > 0) {
            // Days without entries keep an empty average, which sets them apart from a real
            // average of 0.
            average = round2(daySum[d] / dayEntries[d]);
            ++coveredDays;
        }
        mood.points.push_back({report.points[d].day, average, dayEntries[d]});
    }
    // Counts days, not entries: three covered days out of seven give 42.86 however many entries
    // they hold.
    mood.coverage = round2(100.0 * coveredDays / static_cast<double>(days));
    if (mood.entries > 0) {
        // Averages over entries, not over the daily averages: 20 and 40 on one day and 90 on
        // another give 50, not 60.
        mood.averageValue = round2(sum / mood.entries);
        // The most frequent label; on a tie, the one recorded most recently.
        std::size_t best = 0;
        // If both the count and the latest time are equal, the label that comes first in
        // kMoodLabels stays.
        for (std::size_t i = 1; i < kMoodLabels.size(); ++i) {
            if (mood.distribution[i] > mood.distribution[best] ||
                (mood.distribution[i] == mood.distribution[best] &&
                 lastOfLabel[i] > lastOfLabel[best]))
                best = i;
        }
        mood.dominantLabel = std::string(kMoodLabels[best]);
    }
    mood.topCurrent = topActivities(current, mood.entries);
    mood.topPlanned = topActivities(planned, mood.entries);
    return report;
}

}  // namespace kiv::server::stats
