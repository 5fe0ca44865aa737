// The AI family with a language model configured: a fake OpenAI-compatible endpoint on a loopback
// port answers well, fails or hangs, and the analysis says which engine wrote it.

#include "tests/support/server_in_process.h"

#include "server/ai/chat_model.h"
#include "server/ai/chat_model_config.h"
#include "server/ai/llm_analysis.h"
#include "server/ai/openai_chat_model.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <condition_variable>
#include <fstream>
#include <functional>
#include <mutex>
#include <sstream>
#include <thread>
#include <vector>

namespace kiv::server::test {
namespace {

// The fixture writes this to a key file and the tests later search for it: it must appear in the
// Authorization header and must not appear in the log, the answers or the stored files.
constexpr const char* kKey = "sk-test-7f3a9c1e5b2d";
constexpr const char* kModel = "test-model-1";

/// An OpenAI-compatible chat endpoint under /v1 that records each request and answers as told.
/// A hanging answer waits until release() (called before the endpoint stops).
class FakeChatEndpoint {
public:
    // Good gives a usable answer, ServerError an HTTP 500, and Malformed a valid envelope whose
    // content is prose instead of JSON. Oversized exceeds the reader's limit, and Hang withholds
    // the answer until release().
    enum class Mode { Good, ServerError, Malformed, Oversized, Hang };

    // The route is registered and the port bound before the thread starts, so port() is already
    // valid when the constructor returns and a fixture can build its URL from it.
    explicit FakeChatEndpoint(Mode mode) : m_mode(mode) {
        m_server.Post("/v1/chat/completions", [this](const httplib::Request& req,
                                                     httplib::Response& res) {
            {
                // The lock covers only the recording. It has to be gone before the switch, because
                // the Hang branch locks the same non-recursive mutex again.
                std::lock_guard lock(m_mutex);
                m_requests.push_back(req);
            }
            m_arrived.notify_all();
            switch (m_mode) {
                case Mode::Good: {
                    // This text is itself JSON, but it travels as a string inside the message, so
                    // a client has to parse twice: first the envelope, then the content.
                    const std::string content =
                        R"({"summary":"Модель: день с книгой.","questions":["Что вы вынесли из книги?","О чём хочется спросить автора?"],"moodInsight":"Модель: чтение вас успокаивает."})";
                    json::Object message{{u"role", json::Value(u"assistant")},
                                         {u"content", json::Value(kiv::fromUtf8(content))}};
                    json::Object choice{{u"index", json::Value(0)},
                                        {u"message", json::Value(std::move(message))}};
                    json::Object body{
                        {u"choices", json::Value(json::Array{json::Value(std::move(choice))})}};
                    res.set_content(json::stringify(json::Value(std::move(body))),
                                    "application/json");
                    break;
                }
                case Mode::ServerError:
                    res.status = 500;
                    res.set_content(R"({"error":{"message":"overloaded"}})", "application/json");
                    break;
                case Mode::Malformed:
                    res.set_content(
                        R"({"choices":[{"message":{"content":"Конечно! Вот краткое изложение..."}}]})",
                        "application/json");
                    break;
                case Mode::Oversized: {
                    // Well-formed, but more than a reader should ever take in.
                    const std::string filler(ai::kMaxCompletionBytes, 'x');
                    res.set_content(R"({"choices":[{"message":{"content":"{\"summary\":\")" +
                                        filler + R"(\",\"questions\":[\"?\"]}"}}]})",
                                    "application/json");
                    break;
                }
                case Mode::Hang: {
                    std::unique_lock lock(m_mutex);
                    // The wait gives up the mutex, so requests() and waitForRequests() keep
                    // working while a request hangs. The predicate also lets a request that comes
                    // after release() pass straight through.
                    m_released.wait(lock, [this] { return m_release; });
                    // An empty object has no choices, so a client still listening after the
                    // release gets an answer it cannot use; LlmWaitTest expects that to be
                    // reported as malformed.
                    res.set_content("{}", "application/json");
                    break;
                }
            }
        });
        m_port = m_server.bind_to_any_port("127.0.0.1");
        m_thread = std::thread([this] { m_server.listen_after_bind(); });
    }

    // The order matters: a handler still blocked in Hang would keep the server from winding down,
    // and join() would then wait forever.
    ~FakeChatEndpoint() {
        release();
        m_server.stop();
        m_thread.join();
    }

    void release() {
        {
            std::lock_guard lock(m_mutex);
            // The flag is set under the mutex so that a handler between testing the predicate and
            // going to sleep cannot miss the wake-up. It is not reset, so calling release() again
            // is harmless.
            m_release = true;
        }
        m_released.notify_all();
    }

    [[nodiscard]] int port() const { return m_port; }

    /// Waits until `count` requests have arrived.
    void waitForRequests(std::size_t count) {
        std::unique_lock lock(m_mutex);
        // There is no time limit here, so call this only once another thread is sending the
        // request.
        m_arrived.wait(lock, [&] { return m_requests.size() >= count; });
    }

    std::vector<httplib::Request> requests() {
        // Hands out a copy, because handler threads may append to the vector while the test
        // inspects the result.
        std::lock_guard lock(m_mutex);
        return m_requests;
    }

