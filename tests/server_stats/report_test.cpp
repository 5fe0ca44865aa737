/*
 * Checks the report arithmetic, the parsing of a requested range and the calendar helpers against
 * values worked out by hand. Each report case has its own builder function, which fills in the
 * saves and moods together with the complete report they must produce; one parameterised test then
 * runs buildReport and compares the result field by field. Small helpers expand sparse maps into
 * one row per day through formatDay, parseDay and weekdayOf, so a fault in those calendar
 * functions, which have their own test at the end, can show up in the report cases as well. Day
 * boundaries are UTC throughout.
 */
#include "server/stats/report.h"
#include "server/stats/calendar.h"

#include <gtest/gtest.h>

#include <map>

namespace kiv::server::stats {

// Readable failure output for the records.
void PrintTo(const DayPoint& p, std::ostream* os) {
    *os << "{" << p.day << ", notes " << p.noteCount << ", words " << p.wordCount << "}";
}
void PrintTo(const HourPoint& p, std::ostream* os) {
    *os << "{" << p.hour << "h, notes " << p.noteCount << ", words " << p.wordCount << "}";
}
void PrintTo(const WeekdayStat& s, std::ostream* os) {
    *os << "{wd " << s.weekday << ", words " << s.wordCount << ", active " << s.activeDays
        << ", days " << s.dayCount << ", avg " << s.averageWords << "}";
}
void PrintTo(const HeatmapCell& c, std::ostream* os) {
    *os << "{" << c.day << ", " << c.noteCount << ", " << c.wordCount << ", x" << c.intensity
        << ", wd " << c.weekday << "}";
}
// A day without mood entries has no average, so it prints as "null" and can't be mistaken for an
// average of 0.
void PrintTo(const MoodDayPoint& p, std::ostream* os) {
    *os << "{" << p.day << ", " << (p.averageValue ? std::to_string(*p.averageValue) : "null")
        << ", " << p.entryCount << "}";
}
void PrintTo(const ActivityShare& a, std::ostream* os) {
    *os << "{" << a.label << ", " << a.count << ", " << a.share << "%}";
}

namespace {

// A text that doesn't parse is reported with the text itself and the case goes on with time 0, so
// look for this message first when a whole case seems off.
std::int64_t at(const char* iso) {
    const auto ms = parseIsoTimeMs(iso);
    EXPECT_TRUE(ms.has_value()) << iso;
    return ms.value_or(0);
}

// Both ends belong to the range. The literals must be real days, because value() throws on an
// empty result.
DayRange range(const char* from, const char* to) {
    return {parseDay(from).value(), parseDay(to).value()};
}

// Every day of the range with zero counts except the listed ones.
std::vector<DayPoint> days(DayRange r, const std::map<std::string, std::pair<int, int>>& active) {
    // The loop includes r.to, so 2024-02-26 to 2024-03-03 yields seven points. A key in the map
    // must be spelled as formatDay writes it and lie inside the range; otherwise it is ignored
    // without a message.
    std::vector<DayPoint> points;
    for (std::int64_t d = r.from; d <= r.to; ++d) {
        const std::string day = formatDay(d);
        const auto it = active.find(day);
        points.push_back({day, it == active.end() ? 0 : it->second.first,
                          it == active.end() ? 0 : it->second.second});
    }
    return points;
}

// The intensities are handed in by the case and default to 0 for a day not listed, so they are an
// independent check on the report. The weekday is computed with weekdayOf instead.
std::vector<HeatmapCell> heat(DayRange r, const std::map<std::string, std::pair<int, int>>& active,
                              const std::map<std::string, int>& intensity) {
    std::vector<HeatmapCell> cells;
    for (const DayPoint& p : days(r, active)) {
        const auto it = intensity.find(p.day);
        cells.push_back({p.day, p.noteCount, p.wordCount, it == intensity.end() ? 0 : it->second,
                         weekdayOf(parseDay(p.day).value())});
    }
    return cells;
}

// The pair holds the day's average and its number of entries. Days not listed get a null average
// with a count of 0, which is how the report marks a day without moods.
std::vector<MoodDayPoint> moodDays(DayRange r,
                                   const std::map<std::string, std::pair<double, int>>& entries) {
    std::vector<MoodDayPoint> points;
    for (std::int64_t d = r.from; d <= r.to; ++d) {
        const std::string day = formatDay(d);
        const auto it = entries.find(day);
        if (it == entries.end())
            points.push_back({day, std::nullopt, 0});
        else
            points.push_back({day, it->second.first, it->second.second});
    }
    return points;
}

// One input and the whole report expected from it. The name becomes part of the test's name, so it
// may hold only letters, digits and underscores.
struct ReportCase {
    const char* name;
    DayRange range;
    std::vector<SaveRecord> saves;
    std::vector<MoodRecord> moods;
    StatisticsReport expected;
};

class BuildReportTest : public testing::TestWithParam<ReportCase> {};

// The averages and the coverage are compared to within a few units in the last place, and the
// optional mood average exactly, so the expected numbers must be the rounded ones: 8 / 7 is
// expected as 1.14, and an unrounded 1.142857 fails.
TEST_P(BuildReportTest, EveryFieldMatchesTheHandComputedReport) {
    const ReportCase& c = GetParam();
    const StatisticsReport got = buildReport(c.range, c.saves, c.moods);
    const StatisticsReport& want = c.expected;
    EXPECT_EQ(got.from, want.from);
    EXPECT_EQ(got.to, want.to);
    EXPECT_EQ(got.points, want.points);
    EXPECT_EQ(got.hourly, want.hourly);
    EXPECT_EQ(got.totals, want.totals);
    EXPECT_DOUBLE_EQ(got.averages.notesPerDay, want.averages.notesPerDay);
    EXPECT_DOUBLE_EQ(got.averages.wordsPerDay, want.averages.wordsPerDay);
    EXPECT_DOUBLE_EQ(got.averages.wordsPerActiveDay, want.averages.wordsPerActiveDay);
    EXPECT_EQ(got.bestDayByWords, want.bestDayByWords);
    EXPECT_EQ(got.bestDayByNotes, want.bestDayByNotes);
    EXPECT_EQ(got.topDays, want.topDays);
    EXPECT_EQ(got.weekdays, want.weekdays);
    EXPECT_EQ(got.heatmap, want.heatmap);
    EXPECT_EQ(got.mood.entries, want.mood.entries);
    EXPECT_EQ(got.mood.averageValue, want.mood.averageValue);
    EXPECT_DOUBLE_EQ(got.mood.coverage, want.mood.coverage);
    EXPECT_EQ(got.mood.dominantLabel, want.mood.dominantLabel);
    EXPECT_EQ(got.mood.distribution, want.mood.distribution);
    EXPECT_EQ(got.mood.points, want.mood.points);
    EXPECT_EQ(got.mood.topCurrent, want.mood.topCurrent);
    EXPECT_EQ(got.mood.topPlanned, want.mood.topPlanned);
}

// Returns its argument unchanged. The parameter type is what lets the call sites write bare nested
// braces and still get a vector of WeekdayStat.
std::vector<WeekdayStat> weekdays(std::vector<WeekdayStat> list) {
    return list;
}

// A week in which nothing counts. The hourly list and the best days stay unset in the expected
// report, while the points, weekdays and heatmap still carry a row for each day.
ReportCase emptyWeek() {
    const DayRange r = range("2024-02-26", "2024-03-03");
    ReportCase c{"empty_range", r, {}, {}, {}};
    StatisticsReport& e = c.expected;
    e.from = "2024-02-26";
    e.to = "2024-03-03";
    e.points = days(r, {});
    // The order is distinct notes, words, active days, quiet days. Active and quiet days add up to
    // the length of the range, here 0 + 7.
    e.totals = {0, 0, 0, 7};
    e.weekdays = weekdays({{1, 0, 0, 1, 0},
                           {2, 0, 0, 1, 0},
                           {3, 0, 0, 1, 0},
                           {4, 0, 0, 1, 0},
                           {5, 0, 0, 1, 0},
                           {6, 0, 0, 1, 0},
                           {7, 0, 0, 1, 0}});
    e.heatmap = heat(r, {}, {});
    e.mood.points = moodDays(r, {});
    // A save just outside either end changes nothing.
    c.saves = {{"note-x", at("2024-02-25T23:59:59.999Z"), 500},
               {"note-x", at("2024-03-04T00:00:00.000Z"), 500}};
    // Midnight after the last day already belongs to the next day, so this mood leaves the
    // entries, the distribution and the activities empty.
    c.moods = {{"note-x", at("2024-03-04T00:00:00Z"), 50, "ok", {"Работа"}, {}}};
    return c;
}

// A range of a single day, the one length for which these cases expect an hourly list. The two
// saves of note-c fall one millisecond before the day and exactly at its end, so neither may show
// up in any number.
ReportCase oneDay() {
    const DayRange r = range("2024-03-04", "2024-03-04");  // a Monday
    ReportCase c{"one_day_hourly", r, {}, {}, {}};
    c.saves = {
        {"note-a", at("2024-03-04T09:15:00Z"), 120},
        {"note-a", at("2024-03-04T09:40:00Z"), 30},
        {"note-a", at("2024-03-04T10:05:00Z"), -50},  // a rewrite that shrank the note adds nothing
        {"note-b", at("2024-03-04T13:30:00+03:00"), 200},  // 10:30 UTC
        {"note-b", at("2024-03-04T23:59:59.999Z"), 10},
        {"note-c", at("2024-03-03T23:59:59.999Z"), 999},
        {"note-c", at("2024-03-05T00:00:00Z"), 999},
    };
    c.moods = {
        {"note-a", at("2024-03-04T08:00:00Z"), 72, "good", {"Работа", "Спорт"}, {"Книга"}},
        {"note-b", at("2024-03-04T20:00:00Z"), 30, "bad", {"Работа"}, {}},
        {"note-c", at("2024-03-05T08:00:00Z"), 99, "great", {"Спорт"}, {}},
    };
    StatisticsReport& e = c.expected;
    e.from = e.to = "2024-03-04";
    // Two distinct notes, a and b, and 120 + 30 + 0 + 200 + 10 = 360 words. The save of -50 counts
    // as 0 and isn't subtracted.
    e.points = {{"2024-03-04", 2, 360}};
    std::vector<HourPoint> hourly;
    for (int h = 0; h < 24; ++h) hourly.push_back({h, 0, 0});
    // Note-a was saved twice in this hour but counts as one note, with 120 + 30 = 150 words.
    hourly[9] = {9, 1, 150};
    // Two notes, because the save that shrank note-a still counts as activity in the hour; the 200
    // words all come from note-b, whose 13:30 at +03:00 is 10:30 UTC.
    hourly[10] = {10, 2, 200};
    hourly[23] = {23, 1, 10};
    e.hourly = hourly;
    e.totals = {2, 360, 1, 0};
    e.averages = {2, 360, 360};
    e.bestDayByWords = e.bestDayByNotes = DayPoint{"2024-03-04", 2, 360};
    e.topDays = {{"2024-03-04", 2, 360}};
    // Weekdays that don't occur in the range have a day count of 0, and their average is 0 instead
    // of a division by zero.
    e.weekdays = weekdays({{1, 360, 1, 1, 360},
                           {2, 0, 0, 0, 0},
                           {3, 0, 0, 0, 0},
                           {4, 0, 0, 0, 0},
                           {5, 0, 0, 0, 0},
                           {6, 0, 0, 0, 0},
                           {7, 0, 0, 0, 0}});
    e.heatmap = {{"2024-03-04", 2, 360, 4, 1}};
    e.mood.entries = 2;
    e.mood.averageValue = 51;
    // Coverage is the percentage of days with at least one mood, here one day out of one.
    e.mood.coverage = 100;
    e.mood.dominantLabel = "bad";  // one each of bad and good: the later entry's label wins
    // The counts run from the worst label to the best: awful, bad, ok, good, great.
    e.mood.distribution = {0, 1, 0, 1, 0};
    e.mood.points = {{"2024-03-04", 51.0, 2}};
    // The share is taken over the number of mood entries, not over all mentions: "Работа" is in 2
    // of 2 entries, so 100, and "Спорт" in 1 of 2, so 50.
    e.mood.topCurrent = {{"Работа", 2, 100}, {"Спорт", 1, 50}};
    e.mood.topPlanned = {{"Книга", 1, 50}};
    return c;
}

ReportCase sevenDays() {
    const DayRange r = range("2024-02-26", "2024-03-03");  // Monday to Sunday, over a leap day
    ReportCase c{"seven_days", r, {}, {}, {}};
    c.saves = {
        {"note-a", at("2024-02-26T10:00:00Z"), 100}, {"note-a", at("2024-02-28T09:00:00Z"), 40},
        {"note-b", at("2024-02-28T11:00:00Z"), 200}, {"note-c", at("2024-02-28T12:00:00Z"), -30},
        {"note-b", at("2024-02-29T12:00:00Z"), 60},  {"note-d", at("2024-03-01T23:30:00Z"), 20},
        {"note-c", at("2024-03-02T08:00:00Z"), -10},  // only a deletion: active, no words
        {"note-a", at("2024-03-03T18:00:00Z"), 200},
    };
    // The first entry is written at 21:00 with an offset of +03:00, which is 18:00 UTC on the same
    // day. The last two lie just past either end of the week, so "awful" must stay at 0 in the
    // distribution.
    c.moods = {
        {"note-a", at("2024-02-26T21:00:00.000+03:00"), 90, "great", {"Спорт"}, {"Проект"}},
        {"note-b", at("2024-02-28T10:00:00Z"), 55, "ok", {"Работа"}, {"Проект", "Звонки"}},
        {"note-c", at("2024-02-28T12:00:00Z"), 60, "ok", {"Работа", "Работа"}, {}},
        {"note-d", at("2024-03-04T00:00:00Z"), 10, "awful", {}, {}},
        {"note-e", at("2024-02-25T23:59:59Z"), 10, "awful", {}, {}},
    };
    // Note count and words per day. On 2024-02-28 three notes were saved, and 40 + 200 + 0 gives
    // 240 words. 2024-03-02 is listed although it gained no words, because a deletion makes a day
    // active.
    const std::map<std::string, std::pair<int, int>> active = {
        {"2024-02-26", {1, 100}}, {"2024-02-28", {3, 240}}, {"2024-02-29", {1, 60}},
        {"2024-03-01", {1, 20}},  {"2024-03-02", {1, 0}},   {"2024-03-03", {1, 200}}};
    StatisticsReport& e = c.expected;
    e.from = "2024-02-26";
    e.to = "2024-03-03";
    e.points = days(r, active);
    e.totals = {4, 620, 6, 1};
    // Notes per day adds up the daily note counts, 1 + 3 + 1 + 1 + 1 + 1 = 8, and 8 / 7 gives
    // 1.14; the 4 distinct notes of the totals would give 0.57. Words are 620 / 7 = 88.57 over all
    // days and 620 / 6 = 103.33 over active ones.
    e.averages = {1.14, 88.57, 103.33};
    e.bestDayByWords = e.bestDayByNotes = DayPoint{"2024-02-28", 3, 240};
    // Ordered by words, highest first. The sixth active day, 2024-03-02 with 0 words, is not in
    // the list.
    e.topDays = {{"2024-02-28", 3, 240},
                 {"2024-03-03", 1, 200},
                 {"2024-02-26", 1, 100},
                 {"2024-02-29", 1, 60},
                 {"2024-03-01", 1, 20}};
    e.weekdays = weekdays({{1, 100, 1, 1, 100},
                           {2, 0, 0, 1, 0},
                           {3, 240, 1, 1, 240},
                           {4, 60, 1, 1, 60},
                           {5, 20, 1, 1, 20},
                           {6, 0, 1, 1, 0},
                           {7, 200, 1, 1, 200}});
    // The levels fit quarters of the best day's 240 words, rounded up: 100 is 1.67 quarters, so 2;
    // 60 is exactly one, so 1; 200 is 3.33, so 4. An active day without words still gets 1, which
    // sets it apart from a quiet day at 0.
    e.heatmap = heat(r, active,
                     {{"2024-02-26", 2},
                      {"2024-02-28", 4},
                      {"2024-02-29", 1},
                      {"2024-03-01", 1},
                      {"2024-03-02", 1},
                      {"2024-03-03", 4}});
    e.mood.entries = 3;
    // (90 + 55 + 60) / 3 = 68.33, taken over entries and not over the daily averages.
    e.mood.averageValue = 68.33;
    // Two of the seven days have a mood, 2 / 7 = 28.57; the second entry on 2024-02-28 adds
    // nothing.
    e.mood.coverage = 28.57;
    e.mood.dominantLabel = "ok";
    e.mood.distribution = {0, 0, 2, 0, 1};
    e.mood.points = moodDays(r, {{"2024-02-26", {90, 1}}, {"2024-02-28", {57.5, 2}}});
    // One entry names "Работа" twice but counts once, so the result is 2 of 3 entries, 66.67, and
    // not 3 of 3.
    e.mood.topCurrent = {{"Работа", 2, 66.67}, {"Спорт", 1, 33.33}};
    e.mood.topPlanned = {{"Проект", 2, 66.67}, {"Звонки", 1, 33.33}};
    return c;
}

ReportCase ninetyDays() {
    const DayRange r = range("2024-01-01", "2024-03-30");  // 90 days from a Monday to a Saturday
    ReportCase c{"ninety_days", r, {}, {}, {}};
    c.saves = {
        {"note-x", at("2024-01-01T00:00:00Z"), 50},   {"note-y", at("2024-02-15T12:00:00Z"), 300},
        {"note-x", at("2024-03-30T07:00:00Z"), 150},  {"note-z", at("2024-03-30T22:00:00Z"), 150},
        {"note-z", at("2023-12-31T23:00:00Z"), 1000}, {"note-z", at("2024-03-31T00:00:00Z"), 1000},
    };
    c.moods = {
        {"note-x", at("2024-01-01T09:00:00Z"), 20, "bad", {"Работа"}, {}},
        {"note-y", at("2024-02-15T09:00:00Z"), 20, "bad", {"Работа"}, {}},
        {"note-x", at("2024-03-30T09:00:00Z"), 80, "good", {}, {"Отдых"}},
        {"note-z", at("2024-03-30T10:00:00Z"), 95, "unknown", {}, {}},  // an unknown label: from
                                                                        // the value
    };
    const std::map<std::string, std::pair<int, int>> active = {
        {"2024-01-01", {1, 50}}, {"2024-02-15", {1, 300}}, {"2024-03-30", {2, 300}}};
    StatisticsReport& e = c.expected;
    e.from = "2024-01-01";
    e.to = "2024-03-30";
    e.points = days(r, active);
    // Notes x, y and z, 50 + 300 + 150 + 150 = 650 words, and 90 - 3 = 87 quiet days. The two
    // saves of 1000 words lie outside the range.
    e.totals = {3, 650, 3, 87};
    // The daily note counts add up to 4, and 4 / 90 rounds to 0.04; 650 / 90 = 7.22 and 650 / 3 =
    // 216.67.
    e.averages = {0.04, 7.22, 216.67};
    e.bestDayByWords = DayPoint{"2024-03-30", 2, 300};  // ties on words with 02-15; more notes wins
    e.bestDayByNotes = DayPoint{"2024-03-30", 2, 300};
    e.topDays = {{"2024-03-30", 2, 300}, {"2024-02-15", 1, 300}, {"2024-01-01", 1, 50}};
    // Ninety days are twelve full weeks and six days, so Monday to Saturday occur 13 times and
    // Sunday 12. The average divides by all those days, not only the active ones: 300 / 13 =
    // 23.08.
    e.weekdays = weekdays({{1, 50, 1, 13, 3.85},
                           {2, 0, 0, 13, 0},
                           {3, 0, 0, 13, 0},
                           {4, 300, 1, 13, 23.08},
                           {5, 0, 0, 13, 0},
                           {6, 300, 1, 13, 23.08},
                           {7, 0, 0, 12, 0}});
    e.heatmap = heat(r, active, {{"2024-01-01", 1}, {"2024-02-15", 4}, {"2024-03-30", 4}});
    e.mood.entries = 4;
    e.mood.averageValue = 53.75;
    e.mood.coverage = 3.33;
    e.mood.dominantLabel = "bad";
    // The entry with value 95 and a label that isn't one of the five is counted under "great".
    e.mood.distribution = {0, 2, 0, 1, 1};
    e.mood.points =
        moodDays(r, {{"2024-01-01", {20, 1}}, {"2024-02-15", {20, 1}}, {"2024-03-30", {87.5, 2}}});
    e.mood.topCurrent = {{"Работа", 2, 50}};
    e.mood.topPlanned = {{"Отдых", 1, 25}};
    return c;
}

INSTANTIATE_TEST_SUITE_P(Periods, BuildReportTest,
                         testing::Values(emptyWeek(), oneDay(), sevenDays(), ninetyDays()),
                         [](const auto& info) { return std::string(info.param.name); });

// Ten days with one note and one activity each, more rows than the caps let through or at least as
// many. The checks use the constants, so the range has to grow if a cap is ever raised above ten.
TEST(BuildReport, TopDaysAndActivitiesAreCapped) {
    const DayRange r = range("2024-05-01", "2024-05-10");
    std::vector<SaveRecord> saves;
    std::vector<MoodRecord> moods;
    for (int d = 0; d < 10; ++d) {
        // A day number times kMsPerDay is midnight UTC of that day, the first instant that belongs
        // to it. Words rise from 10 to 100, so the last day must lead the list.
        saves.push_back({"note-" + std::to_string(d), (r.from + d) * kMsPerDay, 10 * (d + 1)});
        moods.push_back({"note-" + std::to_string(d),
                         (r.from + d) * kMsPerDay,
                         50,
                         "ok",
                         {"a" + std::to_string(d)},
                         {}});
    }
    const StatisticsReport report = buildReport(r, saves, moods);
    ASSERT_EQ(report.topDays.size(), kTopDays);
    EXPECT_EQ(report.topDays.front().day, "2024-05-10");
    EXPECT_EQ(report.mood.topCurrent.size(), kTopActivities);
    EXPECT_EQ(report.mood.topCurrent.front().label, "a0");  // equal counts: label order
    EXPECT_FALSE(report.hourly.has_value());
}

// The two expected days are read only when the error is None; the refused cases leave them empty.
struct RangeCase {
    const char* name;
    std::optional<std::string> from;
    std::optional<std::string> to;
    RangeError error;
    const char* wantFrom;
    const char* wantTo;
};

class ParseRangeTest : public testing::TestWithParam<RangeCase> {};

TEST_P(ParseRangeTest, AcceptsRealDatesInOrderUpTo366Days) {
    const RangeCase& c = GetParam();
    // Day -1 is 1969-12-31, which no case expects, so an accepted range that was never written to
    // out fails the comparison below.
    DayRange out{-1, -1};
    // A fixed today keeps the cases with an open end independent of the real date.
    const std::int64_t today = parseDay("2024-03-03").value();
    EXPECT_EQ(parseRange(c.from, c.to, today, out), c.error);
    if (c.error == RangeError::None) {
        EXPECT_EQ(formatDay(out.from), c.wantFrom);
        EXPECT_EQ(formatDay(out.to), c.wantTo);
    }
}

// A missing bound is filled so that the range has at most 30 days: with no bounds, 2024-02-03 to
// 2024-03-03 is 27 + 3 days. With only a start, the end is today or the 30th day, whichever comes
// first. With only an end in the first days of year 0000, the start stops at 0000-01-01. A leap
// year of 366 days is the longest range accepted, and an empty text is a bad date, not a missing
// bound.
INSTANTIATE_TEST_SUITE_P(
    Cases, ParseRangeTest,
    testing::Values(
        RangeCase{"one_day", "2024-03-03", "2024-03-03", RangeError::None, "2024-03-03",
                  "2024-03-03"},
        RangeCase{"full_leap_year", "2024-01-01", "2024-12-31", RangeError::None, "2024-01-01",
                  "2024-12-31"},
        RangeCase{"367_days", "2024-01-01", "2025-01-01", RangeError::TooLong, "", ""},
        RangeCase{"reversed", "2024-03-04", "2024-03-03", RangeError::Reversed, "", ""},
        RangeCase{"no_such_day", "2023-02-29", "2023-03-01", RangeError::BadDate, "", ""},
        RangeCase{"short_form", "2024-3-1", "2024-03-03", RangeError::BadDate, "", ""},
        RangeCase{"time_attached", "2024-03-01", "2024-03-03T00:00", RangeError::BadDate, "", ""},
        RangeCase{"empty_text", "", "2024-03-03", RangeError::BadDate, "", ""},
        RangeCase{"no_bounds", std::nullopt, std::nullopt, RangeError::None, "2024-02-03",
                  "2024-03-03"},
        RangeCase{"only_to", std::nullopt, "2024-01-30", RangeError::None, "2024-01-01",
                  "2024-01-30"},
        RangeCase{"only_from", "2024-03-01", std::nullopt, RangeError::None, "2024-03-01",
                  "2024-03-03"},
        RangeCase{"only_from_long_ago", "2023-01-01", std::nullopt, RangeError::None, "2023-01-01",
                  "2023-01-30"},
        RangeCase{"only_to_in_year_zero", std::nullopt, "0000-01-10", RangeError::None,
                  "0000-01-01", "0000-01-10"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Calendar, DaysWeekdaysAndIsoTimes) {
    EXPECT_EQ(parseDay("1970-01-01"), 0);
    EXPECT_EQ(formatDay(parseDay("2024-02-29").value()), "2024-02-29");
    EXPECT_EQ(weekdayOf(parseDay("2024-03-03").value()), 7);
    EXPECT_EQ(weekdayOf(parseDay("2024-03-04").value()), 1);
    // A day before 1970 has a negative number, for which a plain remainder would give a wrong
    // weekday; this one was a Wednesday.
    EXPECT_EQ(weekdayOf(parseDay("1969-12-31").value()), 3);
    // The division must round down: one millisecond before 1970 belongs to day -1, while C++
    // integer division would give 0.
    EXPECT_EQ(dayOfMs(-1), -1);
    EXPECT_EQ(parseIsoTimeMs("2024-03-04T01:30:00+03:00"), parseIsoTimeMs("2024-03-03T22:30:00Z"));
    // The digits after the point are a fraction of a second, so ".5" means 500 ms and not 5.
    EXPECT_EQ(parseIsoTimeMs("2024-03-04T00:00:00.5Z").value() % 1000, 500);
    EXPECT_EQ(parseIsoTimeMs("2024-03-04"), parseDay("2024-03-04").value() * kMsPerDay);
    // A date alone is accepted as midnight, but a "T" with no time after it, an hour of 25 and an
    // unknown zone letter are each refused.
    for (const char* bad :
         {"", "2024-03-04T", "2024-03-04T25:00:00Z", "2024-03-04T10:00:00Q", "yesterday"})
        EXPECT_FALSE(parseIsoTimeMs(bad).has_value()) << bad;
}

}  // namespace
}  // namespace kiv::server::stats
