/*
 * Runs the statistics endpoint of an in-process server from saved notes to the JSON a client
 * receives. Notes are written with putNote while the test moves the server's clock, then the
 * report is read over a date range and its numbers, field names and refusals are checked. The
 * clock at the time of a save decides the day and hour its words are counted under, so the order
 * of time jumps and writes is part of each scenario. Two users are signed in, which lets a test
 * show that one user's notes stay out of the other's report.
 */
#include "tests/support/server_in_process.h"

#include <cmath>

namespace kiv::server::test {
namespace {

using StatsRoutesTest = TwoUserFixture;

constexpr std::int64_t kHour = 3'600'000;
// Being a UTC midnight, it lets the tests add whole hours and read the sum directly as an hour of
// the day; 32 hours is Tuesday 08:00.
constexpr std::int64_t kMar4 = 1709510400000;  // 2024-03-04T00:00:00Z, a Monday

// A missing or non-numeric field becomes -1, which no expected count equals, so the comparison
// fails instead of dereferencing null. The cast drops any fraction, so use it for whole numbers
// only.
int number(const json::Value* v) {
    return v != nullptr && v->isNumber() ? static_cast<int>(v->asNumber()) : -1;
}

TEST_F(StatsRoutesTest, CountsWordsGainedPerDayAndHourWithMoods) {
    // Monday 09:00: a new note of 4 words; 10:00: it grows to 6; 11:00 it is cut to 2 (gains
    // nothing). Tuesday 08:00: a second note of 3 words with a mood recorded then.
    // Tokens are short-lived on the server's clock: sign in again after each jump.
    const auto at = [&](std::int64_t ms) {
        setNow(ms);
        alice = tokenFor("alice");
        bob = tokenFor("bob");
    };
    at(kMar4 + 9 * kHour);
    ASSERT_EQ(putNote(alice, "note-00000001", "День", {"раз два три четыре"}), 200);
    at(kMar4 + 10 * kHour);
    // Only the growth since the previous save counts: 6 - 4 = 2 words in hour 10.
    ASSERT_EQ(putNote(alice, "note-00000001", "День", {"раз два три четыре пять шесть"}), 200);
    at(kMar4 + 11 * kHour);
    ASSERT_EQ(putNote(alice, "note-00000001", "День", {"раз два"}), 200);
    at(kMar4 + 32 * kHour);
    ASSERT_EQ(
        putNote(
            alice, "note-00000002", "Утро", {"утро было тихим"},
            R"({"value":80,"label":"good","currentActivities":[{"label":"Спорт","source":"preset"}],)"
            R"("plannedActivities":[],"recordedAt":"2024-03-05T08:00:00.000Z"})"),
        200);
    // Saved in the same hour as alice's second note. If users were mixed, her week would show 13
    // words instead of 9.
    ASSERT_EQ(putNote(bob, "note-00000003", "Чужое", {"много чужих слов здесь"}), 200);

    const Answer day =
        call(Family::Stats, "GET", "/statistics?from=2024-03-04&to=2024-03-04", alice);
    ASSERT_EQ(day.status, 200);
    EXPECT_EQ(str(day.body.get(u"from")), "2024-03-04");
    const json::Array& hourly = day.body.get(u"hourly")->asArray();
    // An ASSERT, because the lines below index into the array and must not run on a shorter one.
    ASSERT_EQ(hourly.size(), 24u);
    EXPECT_EQ(number(hourly[9].get(u"wordCount")), 4);
    EXPECT_EQ(number(hourly[10].get(u"wordCount")), 2);
    EXPECT_EQ(number(hourly[11].get(u"wordCount")), 0);
    // The cut gains no words, yet the note still counts as worked on in that hour.
    EXPECT_EQ(number(hourly[11].get(u"noteCount")), 1);
    // 4 + 2 + 0. The four words removed at 11:00 are not taken off again.
    EXPECT_EQ(number(day.body.get(u"totals")->get(u"wordCount")), 6);
    EXPECT_EQ(number(day.body.get(u"totals")->get(u"noteCount")), 1);

    const Answer week =
        call(Family::Stats, "GET", "/statistics?from=2024-03-04&to=2024-03-10", alice);
    ASSERT_EQ(week.status, 200);
    // For more than one day the key is left out entirely, unlike a missing best day, which is
    // present with a JSON null.
    EXPECT_EQ(week.body.get(u"hourly"), nullptr);
    const json::Array& points = week.body.get(u"points")->asArray();
    ASSERT_EQ(points.size(), 7u);
    EXPECT_EQ(number(points[0].get(u"wordCount")), 6);
    EXPECT_EQ(number(points[1].get(u"wordCount")), 3);
    const json::Value* totals = week.body.get(u"totals");
    // Three saves of the first note and one of the second make two notes, since a note is counted
    // once however often it is saved.
    EXPECT_EQ(number(totals->get(u"noteCount")), 2);
    EXPECT_EQ(number(totals->get(u"wordCount")), 9);
    EXPECT_EQ(number(totals->get(u"activeDays")), 2);
    EXPECT_EQ(number(totals->get(u"quietDays")), 5);
    EXPECT_EQ(str(week.body.get(u"bestDayByWords")->get(u"day")), "2024-03-04");
    // Monday has the most words, 6, and gets the top level 4; Tuesday's 3 are half of that and get
    // 2.
    EXPECT_EQ(week.body.get(u"heatmap")->asArray()[0].get(u"intensity")->asNumber(), 4);
    EXPECT_EQ(week.body.get(u"heatmap")->asArray()[1].get(u"intensity")->asNumber(), 2);
    const json::Value* mood = week.body.get(u"mood");
    EXPECT_EQ(number(mood->get(u"entries")), 1);
    EXPECT_EQ(mood->get(u"averageValue")->asNumber(), 80);
    EXPECT_EQ(str(mood->get(u"dominantLabel")), "good");
    EXPECT_EQ(number(mood->get(u"distribution")->get(u"good")), 1);
    EXPECT_EQ(str(mood->get(u"topActivities")->get(u"current")->asArray()[0].get(u"label")),
              "Спорт");
    // The mood appears on Tuesday, the day in its recordedAt. Monday has no mood and must answer
    // null, not 0.
    EXPECT_EQ(mood->get(u"points")->asArray()[1].get(u"averageValue")->asNumber(), 80);
    EXPECT_TRUE(mood->get(u"points")->asArray()[0].get(u"averageValue")->isNull());

    // Deleting a note keeps what was written that day.
    ASSERT_EQ(call(Family::Api, "DELETE", "/notes/note-00000001", alice).status / 100, 2);
    const Answer after =
        call(Family::Stats, "GET", "/statistics?from=2024-03-04&to=2024-03-04", alice);
    EXPECT_EQ(number(after.body.get(u"totals")->get(u"wordCount")), 6);

    // A range without any activity is a normal answer with status 200; the values that can't be
    // computed are null.
    const Answer empty =
        call(Family::Stats, "GET", "/statistics?from=2023-01-01&to=2023-01-07", alice);
    ASSERT_EQ(empty.status, 200);
    EXPECT_EQ(number(empty.body.get(u"totals")->get(u"activeDays")), 0);
    EXPECT_TRUE(empty.body.get(u"bestDayByWords")->isNull());
    EXPECT_TRUE(empty.body.get(u"mood")->get(u"averageValue")->isNull());
}

// Resolves "a.b[2].c" in a JSON value; null when any step is missing.
const json::Value* at(const json::Value& root, const std::string& path) {
    // Walks one step per turn. For "points[0].day" it looks up "points", stops at the bracket,
    // takes element 0, then skips the dot and looks up "day". The result points into root, so root
    // has to outlive it.
    const json::Value* v = &root;
    std::size_t pos = 0;
    while (v != nullptr && pos < path.size()) {
        if (path[pos] == '.') ++pos;
        if (path[pos] == '[') {
            const std::size_t close = path.find(']', pos);
            const std::size_t index = std::stoul(path.substr(pos + 1, close - pos - 1));
            // An index past the end, or an index into something that isn't an array, ends the walk
            // with null.
            v = v->isArray() && index < v->asArray().size() ? &v->asArray()[index] : nullptr;
            pos = close + 1;
            continue;
        }
        // A name runs up to the next dot or bracket, or to the end of the path.
        const std::size_t end = path.find_first_of(".[", pos);
        v = v->get(kiv::fromUtf8(
            path.substr(pos, end == std::string::npos ? std::string::npos : end - pos)));
        pos = end == std::string::npos ? path.size() : end;
    }
    return v;
}

// What a field's value must look like: Day is text in the shape of a date, Count a whole number
// from 0, Number any number from 0, Share a number from 0 to 100.
enum class Kind { Day, Text, Count, Number, Share };

// The note carries a current and a planned activity as well as a mood, because a path such as
// "mood.topActivities.planned[0].label" resolves only when that list has an entry. The clock isn't
// set here, so the test relies on the fixture's starting time lying on 2024-03-04.
TEST_F(StatsRoutesTest, EveryReportFieldHasTheNameAndTypeTheClientReads) {
    ASSERT_EQ(
        putNote(
            alice, "note-00000001", "Утро", {"утро было тихим и ясным"},
            R"({"value":80,"label":"good","currentActivities":[{"label":"Спорт","source":"preset"}],)"
            R"("plannedActivities":[{"label":"Чтение","source":"preset"}],)"
            R"("recordedAt":"2024-03-04T08:00:00.000Z"})"),
        200);
    // One day is asked for so that the hourly list is part of the answer.
    const Answer a = call(Family::Stats, "GET", "/statistics?from=2024-03-04&to=2024-03-04", alice);
    ASSERT_EQ(a.status, 200);
    // Each row ties a path to the type expected there, so renaming or retyping a field on the
    // server fails under its own path. Some rows take the last element of a list: "weekdays[6]" is
    // Sunday, which doesn't occur in the range, and its average must still be a number.
    const std::vector<std::pair<std::string, Kind>> fields = {
        {"from", Kind::Day},
        {"to", Kind::Day},
        {"points[0].day", Kind::Day},
        {"points[0].noteCount", Kind::Count},
        {"points[0].wordCount", Kind::Count},
        {"hourly[23].hour", Kind::Count},
        {"hourly[10].noteCount", Kind::Count},
        {"hourly[10].wordCount", Kind::Count},
        {"totals.noteCount", Kind::Count},
        {"totals.wordCount", Kind::Count},
        {"totals.activeDays", Kind::Count},
        {"totals.quietDays", Kind::Count},
        {"averages.notesPerDay", Kind::Number},
        {"averages.wordsPerDay", Kind::Number},
        {"averages.wordsPerActiveDay", Kind::Number},
        {"bestDayByWords.day", Kind::Day},
        {"bestDayByWords.wordCount", Kind::Count},
        {"bestDayByNotes.day", Kind::Day},
        {"bestDayByNotes.noteCount", Kind::Count},
        {"topDays[0].day", Kind::Day},
        {"topDays[0].noteCount", Kind::Count},
        {"topDays[0].wordCount", Kind::Count},
        {"weekdays[0].weekday", Kind::Count},
        {"weekdays[0].wordCount", Kind::Count},
        {"weekdays[0].activeDays", Kind::Count},
        {"weekdays[0].dayCount", Kind::Count},
        {"weekdays[6].averageWords", Kind::Number},
        {"heatmap[0].day", Kind::Day},
        {"heatmap[0].noteCount", Kind::Count},
        {"heatmap[0].wordCount", Kind::Count},
        {"heatmap[0].intensity", Kind::Count},
        {"heatmap[0].weekday", Kind::Count},
        {"mood.entries", Kind::Count},
        {"mood.averageValue", Kind::Share},
        {"mood.coverage", Kind::Share},
        {"mood.dominantLabel", Kind::Text},
        {"mood.distribution.awful", Kind::Count},
        {"mood.distribution.bad", Kind::Count},
        {"mood.distribution.ok", Kind::Count},
        {"mood.distribution.good", Kind::Count},
        {"mood.distribution.great", Kind::Count},
        {"mood.points[0].day", Kind::Day},
        {"mood.points[0].averageValue", Kind::Share},
        {"mood.points[0].entryCount", Kind::Count},
        {"mood.topActivities.current[0].label", Kind::Text},
        {"mood.topActivities.current[0].count", Kind::Count},
        {"mood.topActivities.current[0].share", Kind::Share},
        {"mood.topActivities.planned[0].label", Kind::Text},
        {"mood.topActivities.planned[0].count", Kind::Count},
        {"mood.topActivities.planned[0].share", Kind::Share},
    };
    for (const auto& [path, kind] : fields) {
        // Adds the path to any failure message in this turn; without it the checks would not say
        // which field is meant.
        SCOPED_TRACE(path);
        const json::Value* v = at(a.body, path);
        // Stops the test at the first missing field, since the checks below dereference the
        // pointer.
        ASSERT_NE(v, nullptr);
        switch (kind) {
            case Kind::Day: {
                const std::string day = str(v);
                EXPECT_TRUE(day.size() == 10 && day[4] == '-' && day[7] == '-') << day;
                break;
            }
            case Kind::Text:
                EXPECT_TRUE(v->isString());
                break;
            case Kind::Count:
                ASSERT_TRUE(v->isNumber());
                // A number equal to its own floor has no fraction, which is how a count is told
                // from an average in JSON.
                EXPECT_EQ(v->asNumber(), std::floor(v->asNumber()));
                EXPECT_GE(v->asNumber(), 0);
                break;
            case Kind::Number:
                EXPECT_TRUE(v->isNumber() && v->asNumber() >= 0);
                break;
            case Kind::Share:
                EXPECT_TRUE(v->isNumber() && v->asNumber() >= 0 && v->asNumber() <= 100);
                break;
        }
    }
    // Hours and weekdays without activity are listed too, so the lengths are fixed at 24 and 7.
    EXPECT_EQ(at(a.body, "hourly")->asArray().size(), 24u);
    EXPECT_EQ(at(a.body, "weekdays")->asArray().size(), 7u);
    // The only active day is also the best one and therefore gets the top level.
    EXPECT_EQ(number(at(a.body, "heatmap[0].intensity")), 4);
    EXPECT_EQ(number(at(a.body, "weekdays[6].weekday")), 7);
}

struct RangeCase {
    const char* name;
    // Appended directly to the path, so it starts with "?" or is empty when no range is given.
    std::string query;
    bool signedIn;
    int status;
    const char* message = "";  ///< the Russian text the user reads, for a refusal
};

class StatsRangeTest : public TwoUserFixture, public ::testing::WithParamInterface<RangeCase> {};

TEST_P(StatsRangeTest, AnswersTheRangeStatus) {
    const RangeCase& c = GetParam();
    // The empty token stands for a caller who isn't signed in.
    const Answer a = call(Family::Stats, "GET", "/statistics" + c.query, c.signedIn ? alice : "");
    EXPECT_EQ(a.status, c.status);
    if (c.status != 200) {
        // The error body the client reads: a message for the user, a code and details.
        EXPECT_EQ(str(a.body.get(u"message")), c.message);
        EXPECT_TRUE(a.body.get(u"error") != nullptr && a.body.get(u"error")->isString());
        // The key must exist, but its value may be null: get() returns a null pointer only for a
        // missing key.
        EXPECT_TRUE(a.body.get(u"details") != nullptr);
    }
}

// Bad or reversed dates answer 400, while a well-formed range that is too long answers 422. The
// row without a token uses a valid range, so its 401 can come only from the missing sign-in. For
// accepted ranges only the status is compared.
INSTANTIATE_TEST_SUITE_P(
    Cases, StatsRangeTest,
    ::testing::Values(RangeCase{"full_year", "?from=2024-01-01&to=2024-12-31", true, 200},
                      RangeCase{"defaults_to_30_days", "", true, 200},
                      RangeCase{"not_a_date", "?from=yesterday&to=2024-03-04", true, 400,
                                "Даты должны быть существующими днями в формате ГГГГ-ММ-ДД"},
                      RangeCase{"no_such_day", "?from=2024-02-30&to=2024-03-04", true, 400,
                                "Даты должны быть существующими днями в формате ГГГГ-ММ-ДД"},
                      RangeCase{"reversed", "?from=2024-03-05&to=2024-03-04", true, 400,
                                "Начало периода позже его конца"},
                      RangeCase{"over_366_days", "?from=2024-01-01&to=2025-01-01", true, 422,
                                "Период не может быть длиннее 366 дней"},
                      RangeCase{"no_token", "?from=2024-03-04&to=2024-03-04", false, 401,
                                "Требуется действительный токен доступа"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace kiv::server::test
