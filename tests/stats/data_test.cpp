// The statistics view's derivations: ru-RU formats, periods, the report reader, insight cards,
// the pulse, the selected day and its texts, the calendar and the failure texts.
#include "stats/data/derive.h"
#include "stats/data/formats.h"
#include "stats/data/periods.h"
#include "stats/data/report.h"

#include "service/http/api_error.h"

#include <gtest/gtest.h>
#include <QDateTime>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTimeZone>

#include <unicode/timezone.h>

#include <cmath>
#include <functional>
#include <limits>

namespace kiv::stats {

// The tests call the pure functions behind the dashboard with fixed input and compare exact
// results, without a controller, network or event loop. Most are tables: a case struct names the
// input and the expected value, a parameterised test makes the comparison, and the name field
// becomes the test's name. pointsOfWords() and heat() make short lists of days, while the kWeek
// report goes through parseReport() and feeds the cards, day texts and mood rows, so a change to
// its figures alters several expectations. PrintTo has external linkage because
// controller_test.cpp declares it too.
void PrintTo(const QString& s, std::ostream* os) {
    *os << s.toStdString();
}

namespace {

// U+00A0: ICU groups digits and sets the percent sign apart with a no-break space in ru-RU.
const QString nb = QString(QChar(0x00a0));

// run holds the call and not its result, so the formatter is executed inside the test body, and
// formatters with different parameters fit into one table.
struct FormatCase {
    const char* name;
    std::function<QString()> run;
    QString expected;
};

class Formats : public ::testing::TestWithParam<FormatCase> {};

TEST_P(Formats, GiveTheLiteralText) {
    EXPECT_EQ(GetParam().run(), GetParam().expected);
}

// Has static storage, so the lambdas in the table can use it without a capture.
const double nan = std::numeric_limits<double>::quiet_NaN();

// Formatters turn input they cannot use into a fixed text or give it back: a number that is not
// finite becomes 0, an hour --:00, and text that is not a strict, existing date stays as it is, so
// 2024-02-30 and 2024-5-5 come back unchanged. Halves round up, 1.25 to 1,3, where rounding to
// even would give 1,2. Signed percentages drop the sign when they round to zero. Plurals follow
// the last two digits: 21 takes the singular, but 11 and 112 take the form for many.
INSTANTIATE_TEST_SUITE_P(
    RuRu, Formats,
    ::testing::Values(
        FormatCase{"number_grouping", [] { return formatNumber(1234567); },
                   "1" + nb + "234" + nb + "567"},
        FormatCase{"number_three_fraction_digits", [] { return formatNumber(1234.56789); },
                   "1" + nb + "234,568"},
        FormatCase{"number_four_digits_grouped", [] { return formatNumber(1234); },
                   "1" + nb + "234"},
        FormatCase{"number_negative", [] { return formatNumber(-5.5); }, "-5,5"},
        FormatCase{"number_not_finite", [] { return formatNumber(nan); }, "0"},
        FormatCase{"one_decimal_rounds_half_up", [] { return formatOneDecimal(1.25); }, "1,3"},
        FormatCase{"one_decimal_whole", [] { return formatOneDecimal(2); }, "2"},
        FormatCase{"compact_small", [] { return formatCompact(999); }, "999"},
        FormatCase{"compact_fraction", [] { return formatCompact(12.34); }, "12,3"},
        FormatCase{"compact_thousands", [] { return formatCompact(1234); }, "1,2" + nb + "тыс."},
        FormatCase{"compact_whole_thousands", [] { return formatCompact(15000); },
                   "15" + nb + "тыс."},
        FormatCase{"compact_millions", [] { return formatCompact(3400000); }, "3,4" + nb + "млн"},
        FormatCase{"percent", [] { return formatPercent(50); }, "50" + nb + "%"},
        FormatCase{"percent_rounds", [] { return formatPercent(33.5); }, "34" + nb + "%"},
        FormatCase{"percent_zero", [] { return formatPercent(0); }, "0" + nb + "%"},
        FormatCase{"signed_zero", [] { return formatSignedPercent(0.4); }, "0%"},
        FormatCase{"signed_negative_half_rounds_to_zero", [] { return formatSignedPercent(-0.4); },
                   "0%"},
        FormatCase{"signed_positive", [] { return formatSignedPercent(12.4); }, "+12%"},
        FormatCase{"signed_negative", [] { return formatSignedPercent(-8.6); }, "-9%"},
        FormatCase{"signed_grouped", [] { return formatSignedPercent(1234.4); },
                   "+1" + nb + "234%"},
        FormatCase{"day_label_may", [] { return dayLabel("2024-05-05"); }, "05 мая"},
        FormatCase{"day_label_january", [] { return dayLabel("2025-01-31"); }, "31 янв."},
        FormatCase{"day_label_leap_day", [] { return dayLabel("2024-02-29"); }, "29 февр."},
        FormatCase{"day_label_no_such_day", [] { return dayLabel("2024-02-30"); }, "2024-02-30"},
        FormatCase{"day_label_other_text", [] { return dayLabel("вчера"); }, "вчера"},
        FormatCase{"day_label_loose_shape", [] { return dayLabel("2024-5-5"); }, "2024-5-5"},
        FormatCase{"axis_day", [] { return axisDay("2024-05-05"); }, "05.05"},
        FormatCase{"axis_day_other_text", [] { return axisDay("2024-13-01"); }, "2024-13-01"},
        FormatCase{"hour", [] { return hourLabel(7.9); }, "07:00"},
        FormatCase{"hour_clamped_low", [] { return hourLabel(-3); }, "00:00"},
        FormatCase{"hour_clamped_high", [] { return hourLabel(30); }, "23:00"},
        FormatCase{"hour_not_finite", [] { return hourLabel(nan); }, "--:00"},
        FormatCase{"hour_range", [] { return hourRange(9); }, "09:00-10:00"},
        FormatCase{"hour_range_last", [] { return hourRange(23); }, "23:00-24:00"},
        FormatCase{"hour_range_not_finite",
                   [] { return hourRange(std::numeric_limits<double>::infinity()); }, "--:00"},
        FormatCase{"weekday_sunday", [] { return weekdayName("2024-03-03"); }, "Воскресенье"},
        FormatCase{"weekday_monday", [] { return weekdayName("2024-02-26"); }, "Понедельник"},
        FormatCase{"weekday_invalid_is_monday", [] { return weekdayName("nope"); }, "Понедельник"},
        FormatCase{"short_weekday", [] { return shortWeekday(7); }, "Вс"},
        FormatCase{"mood_title", [] { return moodTitle(QStringLiteral("great")); }, "На подъёме"},
        FormatCase{"mood_title_none", [] { return moodTitle(std::nullopt); }, "Без отметок"},
        FormatCase{"plural_one", [] { return countText(21, "заметка", "заметки", "заметок"); },
                   "21 заметка"},
        FormatCase{"plural_eleven", [] { return countText(11, "заметка", "заметки", "заметок"); },
                   "11 заметок"},
        FormatCase{"plural_few", [] { return countText(34, "заметка", "заметки", "заметок"); },
                   "34 заметки"},
        FormatCase{"plural_twelve", [] { return countText(112, "заметка", "заметки", "заметок"); },
                   "112 заметок"},
        FormatCase{"plural_zero", [] { return countText(0, "слово", "слова", "слов"); }, "0 слов"},
        FormatCase{"plural_grouped", [] { return countText(1001, "слово", "слова", "слов"); },
                   "1" + nb + "001 слово"}),
    [](const auto& info) { return std::string(info.param.name); });

// A day is a calendar date without a time. Formatting it as midnight UTC in the local zone would
// turn 5 May into 4 May in Los Angeles, so zones on both sides of UTC are tried.
TEST(DayLabel, IsTheCalendarDayInEveryTimeZone) {
    for (const char16_t* zone :
         {u"Pacific/Kiritimati", u"America/Los_Angeles", u"Pacific/Pago_Pago"}) {
        // adoptDefault takes ownership of the zone, so nothing is deleted here. The default
        // belongs to the whole process.
        icu::TimeZone::adoptDefault(icu::TimeZone::createTimeZone(zone));
        EXPECT_EQ(dayLabel("2024-05-05"), QStringLiteral("05 мая"));
    }
    // Leaves the process in UTC, so tests that run later do not inherit the last zone of the loop.
    icu::TimeZone::adoptDefault(icu::TimeZone::createTimeZone(u"UTC"));
}

// Accepts a trailing Z or an offset such as -05:00, and in both cases gives the instant in
// milliseconds since the epoch.
qint64 utcMs(const char* iso) {
    return QDateTime::fromString(QString::fromLatin1(iso), Qt::ISODateWithMs).toMSecsSinceEpoch();
}

// now is kept as text so that a case can show its offset; utcMs() converts it when the test runs.
struct RangeCase {
    const char* name;
    QString period;
    const char* now;
    DayRange expected;
};

class PeriodRanges : public ::testing::TestWithParam<RangeCase> {};

TEST_P(PeriodRanges, EndTodayInUtc) {
    const RangeCase& c = GetParam();
    EXPECT_EQ(periodRange(c.period, utcMs(c.now)), c.expected);
}

// Both ends count, so 7 days ending on 3 March start 6 days earlier, on 26 February. The day is
// taken in UTC: 21:30 at -05:00 is 02:30 UTC on the next day, so the range is 4 March. The 90 days
// reach back 89 days across 29 February to 2 January. An id that is not in the list, here 365,
// counts as 30 days.
INSTANTIATE_TEST_SUITE_P(
    Table, PeriodRanges,
    ::testing::Values(
        RangeCase{"today", "1", "2024-03-03T12:00:00Z", {"2024-03-03", "2024-03-03"}},
        RangeCase{"week_across_month", "7", "2024-03-03T00:30:00Z", {"2024-02-26", "2024-03-03"}},
        RangeCase{"last_millisecond_of_the_utc_day",
                  "7",
                  "2024-03-03T23:59:59.999Z",
                  {"2024-02-26", "2024-03-03"}},
        RangeCase{"local_evening_is_next_utc_day",
                  "1",
                  "2024-03-03T21:30:00-05:00",
                  {"2024-03-04", "2024-03-04"}},
        RangeCase{"month_across_year", "30", "2024-01-10T08:00:00Z", {"2023-12-12", "2024-01-10"}},
        RangeCase{
            "quarter_across_leap_day", "90", "2024-03-31T08:00:00Z", {"2024-01-02", "2024-03-31"}},
        RangeCase{"unknown_id_counts_thirty",
                  "365",
                  "2024-01-30T08:00:00Z",
                  {"2024-01-01", "2024-01-30"}}),
    [](const auto& info) { return std::string(info.param.name); });

// The order is part of the contract, because the controller's periodIndex counts along this list;
// 30 is at index 2.
TEST(Periods, AreInSwitchOrderWithTheirLabels) {
    QStringList seen;
    for (const Period& p : periods()) seen << p.id + ":" + p.label + ":" + QString::number(p.days);
    EXPECT_EQ(seen, (QStringList{"1:Сегодня:1", "7:7 дней:7", "30:30 дней:30", "90:90 дней:90"}));
    EXPECT_EQ(QString::fromLatin1(kDefaultPeriodId), QStringLiteral("30"));
}

// Days run on from 1 March 2024, one for each number, with one note on each day that has words. A
// case can therefore name a day by position: 2024-03-02 is index 1.
QList<DayPoint> pointsOfWords(std::initializer_list<int> words) {
    QList<DayPoint> points;
    QDate day(2024, 3, 1);
    for (int w : words) {
        points.append({day.toString(Qt::ISODate), w > 0 ? 1 : 0, w});
        day = day.addDays(1);
    }
    return points;
}

struct PulseCase {
    const char* name;
    QList<DayPoint> points;
    QString expected;
};

class Pulse : public ::testing::TestWithParam<PulseCase> {};

// The pulse compares the second half of the period with the first and puts the result into words.
TEST_P(Pulse, ComparesTheHalves) {
    EXPECT_EQ(periodPulse(GetParam().points), GetParam().expected);
}

// With an odd count the middle day joins the second half: 10, 0, 30, 0, 0 splits into 10 against
// 30 and grows, while the other split would give 40 against 0 and fall. Fewer than two points
// cannot be compared. A first half of zero has a text of its own, as no percentage can be worked
// out from it. Changes of +7 and -8 percent still count as even; +9 and -9 do not.
INSTANTIATE_TEST_SUITE_P(
    Table, Pulse,
    ::testing::Values(PulseCase{"no_points", {}, "мало данных"},
                      PulseCase{"one_point", pointsOfWords({50}), "мало данных"},
                      PulseCase{"both_zero", pointsOfWords({0, 0, 0}), "темп ровный"},
                      PulseCase{"first_zero", pointsOfWords({0, 0, 5}), "темп появился"},
                      PulseCase{"odd_day_goes_to_second_half", pointsOfWords({10, 0, 0, 0, 30}),
                                "темп растёт"},
                      PulseCase{"odd_day_would_tip_the_first_half",
                                pointsOfWords({10, 0, 30, 0, 0}), "темп растёт"},
                      PulseCase{"seven_percent_is_even", pointsOfWords({100, 107}), "темп ровный"},
                      PulseCase{"nine_percent_grows", pointsOfWords({100, 109}), "темп растёт"},
                      PulseCase{"minus_eight_is_even", pointsOfWords({100, 92}), "темп ровный"},
                      PulseCase{"minus_nine_falls", pointsOfWords({100, 91}), "темп ниже"},
                      PulseCase{"second_zero_falls", pointsOfWords({40, 0}), "темп ниже"}),
    [](const auto& info) { return std::string(info.param.name); });

// An expected value of -1 means that no day can be selected.
struct SelectionCase {
    const char* name;
    QList<DayPoint> points;
    QString selected;
    int expected;
};

class Selection : public ::testing::TestWithParam<SelectionCase> {};

TEST_P(Selection, FallsBackToTheLastActiveDay) {
    EXPECT_EQ(selectedPointIndex(GetParam().points, GetParam().selected), GetParam().expected);
}

// A chosen day wins even when it is quiet, as 2 March is here. Without a match in the period, the
// last day with activity is taken, index 2 of 5, 0, 7, 0. If all days are quiet it is the last
// day, and an empty list gives -1.
INSTANTIATE_TEST_SUITE_P(
    Table, Selection,
    ::testing::Values(SelectionCase{"chosen_day", pointsOfWords({5, 0, 7, 0}), "2024-03-02", 1},
                      SelectionCase{"day_outside_the_period", pointsOfWords({5, 0, 7, 0}),
                                    "2023-01-01", 2},
                      SelectionCase{"nothing_chosen", pointsOfWords({5, 0, 7, 0}), "", 2},
                      SelectionCase{"all_quiet_takes_the_last", pointsOfWords({0, 0, 0}), "", 2},
                      SelectionCase{"no_points", {}, "2024-03-01", -1}),
    [](const auto& info) { return std::string(info.param.name); });

// Text that does not parse gives an empty object and no error, so a typing mistake in a test's
// JSON shows up as missing values.
QJsonValue json(const char* text) {
    return QJsonDocument::fromJson(text).object();
}

// A week as kiv-server answers it (its report_json shape).
const char* kWeek = R"({
  "from": "2024-02-26", "to": "2024-03-03",
  "points": [{"day":"2024-02-26","noteCount":1,"wordCount":120},{"day":"2024-02-27","noteCount":0,"wordCount":0},
             {"day":"2024-02-28","noteCount":2,"wordCount":300},{"day":"2024-02-29","noteCount":0,"wordCount":0},
             {"day":"2024-03-01","noteCount":3,"wordCount":90},{"day":"2024-03-02","noteCount":1,"wordCount":260},
             {"day":"2024-03-03","noteCount":0,"wordCount":0}],
  "totals": {"noteCount": 5, "wordCount": 770, "activeDays": 4, "quietDays": 3},
  "averages": {"notesPerDay": 1, "wordsPerDay": 110, "wordsPerActiveDay": 192.5},
  "bestDayByWords": {"day":"2024-02-28","noteCount":2,"wordCount":300},
  "bestDayByNotes": {"day":"2024-03-01","noteCount":3,"wordCount":90},
  "topDays": [{"day":"2024-02-28","noteCount":2,"wordCount":300}],
  "weekdays": [{"weekday":1,"wordCount":120,"activeDays":1,"dayCount":1,"averageWords":120}],
  "heatmap": [{"day":"2024-02-26","noteCount":1,"wordCount":120,"intensity":2,"weekday":1},
              {"day":"2024-02-28","noteCount":2,"wordCount":300,"intensity":4,"weekday":3}],
  "mood": {"entries": 3, "averageValue": 71.5, "coverage": 42.86, "dominantLabel": "good",
           "distribution": {"awful":0,"bad":0,"ok":1,"good":2,"great":0},
           "points": [{"day":"2024-02-26","averageValue":null,"entryCount":0},
                      {"day":"2024-02-27","averageValue":72,"entryCount":2}],
           "topActivities": {"current": [{"label":"Работа","count":2,"share":66.67}], "planned": []}}
})";

