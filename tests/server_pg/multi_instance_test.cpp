// Two kiv-server processes on one PostgreSQL database behave as one service: a notification made
// through one reaches the event stream of the other, one note version accepts one write whichever
// server takes it, refresh-token rotation and reuse detection span both, and the similar-notes
// index of one follows notes saved through the other. A lost database answers 503 and recovers.
//
// The servers run on their own, so waiting for them (start, a message between them) is bounded
// polling, not a fake clock.

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <httplib.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <map>
#include <mutex>
#include <sstream>
#include <thread>

#include "model/json/json.h"
#include "model/text/utf.h"
#include "pg_support.h"
#include "server_process.h"

namespace kiv::server::test {
namespace {

using namespace std::chrono_literals;

json::Value bodyOf(const httplib::Result& r) {
    if (!r) return nullptr;
    try {
        return json::parse(r->body);
    } catch (const json::ParseError&) {
        return nullptr;
    }
}

std::string str(const json::Value& v, std::u16string_view key) {
    const json::Value* m = v.get(key);
    return m && m->isString() ? kiv::toUtf8(m->asString()) : std::string();
}

struct Tokens {
    std::string access;
    std::string refresh;
    [[nodiscard]] httplib::Headers auth() const { return {{"Authorization", "Bearer " + access}}; }
};

// An open event stream; collects what arrives until the server ends it. Its reader thread may
// outlive it (it ends with the server the fixture kills), so what they share is shared.
class Stream {
public:
    Stream(const ServerProcess& server, const Tokens& tokens) : m_state(std::make_shared<State>()) {
        std::thread([state = m_state, port = server.port, headers = tokens.auth()] {
            httplib::Client c("127.0.0.1", port);
            c.set_read_timeout(60);
            c.Get("/notifications/stream", headers, [&](const char* data, std::size_t size) {
                {
                    std::lock_guard lock(state->mutex);
                    state->text.append(data, size);
                }
                state->cv.notify_all();
                return !state->stop;
            });
            {
                std::lock_guard lock(state->mutex);
                state->ended = true;
            }
            state->cv.notify_all();
        }).detach();
    }
    ~Stream() { m_state->stop = true; }
    Stream(const Stream&) = delete;
    Stream& operator=(const Stream&) = delete;

    bool waitFor(const std::string& needle, std::chrono::milliseconds limit = 10s) {
        std::unique_lock lock(m_state->mutex);
        return m_state->cv.wait_for(
            lock, limit, [&] { return m_state->text.find(needle) != std::string::npos; });
    }

    /// Whether the server finished the response within `limit`.
    bool waitEnded(std::chrono::milliseconds limit = 10s) {
        std::unique_lock lock(m_state->mutex);
        return m_state->cv.wait_for(lock, limit, [&] { return m_state->ended; });
    }

private:
    struct State {
        std::mutex mutex;
        std::condition_variable cv;
        std::string text;
        bool ended = false;
        std::atomic<bool> stop{false};
    };
    std::shared_ptr<State> m_state;
};

class MultiInstanceTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(m_db.url().empty());
        char pattern[] = "/tmp/kiv-multi-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        m_root = pattern;
        m_secret = m_root + "/secret.key";
        std::ofstream(m_secret) << "0123456789abcdef0123456789abcdef0123456789abcdef\n";
        std::filesystem::permissions(
            m_secret, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
        m_first = std::make_unique<ServerProcess>(m_root, "first", m_db.url(), m_secret);
        m_second = std::make_unique<ServerProcess>(m_root, "second", m_db.url(), m_secret);
        ASSERT_GT(m_first->port, 0) << m_first->log();
        ASSERT_GT(m_second->port, 0) << m_second->log();
        m_tokens = signIn(*m_first);
        ASSERT_FALSE(m_tokens.access.empty());
    }
    void TearDown() override {
        m_first.reset();
        m_second.reset();
        std::error_code ec;
        std::filesystem::remove_all(m_root, ec);
    }

    static Tokens signIn(const ServerProcess& server) {
        auto c = server.client();
        auto r = c.Get("/auth/local/start?redirect=" +
                       httplib::detail::encode_query_param("http://localhost:5173/"));
        if (!r || r->status != 302) return {};
        const std::string location = r->get_header_value("Location");
        auto param = [&](const std::string& name) {
            const auto at = location.find(name + "=");
            if (at == std::string::npos) return std::string();
            const auto begin = at + name.size() + 1;
            return location.substr(begin, location.find('&', begin) - begin);
        };
        return {param("access_token"), param("refresh_token")};
    }

    static httplib::Result refresh(const ServerProcess& server, const std::string& token) {
        return server.client().Post("/auth/refresh", "{\"refreshToken\":\"" + token + "\"}",
                                    "application/json");
    }

    httplib::Result putNote(const ServerProcess& server, const std::string& id,
                            const std::string& text, std::optional<std::int64_t> version) {
        json::Object body{{u"title", json::Value(kiv::u16(text))},
                          {u"content", json::Value(kiv::u16(noteContent(text)))}};
        if (version) body.set(u"version", json::Value(static_cast<double>(*version)));
        return server.client().Put("/api/notes/" + id, m_tokens.auth(),
                                   json::stringify(json::Value(body)), "application/json");
    }

