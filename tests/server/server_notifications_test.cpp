/*
 * Runs the in-process server and checks its notification endpoints together with the event stream
 * at /stream. A StreamReader holds one stream open on its own thread and gathers the raw text,
 * while the test body makes requests, moves the fixture's clock `now` (milliseconds) and waits on
 * the reader for text or for the end of the response. Tests wait for ": connected" before they
 * act, so that a push or a logout meets a stream that is already open. The cases cover delivery
 * per user, a streak notification, and the events that end a stream: logout, reuse of a refresh
 * token, token expiry and server stop.
 */
#include "tests/support/server_in_process.h"

#include <condition_variable>
#include <fstream>
#include <mutex>
#include <thread>

#include "server/auth/jwt.h"
#include "server/notifications/notification_service.h"

namespace kiv::server::test {
namespace {

using NotificationsTest = ServerFixture;

/// Reads an event stream on its own thread and lets the test wait for text to arrive.
class StreamReader {
public:
    // The thread starts in the constructor body, when the members it uses through `this` are
    // already initialised. The headers are copied into the lambda, so the session may go away
    // before the request is sent.
    StreamReader(int port, const Session& s) {
        m_thread = std::thread([this, port, headers = s.auth()] {
            httplib::Client c("127.0.0.1", port);
            c.set_read_timeout(5);
            auto h = headers;
            h.emplace("Accept", "text/event-stream");
            auto r = c.Get("/stream", h, [this](const char* data, std::size_t n) {
                std::lock_guard lock(m_mutex);
                m_text.append(data, n);
                m_cv.notify_all();
                // Returning false makes httplib cancel the request. This is how the destructor
                // stops a stream that the server would keep open.
                return !m_stop;
            });
            std::lock_guard lock(m_mutex);
            // -1 means that no complete response came back, which includes a request cancelled
            // through m_stop. Until the request is over the status stays 0, so call waitEnded()
            // before status().
            m_status = r ? r->status : -1;
            m_done = true;
            m_cv.notify_all();
        });
    }
    // The stop flag is looked at when the next chunk arrives, so join() returns after the next
    // keep-alive or, on a silent connection, after the 5 s read timeout. The lock must be released
    // before the join, because the reader thread needs it to finish.
    ~StreamReader() {
        {
            std::lock_guard lock(m_mutex);
            m_stop = true;
        }
        m_thread.join();
    }
    /// Waits (at most 5 s) until the stream holds `needle` `count` times.
    bool waitFor(const std::string& needle, int count = 1) {
        std::unique_lock lock(m_mutex);
        // A finished stream ends the wait early, since no more text can come. The count is
        // therefore checked again after the wait: waking up through m_done alone is not success.
        return m_cv.wait_for(lock, std::chrono::seconds(5), [&] {
            return occurrences(needle) >= count || m_done;
        }) && occurrences(needle) >= count;
    }
    std::string text() {
        std::lock_guard lock(m_mutex);
        return m_text;
    }
    /// Waits (at most `timeout`) until the server finished the response; answers whether it did.
    bool waitEnded(std::chrono::milliseconds timeout = std::chrono::seconds(3)) {
        std::unique_lock lock(m_mutex);
        return m_cv.wait_for(lock, timeout, [&] { return m_done; });
    }
    int status() {
        std::lock_guard lock(m_mutex);
        return m_status;
    }

private:
    // The caller must hold m_mutex. The search goes on one character after each hit, so
    // overlapping matches count too: "aa" occurs twice in "aaa".
    int occurrences(const std::string& needle) const {
        int n = 0;
        for (auto pos = m_text.find(needle); pos != std::string::npos;
             pos = m_text.find(needle, pos + 1))
            ++n;
        return n;
    }
    // Guards the text, both flags and the status, which the reader thread and the test thread
    // share.
    std::mutex m_mutex;
    std::condition_variable m_cv;
    std::string m_text;
    bool m_stop = false;
    bool m_done = false;
    int m_status = 0;
    std::thread m_thread;
};

TEST_F(NotificationsTest, StreamDeliversNewAndChangedNotificationsOfItsUserOnly) {
    Session alice = signIn();
    Session bob = otherUser();
    StreamReader aliceStream(m_app->port(Family::Notifications), alice);
    StreamReader bobStream(m_app->port(Family::Notifications), bob);
    ASSERT_TRUE(aliceStream.waitFor(": connected\n\n"));
    ASSERT_TRUE(bobStream.waitFor(": connected\n\n"));

    NotificationDraft draft;
    draft.kind = "ai_suggestion";
    draft.title = "Новые сущности";
    // The notification is created through the service inside the server process, not over HTTP, so
    // the push to the stream is tested apart from any endpoint.
    auto created = m_app->context().notifications().create(alice.userId, draft);
    ASSERT_TRUE(created);
    const std::string id = created->id;
    ASSERT_TRUE(aliceStream.waitFor("event: notification\ndata: {"));
    const std::string text = aliceStream.text();
    EXPECT_NE(text.find("\"status\":\"delivered\""), std::string::npos);
    EXPECT_EQ(text.find('\r'), std::string::npos) << "lines end with LF only";

    auto c = client(Family::Notifications);
    auto listed = parseBody(c.Get("/notifications?status=unread&limit=50", alice.auth()));
    ASSERT_EQ(listed.get(u"notifications")->asArray().size(), 1u);
    // Bob's attempt has to come before Alice's own request: the notification is still unread then,
    // so the 404 cannot come from its state.
    EXPECT_EQ(c.Post("/notifications/" + id + "/read", bob.auth(), "", "application/json")->status,
              404);
    auto read = c.Post("/notifications/" + id + "/read", alice.auth(), "", "application/json");
    ASSERT_EQ(read->status, 200);
    EXPECT_EQ(str(*parseBody(read).get(u"notification"), u"status"), "read");
    // The count covers all text since the stream was opened: the first event is the creation, the
    // second is the change to "read".
    ASSERT_TRUE(aliceStream.waitFor("event: notification", 2)) << "the change is pushed too";
    EXPECT_TRUE(parseBody(c.Get("/notifications?status=unread", alice.auth()))
                    .get(u"notifications")
                    ->asArray()
                    .empty());
    auto dismissed =
        c.Post("/notifications/" + id + "/dismiss", alice.auth(), "", "application/json");
    EXPECT_EQ(str(*parseBody(dismissed).get(u"notification"), u"status"), "dismissed");

    // Keep-alive comments flow while nothing happens (the interval is 50 ms in tests).
    EXPECT_TRUE(bobStream.waitFor(": keepalive\n\n"));
    // Checked after Alice's stream has shown both of her events, so a push that went to every user
    // would have had its chance to appear here.
    EXPECT_EQ(bobStream.text().find("event: notification"), std::string::npos);
    EXPECT_EQ(c.Get("/stream")->status, 401);
    EXPECT_EQ(c.Get("/notifications?limit=1000", alice.auth())->status, 422);
}

// Each of three days gets two writes of the same note. On the third day the second write falls
// after the streak has reached 3, so a list of exactly one notification shows that further writes
// do not announce it again.
TEST_F(NotificationsTest, WritingStreakMilestoneIsAnnouncedOnce) {
    Session s = signIn();
    for (int day = 0; day < 3; ++day) {
        ASSERT_EQ(putNote(s, "note-d" + std::to_string(day), "День", "текст", std::nullopt)->status,
                  200);
        ASSERT_EQ(putNote(s, "note-d" + std::to_string(day), "День", "ещё текст", 1)->status, 200);
        // The clock moves twice, not three times: the list below must be read on the third day
        // with a session that is still valid.
        if (day < 2) {
            now += 24 * 3600 * 1000;
            s = signIn();  // the access token of the day before has expired
        }
    }
    auto c = client(Family::Notifications);
    const auto list = parseBody(c.Get("/notifications", s.auth())).get(u"notifications")->asArray();
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(str(list[0], u"kind"), "writing_streak");
    EXPECT_EQ(str(list[0], u"title"), "Серия записей: 3 дня подряд");
}

TEST_F(NotificationsTest, StreamEndsWithItsSession) {
    auto logout = [this](const std::string& refreshToken) {
        return client(Family::Auth)
            .Post("/auth/logout", "{\"refreshToken\":\"" + refreshToken + "\"}", "application/json")
            ->status;
    };
    auto refresh = [this](const std::string& refreshToken) {
        return parseBody(client(Family::Auth)
                             .Post("/auth/refresh", "{\"refreshToken\":\"" + refreshToken + "\"}",
                                   "application/json"));
    };
    // Two sign-ins give two separate sessions, each with its own refresh token, so one can be
    // ended without the other.
    const int port = m_app->port(Family::Notifications);
    Session phone = signIn();
    Session laptop = signIn();
    StreamReader phoneStream(port, phone);
    StreamReader laptopStream(port, laptop);
    ASSERT_TRUE(phoneStream.waitFor(": connected"));
    ASSERT_TRUE(laptopStream.waitFor(": connected"));

    // A logout ends the streams of its own session only.
    ASSERT_EQ(logout(phone.refreshToken), 200);
    EXPECT_TRUE(phoneStream.waitEnded());
    EXPECT_EQ(phoneStream.status(), 200);
    EXPECT_TRUE(laptopStream.waitFor(": keepalive", 3)) << "the other session's stream goes on";
    // A zero timeout does not wait, it only asks whether the stream has ended by now.
    EXPECT_FALSE(laptopStream.waitEnded(std::chrono::milliseconds(0)));
    // The logged-out session's access token still verifies, but opens no stream.
    StreamReader refused(port, phone);
    ASSERT_TRUE(refused.waitEnded());
    EXPECT_EQ(refused.status(), 401);

    // A stream opened with a renewed token ends when an old refresh token is reused.
    const json::Value renewed = refresh(laptop.refreshToken);
    // The renewed tokens belong to the same session as `laptop`. The stream opened with the first
    // access token stays open beside the new one, so both must end when the session does.
    Session laptop2{laptop.userId, str(renewed, u"accessToken"), str(renewed, u"refreshToken")};
    StreamReader renewedStream(port, laptop2);
    ASSERT_TRUE(renewedStream.waitFor(": connected"));
    now += 120000;  // past the grace period
    EXPECT_EQ(num(refresh(laptop.refreshToken), u"expiresIn"), -1) << "a reuse is refused";
    EXPECT_TRUE(renewedStream.waitEnded());
    EXPECT_TRUE(laptopStream.waitEnded()) << "the first token was of the same session";
}

TEST_F(NotificationsTest, StreamEndsWhenItsTokenExpires) {
    const int port = m_app->port(Family::Notifications);
    Session s = signIn();
    // A token issued before tokens named their session: it ends at its expiry only.
    std::ifstream secretFile(tempDir() + "/data/secret.key");
    std::string secret;
    std::getline(secretFile, secret);
    const JwtSigner signer(secret, "kiv-server", "kiv");
    // JWT times are in seconds while `now` is in milliseconds. The token is signed with the
    // server's own key, so it is accepted like one the server issued.
    const std::int64_t issued = now / 1000;
    Session old{s.userId, signer.sign(s.userId, issued, issued + 600), ""};
    StreamReader stream(port, s);
    StreamReader oldStream(port, old);
    ASSERT_TRUE(stream.waitFor(": connected"));
    ASSERT_TRUE(oldStream.waitFor(": connected"));
    ASSERT_EQ(client(Family::Auth)
                  .Post("/auth/logout", "{\"refreshToken\":\"" + s.refreshToken + "\"}",
                        "application/json")
                  ->status,
              200);
    // Waited for before the clock moves, so that it is the logout and not an expiry that ended
    // this stream. The stream of the token without a session has to survive the same logout.
    ASSERT_TRUE(stream.waitEnded());
    // The token lives 600 s. After 599000 ms one second is left and the stream must go on; the
    // next 1000 ms reach the expiry exactly, and that moment already counts as expired.
    now += 599000;
    EXPECT_TRUE(oldStream.waitFor(": keepalive", 3));
    EXPECT_FALSE(oldStream.waitEnded(std::chrono::milliseconds(0)));
    now += 1000;
    EXPECT_TRUE(oldStream.waitEnded());
    EXPECT_EQ(oldStream.status(), 200);

    // A token of a live session: its stream ends at the token's expiry (15 minutes).
    Session fresh = signIn();
    StreamReader freshStream(port, fresh);
    ASSERT_TRUE(freshStream.waitFor(": connected"));
    // The same boundary for 15 minutes, which is 900 s: open at 899 s, ended at 900 s.
    now += 899000;
    EXPECT_TRUE(freshStream.waitFor(": keepalive", 2));
    EXPECT_FALSE(freshStream.waitEnded(std::chrono::milliseconds(0)));
    now += 1000;
    EXPECT_TRUE(freshStream.waitEnded());
    EXPECT_EQ(freshStream.status(), 200);
}

TEST_F(NotificationsTest, StopEndsOpenStreams) {
    Session s = signIn();
    StreamReader stream(m_app->port(Family::Notifications), s);
    ASSERT_TRUE(stream.waitFor(": connected"));
    // The reader is still connected here, as it is destroyed only at the end of the test. There is
    // nothing to assert: a server that waited for its streams would block in this call.
    m_app->stop();  // must not hang on the open stream
}

}  // namespace
}  // namespace kiv::server::test