// Picks out one value from each section instead of comparing the whole report. The distribution is
// stored by position in the order awful, bad, ok, good, great, so index 3 is good. A null mood
// average stays absent, because 0 would be a real value on the scale.
TEST(Report, ReadsTheServiceAnswer) {
    const StatisticsReport r = parseReport(json(kWeek));
    EXPECT_EQ(r.points.size(), 7);
    EXPECT_EQ(r.points[2], (DayPoint{"2024-02-28", 2, 300}));
    EXPECT_TRUE(r.hourly.isEmpty());  // left out by the service for a longer period
    EXPECT_EQ(r.totals.activeDays, 4);
    EXPECT_DOUBLE_EQ(r.averages.wordsPerActiveDay, 192.5);
    // Asserted before it is dereferenced, so a reader that lost the value fails here and does not
    // go on to undefined behaviour.
    ASSERT_TRUE(r.bestDayByNotes);
    EXPECT_EQ(r.bestDayByNotes->day, "2024-03-01");
    EXPECT_EQ(r.heatmap[1].weekday, 3);
    EXPECT_EQ(r.mood.distribution[3], 2);
    EXPECT_FALSE(r.mood.points[0].averageValue);
    EXPECT_EQ(r.mood.points[1].averageValue, 72);
    EXPECT_EQ(r.mood.dominantLabel, QStringLiteral("good"));
    ASSERT_EQ(r.mood.current.size(), 1);
    EXPECT_EQ(r.mood.current[0].label, "Работа");
}