private:
    // Set once at construction, which is why handler threads read it without the lock.
    Mode m_mode;
    httplib::Server m_server;
    int m_port = 0;
    std::thread m_thread;
    // Guards m_release and m_requests, the state behind the two condition variables: m_released
    // waits on the former, m_arrived on the latter.
    std::mutex m_mutex;
    std::condition_variable m_released;
    std::condition_variable m_arrived;
    bool m_release = false;
    std::vector<httplib::Request> m_requests;
};

/// A loopback port that nothing listens on: bound, read, closed.
int closedPort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the system pick a free port; getsockname() then reads the chosen number back
    // into addr.
    addr.sin_port = 0;
    socklen_t length = sizeof addr;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &length) != 0) {
        ::close(fd);
        return 0;
    }
    ::close(fd);
    // The socket API keeps the port in network byte order, so it is converted before it goes into
    // a URL as a decimal number.
    return ntohs(addr.sin_port);
}

void writeFile(const std::string& path, const std::string& text, mode_t mode) {
    // The stream is a temporary that is destroyed at the end of this statement, so the text is
    // flushed and the file closed before its mode changes.
    std::ofstream(path, std::ios::binary) << text;
    ::chmod(path.c_str(), mode);
}

// Reads raw bytes, so binary files can be searched for a substring as well. A file that cannot be
// opened reads as an empty string.
std::string readAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// One row of the table below: how the endpoint behaves, followed by what the analysis must then
// report about itself.
struct LlmCase {
    // Used as the suffix of the generated test name, so it must be unique and hold only letters,
    // digits and underscores.
    const char* name;
    FakeChatEndpoint::Mode mode;
    bool closed;  ///< point at a port nothing listens on instead
    int timeoutMs;
    const char* engine;
    const char* fallbackReason;  ///< "" when the model answered
};

/// A server whose AI family asks the fake endpoint (or a closed port), with its log collected.
class ModelServerFixture : public TwoUserFixture {
protected:
    ModelServerFixture(FakeChatEndpoint::Mode mode, bool closed, int timeoutMs)
        : m_endpoint(mode), m_closed(closed), m_timeoutMs(timeoutMs) {}

