/*
 * Checks what fetchJson makes of a reply: a JSON value for a 2xx status, a client error for
 * another status, and distinct errors for a broken connection, a cancelled call and an expired
 * limit. Most tests script the replies through FakeTransport and move time by hand with
 * ManualScheduler, so a long limit costs no real waiting. One test talks to a real socket that
 * stays silent. The last tests cover the helpers that turn a caught error into text for display.
 */
#include "service/http/fetch_json.h"
#include "fake_transport.h"
#include "run_sync.h"
#include "service/clients/ai_client.h"
#include "service/clients/notifications_client.h"
#include "service/http/network_transport.h"

#include <gtest/gtest.h>
#include <QDeadlineTimer>
#include <QJsonArray>
#include <QJsonObject>
#include <QTcpServer>
#include <QTcpSocket>

namespace kiv::service {
namespace {

using testing::FakeTransport;
using testing::ScriptedReply;

struct FetchCase {
    const char* name;
    int status;
    QByteArray body;
    QJsonValue expected;  // for success
    QString message;      // for failure
    // Optional, so a reply without a code is told apart from one whose code is an empty string.
    std::optional<QString> code;
    // Only the presence of details is compared, not their content.
    bool hasDetails = false;
};

class FetchJsonCases : public ::testing::TestWithParam<FetchCase> {};

// One body serves both outcomes: the row's status decides whether a value or an error is expected,
// and the fields of the other outcome are ignored.
TEST_P(FetchJsonCases, DecodesBodyOrFailsWithClientError) {
    const FetchCase& c = GetParam();
    FakeTransport transport;
    transport.push(ScriptedReply::json(c.status, c.body));
    Request request;
    request.url = QStringLiteral("http://host/x");
    // QCoro tasks start running at once, so the request may already have failed here. The
    // exception is kept in the task and comes out when the task is awaited, which is why creating
    // it outside the try block below is fine.
    auto task = fetchJson(request, {&transport, raiseAs<BackendClientError>()});
    if (c.status >= 200 && c.status < 300) {
        EXPECT_EQ(testing::runSync(std::move(task)), c.expected) << c.name;
        return;
    }
    // Written as try and catch rather than EXPECT_THROW because the fields of the error are
    // examined too. An exception of another type escapes and fails the test.
    try {
        testing::runSync(std::move(task));
        FAIL() << c.name << ": no error";
    } catch (const BackendClientError& e) {
        EXPECT_EQ(e.name(), "BackendClientError");
        EXPECT_EQ(e.statusCode(), c.status);
        EXPECT_EQ(e.message(), c.message) << c.name;
        EXPECT_EQ(e.code(), c.code);
        EXPECT_EQ(e.details().has_value(), c.hasDetails);
    }
}

// On success, text that is not JSON is wrapped as {"message": text}. On failure the message comes
// from a JSON object's "message", or from the whole body if it is not JSON. A JSON array, a null
// message or an empty body gives neither, so status 422 with "[1,2]" reads "Request failed with
// status 422". The object's "error" field becomes the code.
INSTANTIATE_TEST_SUITE_P(
    FetchJson, FetchJsonCases,
    ::testing::Values(
        FetchCase{"empty 200 is null", 200, "", QJsonValue::Null, {}, {}},
        FetchCase{"json object", 200, R"({"a":1})", QJsonObject{{"a", 1}}, {}, {}},
        FetchCase{"scalar json", 200, "42", 42, {}, {}},
        FetchCase{
            "non-json success wraps text", 200, "hello", QJsonObject{{"message", "hello"}}, {}, {}},
        FetchCase{"empty 500", 500, "", {}, "Request failed with status 500", std::nullopt},
        FetchCase{"array error body ignored",
                  422,
                  "[1,2]",
                  {},
                  "Request failed with status 422",
                  std::nullopt},
        FetchCase{"error body fields",
                  409,
                  R"({"message":"Conflict!","error":"version","details":{"v":3}})",
                  {},
                  "Conflict!",
                  QStringLiteral("version"),
                  true},
        FetchCase{"null message falls back",
                  400,
                  R"({"message":null})",
                  {},
                  "Request failed with status 400",
                  std::nullopt},
        FetchCase{"html page is the message",
                  502,
                  "<html>Bad gateway</html>",
                  {},
                  "<html>Bad gateway</html>",
                  std::nullopt}));

TEST(FetchJson, AddsAcceptUnlessCallerSetOne) {
    FakeTransport transport;
    transport.push(ScriptedReply::json(200, "{}"));
    transport.push(ScriptedReply::json(200, "{}"));
    Request plain;
    plain.url = QStringLiteral("http://host/a");
    testing::runSync(fetchJson(plain, {&transport, {}}));
    Request stream = plain;
    // Lower case on purpose: header names match without regard to case, so this must count as the
    // caller's Accept. The size check below proves that no second one was added.
    stream.headers.append(qMakePair(QByteArray("accept"), QByteArray("text/event-stream")));
    testing::runSync(fetchJson(stream, {&transport, {}}));
    EXPECT_EQ(headerValue(transport.requests[0].headers, "Accept"), "application/json");
    EXPECT_EQ(headerValue(transport.requests[1].headers, "Accept"), "text/event-stream");
    EXPECT_EQ(transport.requests[1].headers.size(), 1);
}

TEST(FetchJson, TransportFailureAndCancellationStayTheirOwnErrors) {
    FakeTransport transport;
    // One reply is enough for two calls, because FakeTransport checks the signal before it takes a
    // reply and the second call is already cancelled.
    transport.push(ScriptedReply::failure());
    Request request;
    request.url = QStringLiteral("http://host/a");
    EXPECT_THROW(testing::runSync(fetchJson(request, {&transport, {}})), TransportError);
    AbortController controller;
    controller.abort();
    request.signal = controller.signal();
    EXPECT_THROW(testing::runSync(fetchJson(request, {&transport, {}})), CancelledError);
}

// --- time limits ------------------------------------------------------------------------------

struct LimitCase {
    const char* name;
    // Gives client methods with different parameters one shape. The transport and scheduler are
    // passed by reference, so they must outlive the returned task.
    std::function<QCoro::Task<>(Transport&, Scheduler&, AbortSignal)> call;
    qint64 limitMs;
};

class CallLimits : public ::testing::TestWithParam<LimitCase> {};

// Pins the limit to the millisecond: with 5000, the call must still be pending after 4999 and
// finished after one more.
TEST_P(CallLimits, StalledCallFailsWithATimeoutWhenItsLimitRunsOut) {
    const LimitCase& c = GetParam();
    FakeTransport transport;
    // A stalled reply waits on a gate that no one opens, so the request's signal is the one thing
    // that can end it. FakeTransport then throws CancelledError, which must reach the caller as
    // NetworkTimeoutError.
    transport.setHandler([](const Request&) { return ScriptedReply::stall(); });
    ManualScheduler clock;
    // The empty signal means no caller can cancel, leaving the limit as the sole way out.
    testing::Pending<bool> call(testing::completes(c.call(transport, clock, {})));
    clock.advance(c.limitMs - 1);
    ASSERT_FALSE(call.done()) << c.name;
    ASSERT_EQ(transport.requests.size(), 1u);
    // The recorded request is a copy, but its signal shares state with the one in flight, so the
    // abort can be observed through it later.
    EXPECT_FALSE(transport.requests[0].signal.aborted());
    clock.advance(1);
    ASSERT_TRUE(call.done()) << c.name;
    EXPECT_TRUE(transport.requests[0].signal.aborted()) << "the request itself is cancelled";
    try {
        call.get();
        FAIL() << c.name;
    } catch (const NetworkTimeoutError& e) {
        EXPECT_EQ(e.timeoutMs(), c.limitMs);
        EXPECT_TRUE(isNetworkFailure(std::current_exception()));
    }
    // The timer must not stay behind in the scheduler once the call has ended.
    EXPECT_EQ(clock.pendingCount(), 0u);
}

// A limit of 0 stands for the default, as the "any call" row shows by expecting kRequestTimeoutMs.
QCoro::Task<> fetchWithLimit(Transport& t, Scheduler& clock, AbortSignal signal, qint64 limit) {
    Request request;
    request.url = QStringLiteral("http://host/a");
    request.signal = std::move(signal);
    request.timeoutMs = limit;
    co_await fetchJson(request, {&t, {}, &clock});
}

INSTANTIATE_TEST_SUITE_P(
    FetchJson, CallLimits,
    ::testing::Values(LimitCase{"any call",
                                [](Transport& t, Scheduler& c, AbortSignal s) {
                                    return fetchWithLimit(t, c, s, 0);
                                },
                                kRequestTimeoutMs},
                      LimitCase{"its own limit",
                                [](Transport& t, Scheduler& c, AbortSignal s) {
                                    return fetchWithLimit(t, c, s, 5000);
                                },
                                5000},
                      LimitCase{"AI analysis",
                                [](Transport& t, Scheduler& c, AbortSignal s) -> QCoro::Task<> {
                                    // The client lives in the coroutine's frame, so it stays valid
                                    // while the call is suspended. The lambda captures nothing:
                                    // what a coroutine needs after suspending must be a parameter
                                    // or a local, since captures belong to the lambda object.
                                    AiClient ai(t, Environment{}, c);
                                    co_await ai.analyzeNote(QJsonObject{}, s);
                                },
                                kAnalysisTimeoutMs},
                      LimitCase{"stored analysis",
                                [](Transport& t, Scheduler& c, AbortSignal s) -> QCoro::Task<> {
                                    AiClient ai(t, Environment{}, c);
                                    co_await ai.getNoteAnalysis(QStringLiteral("n"), s);
                                },
                                kRequestTimeoutMs},
                      LimitCase{"opening the event stream",
                                [](Transport& t, Scheduler& c, AbortSignal s) -> QCoro::Task<> {
                                    NotificationsClient client(t, Environment{}, c);
                                    // The callback is empty because the stream never opens, so no
                                    // event can arrive.
                                    co_await client.stream(s, [](const QJsonObject&) {});
                                },
                                kRequestTimeoutMs}));

TEST(FetchJson, CallerCancellingBeforeTheLimitIsACancellationNotATimeout) {
    FakeTransport transport;
    transport.setHandler([](const Request&) { return ScriptedReply::stall(); });
    ManualScheduler clock;
    AbortController caller;
    testing::Pending<bool> call(
        testing::completes(fetchWithLimit(transport, clock, caller.signal(), 0)));
    // Must stay below kRequestTimeoutMs, or the limit would end the call before the caller does.
    clock.advance(1000);
    // For FakeTransport an abort by the caller and one by the limit look the same, so fetchJson
    // has to tell them apart by their origin.
    caller.abort();
    ASSERT_TRUE(call.done());
    EXPECT_THROW(call.get(), CancelledError);
    EXPECT_EQ(clock.pendingCount(), 0u);
}

TEST(FetchJson, ListenerThatAcceptsAndNeverAnswersTimesOutOverTheNetwork) {
    QTcpServer silent;
    // Port 0 lets the system choose a free port, which serverPort() reports below.
    ASSERT_TRUE(silent.listen(QHostAddress::LocalHost, 0));
    ManualScheduler clock;
    NetworkTransport transport;
    Request request;
    request.url = QStringLiteral("http://127.0.0.1:%1/auth/refresh").arg(silent.serverPort());
    testing::Pending<bool> call(
        testing::completes([](NetworkTransport& t, Scheduler& c, Request r) -> QCoro::Task<> {
            co_await fetchJson(r, {&t, {}, &c});
        }(transport, clock, request)));
    QTcpSocket* accepted = nullptr;
    // Real time, unlike the manual clock: it bounds how long the test waits for the socket, not
    // the request's own limit.
    const QDeadlineTimer patience(15000);
    // Both ends of the connection live in this thread, so events must be processed for either to
    // progress. Waiting for readable bytes proves the request was really sent, not merely that a
    // connection was made.
    while (!(accepted && accepted->bytesAvailable() > 0) && !patience.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        if (!accepted) accepted = silent.nextPendingConnection();
    }
    // The request has reached the listener, which says nothing; the limit is all that ends it.
    ASSERT_TRUE(accepted && accepted->bytesAvailable() > 0);
    EXPECT_FALSE(call.done());
    clock.advance(kRequestTimeoutMs);
    EXPECT_THROW(call.get(), NetworkTimeoutError);
}

std::exception_ptr backendError(int status, const QString& message) {
    return std::make_exception_ptr(BackendClientError(message, status));
}

TEST(ErrorText, MessageWithFallback) {
    EXPECT_EQ(errorMessageOr(backendError(404, "Not here"), "fb"), "Not here");
    EXPECT_EQ(errorMessageOr(std::make_exception_ptr(TransportError("refused")), "fb"), "refused");
    // An exception that is not an error class carries no text, so the fallback is used, as it is
    // for a null pointer.
    EXPECT_EQ(errorMessageOr(std::make_exception_ptr(42), "fb"), "fb");
    EXPECT_EQ(errorMessageOr(nullptr, "fb"), "fb");
}

TEST(ErrorText, ServerFaultSummary) {
    // There is no markup in this body; 300 characters in a row are enough to have it replaced by
    // the short text with the status.
    const auto html = serverFaultSummary(backendError(502, QString(300, 'x')), "notes");
    ASSERT_TRUE(html);
    EXPECT_EQ(html->message, "Сервер вернул HTTP 502.");
    EXPECT_EQ(html->source, "notes");
    // Short, but recognisable as an HTML page, so it is replaced as well.
    const auto page = serverFaultSummary(backendError(500, "<!DOCTYPE html> oops"), "session");
    EXPECT_EQ(page->message, "Сервер вернул HTTP 500.");
    // A readable message is kept, with its ends trimmed and inner runs of whitespace reduced to
    // one space.
    const auto spaced = serverFaultSummary(backendError(503, "  Storage \n\t down  "), "session");
    EXPECT_EQ(spaced->message, "Storage down");
    // No summary for a 4xx status, nor below for another client's error even with status 500.
    EXPECT_FALSE(serverFaultSummary(backendError(404, "x"), "notes"));
    EXPECT_FALSE(serverFaultSummary(std::make_exception_ptr(AiClientError("x", 500)), "notes"));
}

}  // namespace
}  // namespace kiv::service