// A malformed report must still give a usable one. Negative or non-numeric counts become 0, and
// 2.9 is cut to 2. A point without a day, or one that is not an object, is dropped, so one of
// three remains. Weekday 8, an unknown mood label and a best day without a date count as absent,
// and sections of the wrong type read as empty.
TEST(Report, CleansWhatDoesNotFit) {
    const StatisticsReport r = parseReport(json(R"({
      "points": [{"day":"2024-01-01","noteCount":-3,"wordCount":"many"}, {"noteCount":1}, 7],
      "hourly": "none",
      "totals": {"noteCount": 2.9},
      "bestDayByWords": null, "bestDayByNotes": {"noteCount": 1},
      "heatmap": [{"day":"2024-01-01","intensity":9,"weekday":8}],
      "mood": {"averageValue": "high", "dominantLabel": "sublime", "distribution": [1,2]}
    })"));
    ASSERT_EQ(r.points.size(), 1);
    EXPECT_EQ(r.points[0], (DayPoint{"2024-01-01", 0, 0}));
    EXPECT_TRUE(r.hourly.isEmpty());
    EXPECT_EQ(r.totals.noteCount, 2);
    EXPECT_FALSE(r.bestDayByWords);
    EXPECT_FALSE(r.bestDayByNotes);
    EXPECT_FALSE(r.heatmap[0].weekday);
    EXPECT_FALSE(r.mood.averageValue);
    EXPECT_FALSE(r.mood.dominantLabel);
    EXPECT_EQ(r.mood.distribution, (std::array<int, 5>{}));
    // A value that is not an object, such as a web page sent in place of JSON, gives an empty
    // report and no exception.
    const StatisticsReport none = parseReport(QJsonValue(QStringLiteral("<html>")));
    EXPECT_TRUE(none.points.isEmpty());
}