    static std::string noteContent(const std::string& text) {
        return R"({"format":"kiv.document","version":1,"document":{"id":"doc","version":1,)"
               R"("blocks":[{"id":"b1","type":"paragraph","attrs":{},"content":[{"text":)" +
               json::quote(kiv::u16(text)) +
               R"(,"marks":[]}],"children":[],"annotations":[]}],"crossBlockAnnotations":[]}})";
    }

    std::vector<std::string> similarIds(const ServerProcess& server, const std::string& text) {
        auto r = server.client().Post("/ai/similar", m_tokens.auth(),
                                      "{\"text\":" + json::quote(kiv::u16(text)) + ",\"limit\":5}",
                                      "application/json");
        std::vector<std::string> ids;
        const json::Value body = bodyOf(r);
        if (const json::Value* matches = body.get(u"matches"); matches && matches->isArray())
            for (const json::Value& m : matches->asArray()) ids.push_back(str(m, u"noteId"));
        return ids;
    }

    TempPgDatabase m_db;
    std::string m_root;
    std::string m_secret;
    std::unique_ptr<ServerProcess> m_first;
    std::unique_ptr<ServerProcess> m_second;
    Tokens m_tokens;
};

const std::string kBookText =
    "Вечером читаю книгу «Мастер и Маргарита». Книга о любви и свободе, книга не отпускает, и "
    "книга зовёт. Завтра обсудим книгу с Анной Петровой.";

std::string analyzeBody(const std::string& noteId) {
    return "{\"noteId\":\"" + noteId +
           "\",\"title\":\"Книга\",\"text\":" + json::quote(kiv::u16(kBookText)) + "}";
}

TEST_F(MultiInstanceTest, ANotificationMadeThroughOneReachesTheStreamOfTheOther) {
    Stream stream(*m_second, m_tokens);
    ASSERT_TRUE(stream.waitFor("\n")) << "the stream did not open";
    // The AI analysis of the first server announces its suggestions as a notification.
    auto analyzed = m_first->client().Post("/ai/analyze", m_tokens.auth(), analyzeBody("note-1"),
                                           "application/json");
    ASSERT_TRUE(analyzed);
    ASSERT_EQ(analyzed->status, 200) << analyzed->body;
    EXPECT_TRUE(stream.waitFor("ai_suggestion")) << "not relayed to the second server";

    // A status changed through the first reaches it too.
    auto list = bodyOf(m_first->client().Get("/notifications/notifications", m_tokens.auth()));
    const json::Value* all = list.get(u"notifications");
    ASSERT_TRUE(all && all->isArray() && !all->asArray().empty());
    const std::string id = str(all->asArray().front(), u"id");
    auto read = m_first->client().Post("/notifications/notifications/" + id + "/read",
                                       m_tokens.auth(), "", "application/json");
    ASSERT_EQ(read->status, 200);
    EXPECT_TRUE(stream.waitFor("\"status\":\"read\""));

    // The connection that hears the other servers is lost: it comes back and hears again.
    m_db.dropConnections();
    ASSERT_TRUE(eventually([&] {
        // Any request on the second server works again, and its listener has reconnected.
        auto r = m_second->client().Get("/notifications/notifications", m_tokens.auth());
        return r && r->status == 200;
    }));
    bool relayed = false;
    for (int attempt = 0; attempt < 20 && !relayed; ++attempt) {
        // Until the listener is back a message may pass unheard; each attempt is a new one.
        m_first->client().Post("/ai/analyze", m_tokens.auth(),
                               analyzeBody("note-again-" + std::to_string(attempt)),
                               "application/json");
        relayed = stream.waitFor("note-again-", 1s);
    }
    EXPECT_TRUE(relayed) << "the second server stopped hearing after the connection loss";
}

TEST_F(MultiInstanceTest, OneVersionAcceptsOneWriteWhicheverServerTakesIt) {
    auto created = putNote(*m_first, "note-race", "начало", std::nullopt);
    ASSERT_EQ(created->status, 200) << created->body;
    std::int64_t version = 1;
    for (int round = 0; round < 10; ++round) {
        std::atomic<int> ready{0};
        auto writer = [&](const ServerProcess& server, const std::string& text) {
            ++ready;
            while (ready.load() < 2) std::this_thread::yield();
            auto r = putNote(server, "note-race", text, version);
            return r ? r->status : -1;
        };
        auto a = std::async(std::launch::async, writer, std::cref(*m_first), "первый");
        auto b = std::async(std::launch::async, writer, std::cref(*m_second), "второй");
        const int sa = a.get();
        const int sb = b.get();
        EXPECT_TRUE((sa == 200 && sb == 409) || (sa == 409 && sb == 200))
            << "round " << round << ": " << sa << " and " << sb;
        ++version;
        auto stored = bodyOf(m_second->client().Get("/api/notes/note-race", m_tokens.auth()));
        ASSERT_EQ(stored.get(u"version")->asNumber(), static_cast<double>(version));
    }
}

TEST_F(MultiInstanceTest, RefreshRotationAndReuseDetectionSpanBothServers) {
    // Rotated through the first; the same token through the second within the grace window
    // answers the same new pair.
    auto rotated = refresh(*m_first, m_tokens.refresh);
    ASSERT_EQ(rotated->status, 200);
    const std::string second = str(bodyOf(rotated), u"refreshToken");
    auto grace = refresh(*m_second, m_tokens.refresh);
    ASSERT_EQ(grace->status, 200);
    EXPECT_EQ(str(bodyOf(grace), u"refreshToken"), second);

    // Rotated again through the first; the original token through the second is now a reuse,
    // and the whole family is revoked on both.
    auto third = refresh(*m_first, second);
    ASSERT_EQ(third->status, 200);
    const std::string newest = str(bodyOf(third), u"refreshToken");
    auto reuse = refresh(*m_second, m_tokens.refresh);
    EXPECT_EQ(reuse->status, 401);
    EXPECT_EQ(str(bodyOf(reuse), u"message"), "Токен обновления уже использован; сеанс завершён");
    auto revoked = refresh(*m_first, newest);
    EXPECT_EQ(revoked->status, 401);
    EXPECT_EQ(str(bodyOf(revoked), u"message"), "Токен обновления отозван");

    // An access token signed by one is accepted by the other (one shared secret).
    EXPECT_EQ(m_second->client().Get("/auth/me", m_tokens.auth())->status, 200);
}

TEST_F(MultiInstanceTest, ALogoutThroughOneEndsTheSessionsStreamOnTheOther) {
    const Tokens other = signIn(*m_second);
    Stream stream(*m_second, m_tokens);
    Stream otherStream(*m_second, other);
    ASSERT_TRUE(stream.waitFor(": connected"));
    ASSERT_TRUE(otherStream.waitFor(": connected"));
    auto logout = m_first->client().Post(
        "/auth/logout", "{\"refreshToken\":\"" + m_tokens.refresh + "\"}", "application/json");
    ASSERT_EQ(logout->status, 200);
    EXPECT_TRUE(stream.waitEnded()) << "the logout was not heard by the second server";
    EXPECT_FALSE(otherStream.waitEnded(500ms)) << "another session's stream ended too";
}

TEST_F(MultiInstanceTest, SimilarNotesOfOneFollowNotesSavedThroughTheOther) {
    ASSERT_EQ(
        putNote(*m_first, "note-garden", "грядки морковь полив теплица", std::nullopt)->status,
        200);
    ASSERT_EQ(putNote(*m_first, "note-city", "город улица трамвай мост", std::nullopt)->status,
              200);
    // The second builds its index now, then hears of later saves through the first.
    EXPECT_EQ(similarIds(*m_second, "морковь теплица"), std::vector<std::string>{"note-garden"});
    ASSERT_EQ(putNote(*m_first, "note-sea", "море парус ветер волна", std::nullopt)->status, 200);
    EXPECT_TRUE(eventually([&] {
        return similarIds(*m_second, "парус волна") == std::vector<std::string>{"note-sea"};
    })) << "a note saved through the first never became similar on the second";
    ASSERT_EQ(m_first->client().Delete("/api/notes/note-sea", m_tokens.auth())->status, 204);
    EXPECT_TRUE(eventually([&] { return similarIds(*m_second, "парус волна").empty(); }));
}

TEST_F(MultiInstanceTest, ALostDatabaseAnswers503AndRecoversByItself) {
    ASSERT_EQ(putNote(*m_first, "note-1", "текст", std::nullopt)->status, 200);
    // Connections ended under the server: the next request takes a new one, no failure.
    m_db.dropConnections();
    EXPECT_EQ(m_first->client().Get("/api/notes/note-1", m_tokens.auth())->status, 200);

    // The database refuses connections: 503 with a clear message, not 500.
    m_db.admin("ALTER DATABASE " + m_db.name() + " ALLOW_CONNECTIONS false");
    m_db.dropConnections();
    auto down = m_first->client().Get("/api/notes/note-1", m_tokens.auth());
    ASSERT_TRUE(down);
    EXPECT_EQ(down->status, 503);
    EXPECT_EQ(str(bodyOf(down), u"error"), "database_unavailable");
    EXPECT_EQ(str(bodyOf(down), u"message"),
              "База данных временно недоступна, повторите запрос позже");
    EXPECT_EQ(putNote(*m_first, "note-1", "пока нет базы", 1)->status, 503);

    // Back: the same server serves again, with nothing lost and nothing half-written.
    m_db.admin("ALTER DATABASE " + m_db.name() + " ALLOW_CONNECTIONS true");
    auto up = m_first->client().Get("/api/notes/note-1", m_tokens.auth());
    ASSERT_EQ(up->status, 200);
    EXPECT_EQ(bodyOf(up).get(u"version")->asNumber(), 1.0);
    EXPECT_EQ(putNote(*m_first, "note-1", "снова", 1)->status, 200);
}

}  // namespace
}  // namespace kiv::server::test