    // The endpoint member is already listening by now, since it starts in the fixture's
    // constructor, so its port can go into the options.
    void configure(ServerOptions& options) override {
        const std::string keyFile = tempDir() + "/ai.key";
        // The key file ends in a newline as a hand-edited one would; the test expects the bare key
        // in the header, so the newline must be dropped on reading.
        writeFile(keyFile, std::string(kKey) + "\n", 0600);
        ai::ChatModelConfig config;
        const int port = m_closed ? closedPort() : m_endpoint.port();
        // The trailing slash is deliberate input: the fake serves only /v1/chat/completions, so
        // base and path must be joined without doubling the slash.
        config.endpoint = "http://127.0.0.1:" + std::to_string(port) + "/v1/";
        config.model = kModel;
        config.keyFile = keyFile;
        config.timeout = std::chrono::milliseconds(m_timeoutMs);
        options.chatModel = ai::makeChatModel(config);
        options.logRequests = true;
        options.logSink = [this](const std::string& line) {
            // The sink may be called from server threads while the test reads log(), hence the
            // mutex on both sides.
            std::lock_guard lock(m_logMutex);
            m_log += line + "\n";
        };
    }

    void TearDown() override {
        // Held requests are let go before the base teardown runs, so it cannot end up waiting for
        // a model that does not answer.
        m_endpoint.release();
        TwoUserFixture::TearDown();
    }

    std::string log() {
        std::lock_guard lock(m_logMutex);
        return m_log;
    }

    FakeChatEndpoint m_endpoint;

private:
    bool m_closed;
    int m_timeoutMs;
    std::mutex m_logMutex;
    std::string m_log;
};

// GoogleTest sets the parameter before it constructs the fixture, so GetParam() may already be
// used in the constructor's initialiser.
class LlmAnalysisTest : public ModelServerFixture, public ::testing::WithParamInterface<LlmCase> {
protected:
    LlmAnalysisTest()
        : ModelServerFixture(GetParam().mode, GetParam().closed, GetParam().timeoutMs) {}
};

// A missing or non-array value gives an empty list, while a non-string element becomes "?", so the
// size still matches the number of elements received.
std::vector<std::string> texts(const json::Value* list) {
    std::vector<std::string> out;
    if (list == nullptr || !list->isArray()) return out;
    for (const json::Value& v : list->asArray())
        out.push_back(v.isString() ? kiv::toUtf8(v.asString()) : "?");
    return out;
}