// Joins the four texts of a card into one line, so a single comparison covers the number, order
// and content of the cards, and a failure prints them readably.
QStringList texts(const QList<InsightCard>& cards) {
    QStringList out;
    for (const InsightCard& c : cards)
        out << c.title + " | " + c.value + " | " + c.detail + " | " + c.tone;
    return out;
}

// 4 active days of 7 points are 57 percent, which falls in the amber band from 30 up to 60. The
// mood average of 71.5 shows as 72 and the coverage of 42.86 as 43 percent, so rounding is left to
// the card and the report keeps the exact values.
TEST(InsightCards, OfAWeek) {
    EXPECT_EQ(
        texts(insightCards(parseReport(json(kWeek)))),
        (QStringList{"Активность | 57" + nb + "% | 4 активных, 3 тихих. | amber",
                     "Активный день | 192,5 слов | 1 заметки в среднем по календарю. | blue",
                     "Пик | 28 февр. | 300 слов, 2 заметки. | rose",
                     "Настроение | 72/100 | Светло чаще всего, 43" + nb + "% покрытия. | teal"}));
}

// All four cards stay in place without data, so the layout does not shift and other code can go on
// addressing them by index. The share is 0 percent and not a division by zero.
TEST(InsightCards, OfAnEmptyReport) {
    EXPECT_EQ(
        texts(insightCards(StatisticsReport{})),
        (QStringList{"Активность | 0" + nb + "% | 0 активных, 0 тихих. | neutral",
                     "Активный день | 0 слов | 0 заметки в среднем по календарю. | blue",
                     "Пик | нет | Появится после первой активности. | rose",
                     "Настроение | нет | Появится после первой отметки настроения. | neutral"}));
}

