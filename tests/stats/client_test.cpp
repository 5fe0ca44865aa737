// The statistics client over a scripted transport: the request it sends and the errors it raises.
#include "fake_transport.h"
#include "run_sync.h"
#include "stats/data/stats_client.h"

#include <gtest/gtest.h>

namespace kiv::stats {
namespace {

using service::testing::FakeTransport;
using service::testing::runSync;
using service::testing::ScriptedReply;

// Only the statistics base is set; the other fields keep their defaults.
service::Environment statsAt(const QString& base) {
    service::Environment env;
    env.statsBaseUrl = base;
    return env;
}

struct UrlCase {
    const char* name;
    QString base;
    DayRange range;
    QString expected;
};

class StatisticsRequest : public ::testing::TestWithParam<UrlCase> {};

// The reply is queued before the call, and runSync waits for the asynchronous result, so the
// request can be inspected as soon as it returns.
TEST_P(StatisticsRequest, AsksForTheRangeWithCookiesAndJson) {
    FakeTransport transport;
    transport.push(
        ScriptedReply::json(200, R"({"from":"2024-03-01","to":"2024-03-01","points":[]})"));
    StatsClient client(transport, statsAt(GetParam().base));
    const StatisticsReport report = runSync(client.statistics(GetParam().range));
    // Must stop the test on a mismatch, because front() on an empty list is undefined.
    ASSERT_EQ(transport.requests.size(), 1u);
    const service::Request& sent = transport.requests.front();
    EXPECT_EQ(sent.method, "GET");
    EXPECT_EQ(sent.url, GetParam().expected);
    EXPECT_EQ(sent.credentials, service::Credentials::Include);
    EXPECT_EQ(service::headerValue(sent.headers, "Accept"), QByteArray("application/json"));
    EXPECT_FALSE(sent.body);
    // Comes from the scripted body and not from the request: the first row asks from 2024-02-26,
    // yet the report says 2024-03-01.
    EXPECT_EQ(report.from, "2024-03-01");
}

// The rows cover how the URL is joined. A base that ends in a slash gets no second one and keeps
// its own path, so ".../stats/" becomes ".../stats/statistics". An empty bound is left out of the
// query, and with both empty there is no question mark either.
INSTANTIATE_TEST_SUITE_P(
    Table, StatisticsRequest,
    ::testing::Values(UrlCase{"both_bounds",
                              "https://kiv.example/stats/",
                              {"2024-02-26", "2024-03-03"},
                              "https://kiv.example/stats/statistics?from=2024-02-26&to=2024-03-03"},
                      UrlCase{"only_to",
                              "http://127.0.0.1:9",
                              {"", "2024-03-03"},
                              "http://127.0.0.1:9/statistics?to=2024-03-03"},
                      UrlCase{"no_bounds_no_question_mark",
                              "http://127.0.0.1:9",
                              {"", ""},
                              "http://127.0.0.1:9/statistics"}),
    [](const auto& info) { return std::string(info.param.name); });

struct ErrorCase {
    const char* name;
    ScriptedReply reply;
    int status;
    QString message;
    // nullopt when the reply names no error code, which differs from an empty code.
    std::optional<QString> code;
};

class StatisticsErrors : public ::testing::TestWithParam<ErrorCase> {};

TEST_P(StatisticsErrors, AreStatsClientErrors) {
    FakeTransport transport;
    transport.push(GetParam().reply);
    StatsClient client(transport, statsAt("http://127.0.0.1:9"));
    // Only StatsClientError is caught here. An exception of another type leaves the test body, and
    // GoogleTest reports that as a failure.
    try {
        runSync(client.statistics({"2024-01-01", "2024-01-02"}));
        FAIL() << "no error";
    } catch (const StatsClientError& e) {
        EXPECT_EQ(e.name(), "StatsClientError");
        EXPECT_EQ(e.statusCode(), GetParam().status);
        EXPECT_EQ(e.message(), GetParam().message);
        EXPECT_EQ(e.code(), GetParam().code);
    }
}

// The message and the code are taken from the "message" and "error" fields of the JSON body. With
// an empty body the message is built from the status, so 503 gives "Request failed with status
// 503" and no code.
INSTANTIATE_TEST_SUITE_P(
    Table, StatisticsErrors,
    ::testing::Values(
        ErrorCase{"unauthorised",
                  ScriptedReply::json(401, R"({"message":"Нужен вход","error":"unauthorized"})"),
                  401, "Нужен вход", "unauthorized"},
        ErrorCase{
            "range_too_long",
            ScriptedReply::json(
                422,
                R"({"message":"Период не может быть длиннее 366 дней","error":"range_too_long"})"),
            422, "Период не может быть длиннее 366 дней", "range_too_long"},
        ErrorCase{"empty_body", ScriptedReply::json(503, ""), 503, "Request failed with status 503",
                  std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

// When the transport itself fails there is no status or body to report, and the caller gets
// service::TransportError. Code that calls statistics() has to expect this type besides
// StatsClientError.
TEST(StatisticsClient, PassesTransportFailuresThrough) {
    FakeTransport transport;
    transport.push(ScriptedReply::failure());
    StatsClient client(transport, statsAt("http://127.0.0.1:9"));
    EXPECT_THROW(runSync(client.statistics({"2024-01-01", "2024-01-02"})), service::TransportError);
}

// Both bounds are part of the key, so ranges that differ in either date get different keys. The
// bounds are compared by name, as the order in which they are inserted into a QJsonObject does not
// matter.
TEST(StatisticsClient, KeyIsTheRange) {
    EXPECT_EQ(statisticsKey({"2024-01-01", "2024-01-31"}),
              (QJsonArray{"stats", "statistics",
                          QJsonObject{{"from", "2024-01-01"}, {"to", "2024-01-31"}}}));
}

}  // namespace
}  // namespace kiv::stats