TEST_P(LlmAnalysisTest, SaysWhichEngineWroteTheAnalysis) {
    const LlmCase& c = GetParam();
    // The noun for "book" occurs five times in two case forms, which should make its base form the
    // first keyword. The title in guillemets is what the entity check looks for.
    const std::string text =
        "Весь вечер читал книгу «Пикник на обочине». Книга странная, книга тревожная, но книга "
        "держит. "
        "Завтра снова возьмусь за книгу.";
    const std::string body =
        R"({"noteId":"note-000000c1","title":"Книга","text":)" + json::quote(kiv::fromUtf8(text)) +
        R"(,"mood":{"value":70,"label":"good","currentActivities":[{"label":"Чтение"}],)"
        R"("plannedActivities":[]},"entities":[]})";

    const Answer first = call(Family::Ai, "POST", "/ai/analyze", alice, body);
    ASSERT_EQ(first.status, 200);
    const bool fromModel = c.fallbackReason[0] == '\0';
    if (c.mode == FakeChatEndpoint::Mode::Hang) {
        // The answer came while the endpoint still holds the request: the timeout bounded the wait.
        ASSERT_EQ(m_endpoint.requests().size(), 1u);
    }

    // Keywords and suggested entities always come from the local engine.
    EXPECT_EQ(texts(first.body.get(u"keywords")).front(), "книга");
    const json::Value* suggested = first.body.get(u"suggestedEntities");
    ASSERT_TRUE(suggested != nullptr && suggested->isArray() && !suggested->asArray().empty());
    EXPECT_EQ(str(suggested->asArray()[0].get(u"name")), "Пикник на обочине");

    if (fromModel) {
        EXPECT_EQ(str(first.body.get(u"summary")), "Модель: день с книгой.");
        EXPECT_EQ(texts(first.body.get(u"reflectionQuestions")),
                  (std::vector<std::string>{"Что вы вынесли из книги?",
                                            "О чём хочется спросить автора?"}));
        EXPECT_EQ(str(first.body.get(u"moodInsight")), "Модель: чтение вас успокаивает.");
    } else {
        // The local wording is not pinned down in full: the summary must keep the book title, and
        // the mood line must show the request's value 70 as 70/100.
        EXPECT_NE(str(first.body.get(u"summary")).find("Пикник на обочине"), std::string::npos);
        EXPECT_GE(texts(first.body.get(u"reflectionQuestions")).size(), 2u);
        EXPECT_NE(str(first.body.get(u"moodInsight")).find("70/100"), std::string::npos);
    }

    // ASSERT_TRUE inside this lambda leaves only the lambda, so the test itself carries on after a
    // failed check.
    const auto checkMeta = [&](const json::Value& answer, bool cached) {
        const json::Value* meta = answer.get(u"modelMeta");
        ASSERT_TRUE(meta != nullptr && meta->isObject());
        EXPECT_EQ(str(meta->get(u"engine")), c.engine);
        EXPECT_EQ(str(meta->get(u"model")), fromModel ? kModel : "kiv-local");
        EXPECT_EQ(str(meta->get(u"name")), fromModel ? kModel : "Kiv local engine");
        // rfind with start position 0 can match only at the very beginning, so this is a prefix
        // test.
        EXPECT_EQ(str(meta->get(u"id")).rfind("analysis-", 0), 0u);
        EXPECT_EQ(*meta->get(u"cached"), json::Value(cached));
        EXPECT_EQ(*meta->get(u"fallback"), json::Value(!fromModel));
        EXPECT_EQ(str(meta->get(u"fallbackReason")), fromModel ? "<none>" : c.fallbackReason);
    };
    checkMeta(first.body, false);

    // The same input again: a model's answer is reused; after a fallback the model is asked anew.
    const Answer again = call(Family::Ai, "POST", "/ai/analyze", alice, body);
    ASSERT_EQ(again.status, 200);
    checkMeta(again.body, fromModel);
    // With a closed port the fake endpoint runs but is not contacted, so there is nothing to
    // count.
    if (!c.closed) {
        EXPECT_EQ(m_endpoint.requests().size(), fromModel ? 1u : 2u);
    }

    // The stored analysis keeps the meta it was made with.
    const Answer stored = call(Family::Ai, "GET", "/ai/notes/note-000000c1/analysis", alice);
    ASSERT_EQ(stored.status, 200);
    // Reading back reports cached as true even for a fallback, whereas the repeated POST reported
    // false for one, because it had produced a new analysis.
    checkMeta(stored.body, true);
    EXPECT_EQ(*stored.body.get(u"summary"), *first.body.get(u"summary"));

    if (!c.closed) {
        // What was sent: the configured model and key, the asked-for format and the note itself.
        const httplib::Request sent = m_endpoint.requests().front();
        EXPECT_EQ(sent.get_header_value("Authorization"), std::string("Bearer ") + kKey);
        const json::Value request = json::parse(sent.body);
        EXPECT_EQ(str(request.get(u"model")), kModel);
        EXPECT_EQ(*request.get(u"temperature"), json::Value(0.3));
        EXPECT_EQ(str(request.get(u"response_format")->get(u"type")), "json_object");
        const json::Array& messages = request.get(u"messages")->asArray();
        ASSERT_EQ(messages.size(), 2u);
        EXPECT_EQ(str(messages[0].get(u"role")), "system");
        EXPECT_EQ(str(messages[1].get(u"role")), "user");
        EXPECT_NE(str(messages[1].get(u"content")).find(text), std::string::npos);
    }

    // A failure is told to the operator; the key is never logged, answered or stored.
    EXPECT_FALSE(log().empty());
    // Both sides are booleans, so a fallback must leave its reason in the log, for example "failed
    // (http_500)" in the server_error case.
    EXPECT_EQ(log().find(std::string("failed (") + c.fallbackReason + ")") != std::string::npos,
              !fromModel)
        << log();
    EXPECT_EQ(log().find(kKey), std::string::npos);
    for (const Answer* a : {&first, &again, &stored})
        EXPECT_EQ(json::stringify(a->body).find(kKey), std::string::npos);
    for (const auto& entry : std::filesystem::directory_iterator(tempDir() + "/data"))
        if (entry.is_regular_file()) {
            EXPECT_EQ(readAll(entry.path()).find(kKey), std::string::npos) << entry.path();
        }
}

