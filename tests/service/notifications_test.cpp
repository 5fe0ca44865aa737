/*
 * Covers notifications from the raw event stream up to the provider's list. The parser turns bytes
 * into events, the client turns events into records or errors, and the provider merges records by
 * id, picks the latest one and reopens the stream when it ends or fails. Most tests script the
 * replies with a fake transport and move a manual clock by hand, so reconnection delays are exact
 * and nothing really waits; one group uses a real HTTP server for answers without a body.
 */
#include "fake_transport.h"
#include "run_sync.h"
#include "service/clients/notifications_provider.h"
#include "service/clients/sse_parser.h"
#include "service/http/network_transport.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <thread>

namespace kiv::service {
namespace {

using testing::FakeTransport;
using testing::runSync;
using testing::ScriptedReply;

// Writes an event as "type|data", so that a whole result can be compared as a list of strings.
QStringList collect(const std::vector<SseEvent>& events) {
    QStringList out;
    for (const auto& e : events) out << e.type + "|" + e.data;
    return out;
}

struct SseCase {
    const char* name;
    QByteArray stream;
    QStringList expected;
};

class SseBlocks : public ::testing::TestWithParam<SseCase> {};

// Every way of cutting the stream in two gives the same events as feeding it whole.
TEST_P(SseBlocks, SameEventsWhereverTheBytesSplit) {
    const SseCase& c = GetParam();
    // Runs from 0 up to and including the full size, so an empty first or second piece is tried
    // too, as are cuts inside a line ending or a two-byte letter. A new parser is made for each
    // cut, since it keeps unfinished input between calls.
    for (qsizetype cut = 0; cut <= c.stream.size(); ++cut) {
        SseParser parser;
        QStringList events = collect(parser.feed(c.stream.left(cut)));
        events << collect(parser.feed(c.stream.mid(cut)));
        EXPECT_EQ(events, c.expected) << c.name << " cut at " << cut;
    }
}

// Data lines are joined with a line feed and lose their leading spaces. A block holding just a
// comment still comes out of the parser, as a message with empty data, which the client later
// ignores. The unfinished "data: 3" yields nothing because no blank line closes it.
INSTANTIATE_TEST_SUITE_P(
    Sse, SseBlocks,
    ::testing::Values(SseCase{"two data lines",
                              "event: notification\ndata: {\"a\":\ndata:   1}\n\n",
                              {"notification|{\"a\":\n1}"}},
                      SseCase{"no event line is a message", "data: x\n\n", {"message|x"}},
                      SseCase{"comment only gives nothing", ": keep-alive\n\n", {"message|"}},
                      SseCase{"CR before LF dropped, other fields ignored",
                              "id: 7\r\nretry: 10\r\nevent: notification\r\ndata: ё\r\n\n",
                              {"notification|ё"}},
                      SseCase{"two events and an unfinished one",
                              "data: 1\n\nevent: e\ndata: 2\n\ndata: 3",
                              {"message|1", "e|2"}}));

TEST(Sse, MultiByteCharacterSplitAcrossPieces) {
    SseParser parser;
    const QByteArray text = "data: \xD0\xB9\n\n";  // "й"
    // The first seven bytes are "data: " and half of the letter. Decoding them at once would spoil
    // the character, so the parser has to hold bytes until the block is complete.
    EXPECT_TRUE(parser.feed(text.left(7)).empty());
    EXPECT_EQ(collect(parser.feed(text.mid(7))), QStringList{"message|й"});
}

// Builds one complete event block, blank line included, so that results can be joined into a
// stream. The record has no kind and so does not count as an AI suggestion.
QByteArray notification(const char* id, const char* createdAt, const char* status = "delivered") {
    return QByteArray("event: notification\ndata: {\"id\":\"") + id + "\",\"status\":\"" + status +
           "\",\"title\":\"t\",\"createdAt\":\"" + createdAt + "\"}\n\n";
}

class NotificationsTest : public ::testing::Test {
protected:
    // Members are initialized in the order they are declared, so the transport and the clock exist
    // before the client and the provider that use them.
    NotificationsTest() : client(transport, Environment{}), provider(client, clock) {}
    FakeTransport transport;
    ManualScheduler clock;
    NotificationsClient client;
    NotificationsProvider provider;
};

TEST_F(NotificationsTest, StreamDeliversEachNotificationOnceInCreationOrder) {
    int streams = 0;
    transport.setHandler([&](const Request& r) {
        // The list request is told from the stream by its query. It answers with nothing, so what
        // the provider ends up holding came through the stream.
        if (r.url.contains("/notifications?"))
            return ScriptedReply::json(200, R"({"notifications":[]})");
        // A stream that ended well is reopened at once. Refusing the second one makes the provider
        // wait on the manual clock, which lets start() return.
        if (++streams > 1) return ScriptedReply::json(503, "");
        const QByteArray body = notification("n1", "2024-05-01T10:00:00.000Z") + ": ping\n\n" +
                                notification("n2", "2024-05-01T09:00:00Z", "unread") +
                                notification("n1", "2024-05-01T10:00:00.000Z");
        ScriptedReply reply{200, {}, false, {}};
        // Pieces of seven bytes cut across lines and events, as a network may do.
        for (qsizetype i = 0; i < body.size(); i += 7) reply.pieces << body.mid(i, 7);
        return reply;
    });
    provider.start();
    ASSERT_EQ(provider.notifications().size(), 2);
    // Newest first by creation time: n1 from 10:00 stands before n2 from 09:00, and the repeated
    // n1 adds no second entry.
    EXPECT_EQ(provider.notifications()[0].value("id"), "n1");
    EXPECT_EQ(provider.notifications()[1].value("id"), "n2");
    EXPECT_EQ(provider.latest()->value("id"), "n1");
    EXPECT_EQ(headerValue(transport.requests.back().headers, "Accept"), "text/event-stream");
    provider.stop();
}

// Regression: an AI suggestion used to be the toast's notification when it was the newest.
TEST_F(NotificationsTest, LatestSkipsAiSuggestionsAndReadOnes) {
    const auto record = [](const char* id, const char* kind, const char* status,
                           const char* createdAt) {
        return QJsonObject{
            {"id", id}, {"kind", kind}, {"status", status}, {"createdAt", createdAt}};
    };
    provider.upsert(record("s1", "ai_suggestion", "delivered", "2024-05-01T10:00:00Z"));
    EXPECT_FALSE(provider.latest()) << "a lone suggestion is not shown";
    provider.upsert(record("r1", "writing_streak", "read", "2024-05-01T11:00:00Z"));
    // The oldest of the three, yet the one expected: s1 is a suggestion and r1 has been read.
    provider.upsert(record("d1", "writing_streak", "delivered", "2024-05-01T09:00:00Z"));
    ASSERT_TRUE(provider.latest());
    EXPECT_EQ(provider.latest()->value("id"), "d1");
    // Being the newest of all does not help a suggestion to displace d1.
    provider.upsert(record("s2", "ai_suggestion", "delivered", "2024-05-01T12:00:00Z"));
    EXPECT_EQ(provider.latest()->value("id"), "d1");
}

TEST_F(NotificationsTest, ReconnectionBacksOffAndResetsAfterAGoodStream) {
    // Requests to the stream: 1-3 fail, 4 ends normally, then all fail.
    int streams = 0;
    transport.setHandler([&](const Request& r) {
        // The list request fails as well, which must not add a wait of its own to the delays
        // collected below.
        if (r.url.contains("/notifications?")) return ScriptedReply::failure();
        ++streams;
        return streams == 4 ? ScriptedReply::json(200, "")
                            : ScriptedReply::json(503, R"({"message":"down"})");
    });
    provider.start();
    std::vector<qint64> delays;
    for (int i = 0; i < 8; ++i) {
        delays.push_back(clock.nextDelay());
        // Moves the clock by exactly the pending delay, so each turn fires one reconnection.
        clock.advance(clock.nextDelay());
    }
    // Requests 1 to 3 fail and wait 2, 4 and 8 seconds. Request 4 ends normally, so request 5
    // follows at once and its failure starts again at 2 seconds. The waits then double up to 16
    // and stop growing at 20. The last advance sends request 10.
    EXPECT_EQ(delays, (std::vector<qint64>{2000, 4000, 8000, 2000, 4000, 8000, 16000, 20000}));
    EXPECT_EQ(streams, 10);
    provider.stop();
    // Stopping has to cancel the waiting reconnection. The minute that follows is longer than the
    // longest delay, so a timer left behind would show up as an eleventh request.
    EXPECT_EQ(clock.pendingCount(), 0u);
    clock.advance(60000);
    EXPECT_EQ(streams, 10);
}

TEST_F(NotificationsTest, StreamsThatEndAsSoonAsTheyOpenAreNotReopenedInABusyLoop) {
    int streams = 0;
    transport.setHandler([&](const Request& r) {
        if (r.url.contains("/notifications?")) return ScriptedReply::failure();
        ++streams;
        return ScriptedReply::json(200, "");
    });
    provider.start();
    EXPECT_EQ(streams, 2);  // the first end reopens at once, the second in a row waits
    std::vector<qint64> delays;
    for (int i = 0; i < 6; ++i) {
        delays.push_back(clock.nextDelay());
        clock.advance(clock.nextDelay());
    }
    // Streams that open and end straight away wait on the same growing scale as failures. Two
    // requests at the start and one after each of the six waits make eight.
    EXPECT_EQ(delays, (std::vector<qint64>{2000, 4000, 8000, 16000, 20000, 20000}));
    EXPECT_EQ(streams, 8);
    // The waits grow although these ends are not counted as failures: the server did answer each
    // time.
    EXPECT_EQ(provider.consecutiveFailures(), 0);
    provider.stop();
}

TEST_F(NotificationsTest, RefusedStreamReportsTheServiceMessage) {
    // A message in the answer's body is used as it is. The second reply has an empty body, so the
    // text is made from the status code. Replies are used in the order they are pushed, which
    // matches the order of the expected texts.
    transport.push(ScriptedReply::json(401, R"({"message":"expired"})"));
    transport.push(ScriptedReply::json(502, ""));
    for (const QString& expected :
         {QString("expired"), QString("Notifications stream failed: 502")}) {
        try {
            runSync(client.stream({}, [](const QJsonObject&) {}));
            ADD_FAILURE() << "no error";
        } catch (const NotificationsClientError& e) {
            EXPECT_EQ(e.message(), expected);
        }
    }
}

struct StreamDataCase {
    const char* name;
    QByteArray body;
    // Ids in order of delivery, including those that came before a failure.
    QStringList delivered;
    bool fails;
};

class StreamData : public ::testing::TestWithParam<StreamDataCase> {};

TEST_P(StreamData, DeliversRecordsAndFailsOnlyOnDataThatIsNotJson) {
    const StreamDataCase& c = GetParam();
    FakeTransport transport;
    transport.push(ScriptedReply::json(200, c.body));
    NotificationsClient client(transport, Environment{});
    QStringList delivered;
    bool failed = false;
    try {
        // Records are passed on as they are read, so one that came before the broken data has
        // already been delivered when the error is thrown.
        runSync(client.stream(
            {}, [&](const QJsonObject& r) { delivered << r.value("id").toString(); }));
    } catch (const NotificationsClientError&) {
        failed = true;
    }
    EXPECT_EQ(delivered, c.delivered) << c.name;
    EXPECT_EQ(failed, c.fails) << c.name;
}

// Text such as "{oops" or "1,2" does not parse as a single JSON value and fails the stream. 42 and
// "x" do parse but are not objects, so they are skipped and the record after them still arrives.
// Empty data and events of another type are not treated as records either.
INSTANTIATE_TEST_SUITE_P(
    Notifications, StreamData,
    ::testing::Values(
        StreamDataCase{
            "record then data that is not JSON",
            notification("n1", "2024-05-01T10:00:00Z") + "event: notification\ndata: {oops\n\n",
            {"n1"},
            true},
        StreamDataCase{
            "two values are not one JSON text", "event: notification\ndata: 1,2\n\n", {}, true},
        StreamDataCase{"JSON that is no record is passed over",
                       "event: notification\ndata: 42\n\nevent: notification\ndata: \"x\"\n\n" +
                           notification("n1", "2024-05-01T10:00:00Z"),
                       {"n1"},
                       false},
        StreamDataCase{"empty data and other types are ignored",
                       "event: notification\n\nevent: ping\ndata: {\"id\":\"p\"}\n\n" +
                           notification("n2", "2024-05-01T10:00:00Z"),
                       {"n2"},
                       false}));

// Answers that by definition have no body fail the stream instead of ending it at once (which
// would reopen it at once, over and over); an empty 200 is a stream that ended.
struct BodilessCase {
    int status;
    bool fails;
};

class StreamOverTheNetwork : public ::testing::TestWithParam<BodilessCase> {};

TEST_P(StreamOverTheNetwork, AnswerWithoutBodyFailsTheStream) {
    const BodilessCase& c = GetParam();
    httplib::Server server;
    server.Get("/stream",
               [&](const httplib::Request&, httplib::Response& res) { res.status = c.status; });
    // With one request per connection the server closes it after the answer.
    server.set_keep_alive_max_count(1);  // so that stopping never waits for an idle connection
    const int port = server.bind_to_any_port("127.0.0.1");
    // Checked before the thread is started, because an early return past a running std::thread
    // would end the whole program.
    ASSERT_GT(port, 0);
    // Listening blocks until stop() is called, so it needs its own thread while this one runs the
    // client.
    std::thread thread([&] { server.listen_after_bind(); });
    NetworkTransport transport;
    Environment environment;
    environment.notificationsBaseUrl = QStringLiteral("http://127.0.0.1:%1").arg(port);
    NotificationsClient client(transport, environment);
    QString failure;
    try {
        runSync(client.stream({}, [](const QJsonObject&) {}));
    } catch (const NotificationsClientError& e) {
        failure = e.message();
    }
    // The thread must be stopped and joined before the server and the case it refers to go out of
    // scope.
    server.stop();
    thread.join();
    EXPECT_EQ(failure, c.fails ? QStringLiteral("Notifications stream failed: %1").arg(c.status)
                               : QString());
}

INSTANTIATE_TEST_SUITE_P(Notifications, StreamOverTheNetwork,
                         ::testing::Values(BodilessCase{204, true}, BodilessCase{205, true},
                                           BodilessCase{200, false}));

TEST_F(NotificationsTest, ListAndActionsBuildTheirAddresses) {
    // One body serves all four calls: the list reads "notifications" and the actions read
    // "notification".
    transport.setHandler([](const Request&) {
        return ScriptedReply::json(
            200,
            R"({"notifications":[{"id":"a"}],"notification":{"id":"a/b","createdAt":"2024-01-01T00:00:00Z"}})");
    });
    EXPECT_EQ(runSync(client.list()).size(), 1);
    runSync(client.list("unread", 50));
    // The slash in the id has to be sent as %2F, or it would split the id into two path segments
    // and address something else.
    runSync(provider.markReadAsync("a/b"));
    runSync(provider.dismissAsync("a/b"));
    EXPECT_EQ(transport.requests[0].url, "http://127.0.0.1:8794/notifications");
    EXPECT_EQ(transport.requests[1].url,
              "http://127.0.0.1:8794/notifications?status=unread&limit=50");
    EXPECT_EQ(transport.requests[2].url, "http://127.0.0.1:8794/notifications/a%2Fb/read");
    EXPECT_EQ(transport.requests[3].url, "http://127.0.0.1:8794/notifications/a%2Fb/dismiss");
    EXPECT_EQ(transport.requests[2].method, "POST");
    // Both actions return the same id, so the second updates the entry that the first added. The
    // list calls go straight to the client and leave the provider alone.
    EXPECT_EQ(provider.notifications().size(), 1);
}

TEST_F(NotificationsTest, ActionAnswerWithoutARecordFailsAndLeavesTheList) {
    provider.upsert(
        QJsonObject{{"id", "a"}, {"status", "delivered"}, {"createdAt", "2024-01-01T00:00:00Z"}});
    // No member, a null member and an empty body are all treated as a missing record, even though
    // the HTTP status is 200.
    for (const QByteArray& answer :
         {QByteArray("{}"), QByteArray(R"({"notification":null})"), QByteArray("")}) {
        transport.push(ScriptedReply::json(200, answer));
        try {
            runSync(provider.markReadAsync("a"));
            ADD_FAILURE() << answer.constData() << ": no error";
        } catch (const NotificationsClientError& e) {
            EXPECT_EQ(e.message(), "Notification response missing notification");
            // The client makes this error itself, so the 500 does not come from the server's
            // answer.
            EXPECT_EQ(e.statusCode(), 500);
        }
    }
    // The entry keeps its old status, because the provider changes it from the returned record and
    // not in advance.
    ASSERT_EQ(provider.notifications().size(), 1);
    EXPECT_EQ(provider.notifications()[0].value("status"), "delivered");
}

TEST(NotificationsTeardown, ProviderDestroyedWhileAnActionRunsIsLeftAlone) {
    for (const bool dismiss : {false, true}) {
        FakeTransport transport;
        ManualScheduler clock;
        NotificationsClient client(transport, Environment{}, clock);
        // The reply is held back until open() is called, which leaves the action unfinished while
        // the provider is destroyed.
        transport.setHandler([](const Request&) {
            return ScriptedReply::heldJson(
                200, R"({"notification":{"id":"a","createdAt":"2024-01-01T00:00:00Z"}})");
        });
        // Created with new so that it can be deleted in the middle of the call, before the client
        // and the clock it uses.
        auto* provider = new NotificationsProvider(client, clock);
        if (dismiss) {
            provider->dismiss("a");
        } else {
            provider->markRead("a");
        }
        ASSERT_EQ(transport.gates.size(), 1u);
        delete provider;
        EXPECT_TRUE(transport.requests[0].signal.aborted())
            << "the provider's end cancels its calls";
        // Lets the held answer through after the provider is gone. The resumed call must not touch
        // the deleted object, and no timer may remain on the clock.
        transport.open(0);
        EXPECT_EQ(clock.pendingCount(), 0u);
    }
}

}  // namespace
}  // namespace kiv::service