// With no best day by words, the day with most notes takes its place. Its word count of 0 is still
// shown, and the note count takes the singular form.
TEST(InsightCards, PeakFallsBackToTheDayWithMostNotes) {
    StatisticsReport r;
    r.bestDayByNotes = DayPoint{"2024-05-05", 1, 0};
    EXPECT_EQ(insightCards(r)[2].value, "05 мая");
    EXPECT_EQ(insightCards(r)[2].detail, "0 слов, 1 заметка.");
}

// The two tones are independent of each other, so one row tests a threshold for each of them.
struct ToneCase {
    const char* name;
    int activeDays;
    int points;
    std::optional<double> average;
    std::optional<QString> dominant;
    QString activityTone;
    QString moodTone;
};

// The shares and averages in the table sit on the thresholds or just beside them.
class Tones : public ::testing::TestWithParam<ToneCase> {};

TEST_P(Tones, FollowTheThresholds) {
    const ToneCase& c = GetParam();
    StatisticsReport r;
    r.points = pointsOfWords(std::initializer_list<int>{});
    // The share depends on how many points there are and not on their content, so day texts that
    // are not dates are enough here.
    for (int i = 0; i < c.points; ++i) r.points.append({QStringLiteral("d%1").arg(i), 0, 0});
    r.totals.activeDays = c.activeDays;
    r.mood.averageValue = c.average;
    r.mood.dominantLabel = c.dominant;
    const auto cards = insightCards(r);
    // Card 0 is activity and card 3 is mood, in the fixed order that insightCards() gives.
    EXPECT_EQ(cards[0].tone, c.activityTone);
    EXPECT_EQ(cards[3].tone, c.moodTone);
}

