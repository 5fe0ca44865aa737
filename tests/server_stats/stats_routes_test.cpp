#include "server_fixture.h"

namespace kiv::server::testing {
namespace {

using StatsRoutesTest = ServerFixture;

constexpr std::int64_t kHour = 3'600'000;
constexpr std::int64_t kMar4 = 1709510400000;  // 2024-03-04T00:00:00Z, a Monday

int number(const json::Value* v) { return v != nullptr && v->isNumber() ? static_cast<int>(v->asNumber()) : -1; }

TEST_F(StatsRoutesTest, CountsWordsGainedPerDayAndHourWithMoods)
{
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
    ASSERT_EQ(putNote(alice, "note-00000001", "День", {"раз два три четыре пять шесть"}), 200);
    at(kMar4 + 11 * kHour);
    ASSERT_EQ(putNote(alice, "note-00000001", "День", {"раз два"}), 200);
    at(kMar4 + 32 * kHour);
    ASSERT_EQ(putNote(alice, "note-00000002", "Утро", {"утро было тихим"},
                      R"({"value":80,"label":"good","currentActivities":[{"label":"Спорт","source":"preset"}],)"
                      R"("plannedActivities":[],"recordedAt":"2024-03-05T08:00:00.000Z"})"),
              200);
    ASSERT_EQ(putNote(bob, "note-00000003", "Чужое", {"много чужих слов здесь"}), 200);

    const Answer day = call(Family::Stats, "GET", "/statistics?from=2024-03-04&to=2024-03-04", alice);
    ASSERT_EQ(day.status, 200);
    EXPECT_EQ(str(day.body.get(u"from")), "2024-03-04");
    const json::Array& hourly = day.body.get(u"hourly")->asArray();
    ASSERT_EQ(hourly.size(), 24u);
    EXPECT_EQ(number(hourly[9].get(u"wordCount")), 4);
    EXPECT_EQ(number(hourly[10].get(u"wordCount")), 2);
    EXPECT_EQ(number(hourly[11].get(u"wordCount")), 0);
    EXPECT_EQ(number(hourly[11].get(u"noteCount")), 1);
    EXPECT_EQ(number(day.body.get(u"totals")->get(u"wordCount")), 6);
    EXPECT_EQ(number(day.body.get(u"totals")->get(u"noteCount")), 1);

    const Answer week = call(Family::Stats, "GET", "/statistics?from=2024-03-04&to=2024-03-10", alice);
    ASSERT_EQ(week.status, 200);
    EXPECT_EQ(week.body.get(u"hourly"), nullptr);
    const json::Array& points = week.body.get(u"points")->asArray();
    ASSERT_EQ(points.size(), 7u);
    EXPECT_EQ(number(points[0].get(u"wordCount")), 6);
    EXPECT_EQ(number(points[1].get(u"wordCount")), 3);
    const json::Value* totals = week.body.get(u"totals");
    EXPECT_EQ(number(totals->get(u"noteCount")), 2);
    EXPECT_EQ(number(totals->get(u"wordCount")), 9);
    EXPECT_EQ(number(totals->get(u"activeDays")), 2);
    EXPECT_EQ(number(totals->get(u"quietDays")), 5);
    EXPECT_EQ(str(week.body.get(u"bestDayByWords")->get(u"day")), "2024-03-04");
    EXPECT_EQ(week.body.get(u"heatmap")->asArray()[0].get(u"intensity")->asNumber(), 4);
    EXPECT_EQ(week.body.get(u"heatmap")->asArray()[1].get(u"intensity")->asNumber(), 2);
    const json::Value* mood = week.body.get(u"mood");
    EXPECT_EQ(number(mood->get(u"entries")), 1);
    EXPECT_EQ(mood->get(u"averageValue")->asNumber(), 80);
    EXPECT_EQ(str(mood->get(u"dominantLabel")), "good");
    EXPECT_EQ(number(mood->get(u"distribution")->get(u"good")), 1);
    EXPECT_EQ(str(mood->get(u"topActivities")->get(u"current")->asArray()[0].get(u"label")), "Спорт");
    EXPECT_EQ(mood->get(u"points")->asArray()[1].get(u"averageValue")->asNumber(), 80);
    EXPECT_TRUE(mood->get(u"points")->asArray()[0].get(u"averageValue")->isNull());

    // Deleting a note keeps what was written that day.
    ASSERT_EQ(call(Family::Api, "DELETE", "/notes/note-00000001", alice).status / 100, 2);
    const Answer after = call(Family::Stats, "GET", "/statistics?from=2024-03-04&to=2024-03-04", alice);
    EXPECT_EQ(number(after.body.get(u"totals")->get(u"wordCount")), 6);

    const Answer empty = call(Family::Stats, "GET", "/statistics?from=2023-01-01&to=2023-01-07", alice);
    ASSERT_EQ(empty.status, 200);
    EXPECT_EQ(number(empty.body.get(u"totals")->get(u"activeDays")), 0);
    EXPECT_TRUE(empty.body.get(u"bestDayByWords")->isNull());
    EXPECT_TRUE(empty.body.get(u"mood")->get(u"averageValue")->isNull());
}

struct RangeCase {
    const char* name;
    std::string query;
    bool signedIn;
    int status;
};

class StatsRangeTest : public ServerFixture, public ::testing::WithParamInterface<RangeCase> {};

TEST_P(StatsRangeTest, AnswersTheRangeStatus)
{
    const RangeCase& c = GetParam();
    const Answer a = call(Family::Stats, "GET", "/statistics" + c.query, c.signedIn ? alice : "");
    EXPECT_EQ(a.status, c.status);
    if (c.status != 200) {
        // The error body the client reads: a message for the user, a code and details.
        EXPECT_TRUE(a.body.get(u"message") != nullptr && a.body.get(u"message")->isString());
        EXPECT_TRUE(a.body.get(u"error") != nullptr && a.body.get(u"error")->isString());
        EXPECT_TRUE(a.body.get(u"details") != nullptr);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, StatsRangeTest,
    ::testing::Values(RangeCase{"full_year", "?from=2024-01-01&to=2024-12-31", true, 200},
                      RangeCase{"defaults_to_30_days", "", true, 200},
                      RangeCase{"not_a_date", "?from=yesterday&to=2024-03-04", true, 400},
                      RangeCase{"no_such_day", "?from=2024-02-30&to=2024-03-04", true, 400},
                      RangeCase{"reversed", "?from=2024-03-05&to=2024-03-04", true, 400},
                      RangeCase{"over_366_days", "?from=2024-01-01&to=2025-01-01", true, 422},
                      RangeCase{"no_token", "?from=2024-03-04&to=2024-03-04", false, 401}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace kiv::server::testing