// The 20000 ms limits leave ample room, so only the hanging case, at 200 ms, should run into its
// timeout. For closed_port the mode has no effect, because the URL points elsewhere.
INSTANTIATE_TEST_SUITE_P(
    Cases, LlmAnalysisTest,
    ::testing::Values(
        LlmCase{"model_answers", FakeChatEndpoint::Mode::Good, false, 20000, "llm", ""},
        LlmCase{"server_error", FakeChatEndpoint::Mode::ServerError, false, 20000, "local",
                "http_500"},
        LlmCase{"malformed_content", FakeChatEndpoint::Mode::Malformed, false, 20000, "local",
                "malformed"},
        LlmCase{"oversized_answer", FakeChatEndpoint::Mode::Oversized, false, 20000, "local",
                "malformed"},
        LlmCase{"slower_than_timeout", FakeChatEndpoint::Mode::Hang, false, 200, "local",
                "timeout"},
        LlmCase{"closed_port", FakeChatEndpoint::Mode::Good, true, 20000, "local", "unreachable"}),
    [](const auto& info) { return std::string(info.param.name); });

class LlmWaitTest : public ModelServerFixture {
protected:
    // A minute is far longer than the test needs, so the analysis ends through release() and not
    // through its own timeout.
    LlmWaitTest() : ModelServerFixture(FakeChatEndpoint::Mode::Hang, false, 60000) {}
};

TEST_F(LlmWaitTest, OtherAiRequestsAreServedWhileAnAnalysisWaitsForTheModel) {
    ASSERT_EQ(
        putNote(alice, "note-000000d1", "Сад", {"Томаты в саду краснеют, сад требует полива."}),
        200);
    // Atomic because the test reads it while the thread is running; analyseStatus can be a plain
    // int, as it is read only after join().
    std::atomic<bool> analysed{false};
    int analyseStatus = 0;
    std::thread analysis([&] {
        analyseStatus =
            call(Family::Ai, "POST", "/ai/analyze", alice,
                 R"({"noteId":"note-000000d2","title":"Сад","text":"Поливаю сад и томаты."})")
                .status;
        analysed = true;
    });
    // Once the endpoint has recorded the request, the analysis is known to be waiting for the
    // model, so the next call really overlaps with it.
    m_endpoint.waitForRequests(1);

    // The analysis of the same user is still waiting for the model, yet the index answers.
    const Answer similar =
        call(Family::Ai, "POST", "/ai/similar", alice, R"({"text":"томаты в саду","limit":3})");
    // From the thread's start to join() the checks are EXPECT, not ASSERT: an early return would
    // destroy a joinable std::thread, which terminates the program.
    EXPECT_EQ(similar.status, 200);
    // Only note-000000d1 was saved; the text under analysis was sent in a request body and is not
    // expected as a match.
    EXPECT_EQ(similar.body.get(u"matches")->asArray().size(), 1u);
    EXPECT_FALSE(analysed.load());

    m_endpoint.release();
    analysis.join();
    EXPECT_EQ(analyseStatus, 200);
    const Answer stored = call(Family::Ai, "GET", "/ai/notes/note-000000d2/analysis", alice);
    // The reason is malformed, from the released "{}" body, and not timeout, which confirms that
    // the analysis waited until the release.
    EXPECT_EQ(str(stored.body.get(u"modelMeta")->get(u"fallbackReason")), "malformed");
}

}  // namespace
}  // namespace kiv::server::test