// Activity is teal from a share of 60 percent, amber from 30 and neutral below: 59 of 100 is still
// amber. With no points the divisor is 1, so one active day gives 100 percent. Mood averages are
// rose up to and including 40, amber up to 60, teal up to 85 and blue above. The label decides
// when there is no average; with an average of 50, the label great is ignored and the tone is
// amber.
INSTANTIATE_TEST_SUITE_P(
    Table, Tones,
    ::testing::Values(
        ToneCase{"share_60_teal", 3, 5, 40, std::nullopt, "teal", "rose"},
        ToneCase{"share_just_under_60_amber", 59, 100, 40.01, std::nullopt, "amber", "amber"},
        ToneCase{"share_30_amber", 3, 10, 60, std::nullopt, "amber", "amber"},
        ToneCase{"share_under_30_neutral", 2, 10, 85, std::nullopt, "neutral", "teal"},
        ToneCase{"no_points_count_one", 1, 0, 85.5, std::nullopt, "teal", "blue"},
        ToneCase{"dominant_awful_without_average", 0, 1, std::nullopt, "awful", "neutral", "rose"},
        ToneCase{"dominant_good_without_average", 0, 1, std::nullopt, "good", "neutral", "teal"},
        ToneCase{"dominant_great_without_average", 0, 1, std::nullopt, "great", "neutral", "blue"},
        ToneCase{"average_wins_over_label", 0, 1, 50, "great", "neutral", "amber"},
        ToneCase{"neither", 0, 1, std::nullopt, std::nullopt, "neutral", "neutral"}),
    [](const auto& info) { return std::string(info.param.name); });

// point is passed in directly and does not have to match the day of the same date in the report.
struct DayCase {
    const char* name;
    DayPoint point;
    QString description;
    QString difference;
};

class DayTexts : public ::testing::TestWithParam<DayCase> {};

TEST_P(DayTexts, DescribeTheSelectedDay) {
    const StatisticsReport r = parseReport(json(kWeek));  // 192.5 words on an average active day
    EXPECT_EQ(dayDescription(GetParam().point, r), GetParam().description);
    EXPECT_EQ(differenceText(differenceFromAverage(GetParam().point, r.averages.wordsPerActiveDay)),
              GetParam().difference);
}

INSTANTIATE_TEST_SUITE_P(Table, DayTexts,
                         ::testing::Values(DayCase{"quiet",
                                                   {"2024-02-27", 0, 0},
                                                   "Тихий день в выбранном периоде.",
                                                   "-100% к среднему активному дню."},
                                           DayCase{"best_by_words",
                                                   {"2024-02-28", 2, 300},
                                                   "Самый плотный день периода по словам.",
                                                   "+56% к среднему активному дню."},
                                           DayCase{"best_by_notes",
                                                   {"2024-03-01", 3, 90},
                                                   "День с максимумом заметок за период.",
                                                   "-53% к среднему активному дню."},
                                           DayCase{"well_above_average",
                                                   {"2024-03-02", 1, 231},
                                                   "Выше среднего активного дня по объёму.",
                                                   "+20% к среднему активному дню."},
                                           DayCase{"just_under_the_mark",
                                                   {"2024-03-02", 1, 230},
                                                   "Ровная активность без резкого пика.",
                                                   "+19% к среднему активному дню."}),
                         [](const auto& info) { return std::string(info.param.name); });

// Each of these would otherwise divide by zero or miss its entry: no average gives a sentence in
// place of a percentage, a day without notes gives 0 words per note, and a day that is not in the
// heatmap, such as 27 February, has intensity 0.
TEST(DayFigures, WithoutAnAverageOrNotes) {
    EXPECT_EQ(differenceText(differenceFromAverage({"2024-01-01", 0, 0}, 0)),
              "Средний активный день появится после первых слов.");
    EXPECT_EQ(wordsPerNote({"2024-01-01", 0, 12}), 0);
    EXPECT_DOUBLE_EQ(wordsPerNote({"2024-01-01", 3, 10}), 10.0 / 3);
    EXPECT_EQ(intensityBadge(0), "тихо");
    EXPECT_EQ(intensityBadge(3), "x3");
    EXPECT_EQ(intensityOf(parseReport(json(kWeek)).heatmap, "2024-02-28"), 4);
    EXPECT_EQ(intensityOf(parseReport(json(kWeek)).heatmap, "2024-02-27"), 0);
}

// Hours 9, 7 and 5 tie at 50 words. Hour 9 drops out with one note against two, and 5 beats 7 as
// the earlier hour although it comes later in the list. Hour 22 has the most notes but just 10
// words, so notes do no more than break ties. An hour without notes and words is not active and
// cannot be the peak.
TEST(HourFigures, PeakIsMostWordsThenNotesThenEarliest) {
    EXPECT_EQ(hourFigures({}).activeHours, 0);
    EXPECT_FALSE(hourFigures({{3, 0, 0}}).peak);
    const HourFigures f = hourFigures({{1, 0, 0}, {9, 1, 50}, {7, 2, 50}, {5, 2, 50}, {22, 5, 10}});
    EXPECT_EQ(f.activeHours, 4);
    ASSERT_TRUE(f.peak);
    EXPECT_EQ(f.peak->hour, 5);
}

// 2 over 3 days is 0.67 after rounding, and an empty list gives 0. Words and notes are equal on
// each of these days, so both values of the flag give the same result.
TEST(ChartAverage, RoundsToTwoDecimals) {
    EXPECT_EQ(chartAverage({}, true), 0);
    EXPECT_DOUBLE_EQ(chartAverage(pointsOfWords({1, 1, 0}), true), 0.67);
    EXPECT_DOUBLE_EQ(chartAverage(pointsOfWords({1, 1, 0}), false), 0.67);
}

// Gives a weekday to the first entry alone, which shows that the layout takes its starting column
// from there and counts on from it.
QList<HeatmapEntry> heat(int count, std::optional<int> firstWeekday) {
    QList<HeatmapEntry> out;
    for (int i = 0; i < count; ++i)
        out.append({QStringLiteral("d%1").arg(i), 0, 0, 0, i == 0 ? firstWeekday : std::nullopt});
    return out;
}

// Each inner list is a week of seven columns from Monday to Sunday. A value is an index into
// heatmap, and -1 is a blank cell.
struct CalendarCase {
    const char* name;
    QList<HeatmapEntry> heatmap;
    QList<QList<int>> weeks;
};

class Calendar : public ::testing::TestWithParam<CalendarCase> {};

TEST_P(Calendar, LaysOutWeeksFromMonday) {
    EXPECT_EQ(calendarWeeks(GetParam().heatmap), GetParam().weeks);
}

// The first weekday minus one gives the number of leading blanks: a Thursday, 4, has three. Five
// days then need 8 cells, so a second week is started and filled up to 14. A Sunday start leaves
// six blanks before its day. A missing weekday is taken as Monday, and an empty heatmap gives no
// weeks at all.
INSTANTIATE_TEST_SUITE_P(
    Table, Calendar,
    ::testing::Values(CalendarCase{"empty", {}, {}},
                      CalendarCase{"thursday_start",
                                   heat(5, 4),
                                   {{-1, -1, -1, 0, 1, 2, 3}, {4, -1, -1, -1, -1, -1, -1}}},
                      CalendarCase{"monday_full_week", heat(7, 1), {{0, 1, 2, 3, 4, 5, 6}}},
                      CalendarCase{"missing_weekday_counts_monday",
                                   heat(2, std::nullopt),
                                   {{0, 1, -1, -1, -1, -1, -1}}},
                      CalendarCase{"sunday_single_day", heat(1, 7), {{-1, -1, -1, -1, -1, -1, 0}}}),
    [](const auto& info) { return std::string(info.param.name); });

// All five moods get a row, from worst to best, including those with a count of 0. Good has 2 of 3
// entries, and the share is not rounded, hence the tolerance of 0.01.
TEST(MoodSpectrum, RowsInScaleOrderWithShares) {
    const auto rows = moodSpectrum(parseReport(json(kWeek)).mood);
    ASSERT_EQ(rows.size(), 5);
    EXPECT_EQ(rows[0].title, "Тяжело");
    EXPECT_EQ(rows[4].title, "На подъёме");
    EXPECT_EQ(rows[3].count, 2);
    EXPECT_NEAR(rows[3].share, 66.67, 0.01);
    EXPECT_EQ(rows[3].color, QColor("#2f8f83"));
    // Without entries the share has to be 0 and not the result of dividing zero by zero.
    EXPECT_EQ(moodSpectrum(MoodSummary{})[2].share, 0);
}

// The arguments are the value, the largest value and the minimum length, and the result is a
// percentage. A largest value of 0 counts as 1, so 1 of 0 gives 100. 5 of 10 gives 50, while 1 of
// 100 would give 1 and is raised to the minimum of 6, which keeps small bars visible.
TEST(Bars, KeepTheirMinimumAndALargestOfAtLeastOne) {
    EXPECT_EQ(barLength(0, 0, 4), 4);
    EXPECT_EQ(barLength(1, 0, 3), 100);
    EXPECT_EQ(barLength(5, 10, 6), 50);
    EXPECT_EQ(barLength(1, 100, 6), 6);
}

// Each band includes its upper end: 15 and 15.5 get different colours, and so do 85 and 85.01. A
// day without a mood has a colour of its own outside the scale.
TEST(MoodColor, ByValueBands) {
    EXPECT_EQ(moodColor(std::nullopt), QColor("#c9b99a"));
    EXPECT_EQ(moodColor(15), QColor("#b65a6b"));
    EXPECT_EQ(moodColor(15.5), QColor("#c98245"));
    EXPECT_EQ(moodColor(60), QColor("#325b6f"));
    EXPECT_EQ(moodColor(85), QColor("#2f8f83"));
    EXPECT_EQ(moodColor(85.01), QColor("#6f58b9"));
}

// The status decides before the message does: 401 gives the sign-in text although a message is
// there, and 422 passes its message on. An empty message gives the general text.
TEST(FailureText, ForEachKindOfFailure) {
    using service::StatsClientError;
    // The parameter is auto so that make_exception_ptr stores the concrete exception type, which
    // failureText() needs to tell the kinds apart.
    const auto of = [](auto e) { return failureText(std::make_exception_ptr(e)); };
    EXPECT_EQ(of(StatsClientError("Unauthorized", 401)), "Нужно войти заново.");
    EXPECT_EQ(of(StatsClientError("Период не может быть длиннее 366 дней", 422)),
              "Период не может быть длиннее 366 дней");
    EXPECT_EQ(of(StatsClientError("", 500)), "Не удалось загрузить статистику.");
    EXPECT_EQ(of(service::TransportError("connection refused")), "connection refused");
    // Rethrowing a null exception_ptr is undefined, so the function has to deal with this case
    // first.
    EXPECT_EQ(failureText(nullptr), "Не удалось загрузить статистику.");
}

// Both conditions must hold: the two dates are equal and there is hourly data. The range text
// shows a single label when both ends are the same day.
TEST(Layout, OneDayNeedsHourlyData) {
    StatisticsReport r;
    r.from = r.to = "2024-05-05";
    EXPECT_FALSE(isOneDayLayout(r));
    r.hourly.append({0, 0, 0});
    EXPECT_TRUE(isOneDayLayout(r));
    r.to = "2024-05-06";
    EXPECT_FALSE(isOneDayLayout(r));
    EXPECT_EQ(rangeText("2024-05-05", "2024-05-05"), "05 мая");
    EXPECT_EQ(rangeText("2024-04-06", "2024-05-05"), "06 апр. - 05 мая");
}

}  // namespace
}  // namespace kiv::stats
