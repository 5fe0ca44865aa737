/*
 * Each test gets its own server: SetUp makes a fresh directory and starts the app in it, and
 * TearDown stops the app before that directory is removed. Requests travel over real HTTP, with
 * client() and call() looking up the port of a family at the moment they are called, and the
 * sign-in helpers yield the bearer tokens those requests carry. The note helpers build the
 * document JSON and send it with the version they were given or have just read. The atomic `now`
 * is shared between the test thread, which sets it, and the server's clock, which reads it.
 */
#pragma once

// The server tests' fixture: a kiv-server inside the test process (ServerApp) on free loopback
// ports with a fresh temporary data dir and a settable clock, and HTTP to it. The service and
// window tests start the real binary instead (server_child_process.h).

#include <gtest/gtest.h>
#include <httplib.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "model/json/json.h"
#include "model/text/utf.h"
#include "server/app/server_app.h"

namespace kiv::server::test {

// A failed request and a body that is not JSON both come back as a null value, so a test that must
// tell them apart has to look at the result itself first.
inline json::Value parseBody(const httplib::Result& r) {
    if (!r) return nullptr;
    try {
        return json::parse(r->body);
    } catch (const json::ParseError&) {
        return nullptr;
    }
}

// A missing member, a member that is not a text and an empty text all give "" here; the pointer
// overload below keeps the empty text apart.
inline std::string str(const json::Value& v, std::u16string_view key) {
    const json::Value* m = v.get(key);
    return m && m->isString() ? kiv::toUtf8(m->asString()) : std::string();
}

/// The text `v` points at, or "<none>" when it is missing or not a text.
inline std::string str(const json::Value* v) {
    return v != nullptr && v->isString() ? kiv::toUtf8(v->asString()) : "<none>";
}

// Gives -1 when the member is missing or not a number, which reads the same as a real -1.
inline double num(const json::Value& v, std::u16string_view key) {
    const json::Value* m = v.get(key);
    return m && m->isNumber() ? m->asNumber() : -1;
}

/// The fragment parameters of a redirect address.
inline std::map<std::string, std::string> fragmentParams(const std::string& location) {
    // Names and values are copied as they stand, without percent-decoding, and a repeated name
    // keeps its last value.
    std::map<std::string, std::string> out;
    const auto hash = location.find('#');
    if (hash == std::string::npos) return out;
    std::string fragment = location.substr(hash + 1);
    std::size_t start = 0;
    while (start < fragment.size()) {
        auto end = fragment.find('&', start);
        // The last parameter has no '&' after it, so it runs to the end of the fragment.
        if (end == std::string::npos) end = fragment.size();
        const std::string part = fragment.substr(start, end - start);
        const auto eq = part.find('=');
        // A part without '=' becomes a name with an empty value, since substr(0, npos) takes the
        // whole part: "a=1&b" gives a → "1" and b → "".
        out[part.substr(0, eq)] = eq == std::string::npos ? "" : part.substr(eq + 1);
        // After the last part this is one past the size, which ends the loop.
        start = end + 1;
    }
    return out;
}

// A signed-in user; the tokens are empty when the sign-in redirect did not carry them.
struct Session {
    std::string userId;
    std::string accessToken;
    std::string refreshToken;
    httplib::Headers auth() const { return {{"Authorization", "Bearer " + accessToken}}; }
};

class ServerFixture : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/kiv-server-test-XXXXXX";
        // mkdtemp writes the chosen name over the X's, so the pattern has to be a writable array.
        // On failure the assertion leaves SetUp at once, with m_root empty and no server started.
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        m_root = pattern;
        startServer();
    }

    void TearDown() override {
        // The server's data lives under m_root, so the server has to be gone before the directory
        // is. The pointer is null when SetUp ended early.
        if (m_app) m_app->stop();
        m_app.reset();
        // With an error code remove_all reports a failed removal here instead of throwing, and the
        // result is not looked at: a leftover directory does not fail the test.
        std::error_code ec;
        std::filesystem::remove_all(m_root, ec);
    }

    /// Options of the next start; tests may change them before restartServer().
    ServerOptions makeOptions() {
        ServerOptions o;
        o.dataDir = m_root + "/data";
        // Port 0 lets the system pick a free port for each family; the real number comes from
        // m_app->port().
        o.apiPort = o.authPort = o.aiPort = o.statsPort = o.notificationsPort = 0;
        o.clock = &m_clock;
        o.logRequests = false;
        o.localSignIn = true;
        o.localUserName = "alice";
        o.authRequestsPerMinute = 1000;
        o.sseKeepAlive = std::chrono::milliseconds(50);
        o.appOrigins = {"https://kiv.example"};
        // Runs last, so what a derived fixture sets wins over the values above.
        configure(o);
        return o;
    }

    /// Lets a fixture change the options of every start.
    virtual void configure(ServerOptions&) {}

    /// The temporary directory (the server's data dir is its "data" folder).
    [[nodiscard]] const std::string& tempDir() const { return m_root; }

    // The running server sees the new time the next time it asks its clock; no restart is needed.
    void setNow(std::int64_t ms) { now = ms; }

    // Options passed in are used as they are, without makeOptions() or configure(). To change one
    // setting, take makeOptions(), edit it and pass it in.
    void startServer(std::optional<ServerOptions> options = std::nullopt) {
        m_app = std::make_unique<ServerApp>(options ? std::move(*options) : makeOptions());
        m_app->start();
    }

    void restartServer(std::optional<ServerOptions> options = std::nullopt) {
        // The old server goes first; otherwise startServer() would construct the new one while the
        // old one still had the same data directory. The ports may differ afterwards, so clients
        // made before the restart must be made again.
        m_app.reset();
        startServer(std::move(options));
    }

    // The client is tied to the port the family has now, and the 5 s limits turn a server that
    // hangs into a failed request.
    httplib::Client client(Family family) {
        httplib::Client c("127.0.0.1", m_app->port(family));
        c.set_connection_timeout(5);
        c.set_read_timeout(5);
        return c;
    }

    /// Signs "alice" in through the local provider, as the app does.
    Session signIn() {
        auto c = client(Family::Auth);
        // The tokens come back in the fragment of the redirect's Location. The client does not
        // follow redirects unless told to, so the 302 itself can be read and nothing needs to
        // listen on the redirect address.
        auto r = c.Get("/auth/local/start?redirect=" +
                       httplib::detail::encode_query_param("http://localhost:5173/"));
        // An ASSERT cannot be used in a function that returns a value, so the failure is recorded
        // and an empty session returned.
        EXPECT_TRUE(r);
        if (!r) return {};
        EXPECT_EQ(r->status, 302);
        auto params = fragmentParams(r->get_header_value("Location"));
        Session s{"", params["access_token"], params["refresh_token"]};
        auto me = c.Get("/auth/me", s.auth());
        s.userId = str(*parseBody(me).get(u"user"), u"id");
        return s;
    }

    /// A second user, signed in directly through the auth service.
    Session otherUser(const std::string& name = "bob") {
        // Calls the auth service in the same process, with no HTTP request and no redirect.
        auto user = m_app->auth().signIn("test", name, name + "@example.org", name);
        auto tokens = m_app->auth().issueTokens(user.id);
        return {user.id, tokens.accessToken, tokens.refreshToken};
    }

    // The content is JSON inside JSON: the envelope is turned into text first and that text
    // becomes a string member of the body.
    static std::string noteBody(const std::string& title, const std::string& text,
                                std::optional<int> version) {
        json::Object segment{{u"text", json::Value(kiv::u16(text))},
                             {u"marks", json::Value(json::Array{})}};
        json::Object block{{u"id", json::Value(u"b1")},
                           {u"type", json::Value(u"paragraph")},
                           {u"attrs", json::Value(json::Object{})},
                           {u"content", json::Value(json::Array{json::Value(segment)})},
                           {u"children", json::Value(json::Array{})},
                           {u"annotations", json::Value(json::Array{})}};
        json::Object doc{{u"id", json::Value(u"doc")},
                         {u"version", json::Value(1)},
                         {u"blocks", json::Value(json::Array{json::Value(block)})},
                         {u"crossBlockAnnotations", json::Value(json::Array{})}};
        json::Object envelope{{u"format", json::Value(u"kiv.document")},
                              {u"version", json::Value(1)},
                              {u"document", json::Value(doc)}};
        json::Object body{
            {u"title", json::Value(kiv::u16(title))},
            {u"content", json::Value(kiv::fromUtf8(json::stringify(json::Value(envelope), 2)))}};
        // Without a version the member is left out altogether rather than sent as null.
        if (version) body.set(u"version", json::Value(*version));
        return json::stringify(json::Value(body));
    }

    // Sends exactly the version it is given, so a test can send an outdated one on purpose. The
    // overload that takes a token looks the current version up instead.
    httplib::Result putNote(const Session& s, const std::string& id, const std::string& title,
                            const std::string& text, std::optional<int> version) {
        auto c = client(Family::Api);
        return c.Put("/notes/" + id, s.auth(), noteBody(title, text, version), "application/json");
    }

    // Like otherUser() this skips HTTP, but it uses the "local" provider and hands back only the
    // access token.
    std::string tokenFor(const std::string& subject) {
        const UserRecord user =
            m_app->auth().signIn("local", subject, subject + "@example.org", subject);
        return m_app->auth().issueTokens(user.id).accessToken;
    }

    // What call() brings back; a status of 0 means that no answer arrived.
    struct Answer {
        int status = 0;
        json::Value body;
    };

    // Any method other than GET, DELETE and PUT is sent as POST, and GET and DELETE ignore `body`.
    // An empty token sends no Authorization header, for requests that are not signed in.
    Answer call(Family family, const std::string& method, const std::string& path,
                const std::string& token, const std::string& body = "") {
        httplib::Client client("127.0.0.1", m_app->port(family));
        httplib::Headers headers;
        if (!token.empty()) headers.emplace("Authorization", "Bearer " + token);
        httplib::Result result = method == "GET"      ? client.Get(path, headers)
                                 : method == "DELETE" ? client.Delete(path, headers)
                                 : method == "PUT"
                                     ? client.Put(path, headers, body, "application/json")
                                     : client.Post(path, headers, body, "application/json");
        Answer answer;
        if (!result) {
            // Records the failure without ending the test, so the caller goes on with status 0.
            ADD_FAILURE() << method << " " << path << " failed to connect";
            return answer;
        }
        answer.status = result->status;
        try {
            answer.body = result->body.empty() ? json::Value() : json::parse(result->body);
        } catch (const json::ParseError&) {
            // A body that is not JSON is kept whole as a text value, so a test can still compare
            // it.
            answer.body = json::Value(kiv::fromUtf8(result->body));
        }
        return answer;
    }

    /// The content envelope of a note made of paragraphs, with an optional mood JSON text.
    static std::string envelope(const std::string& noteId,
                                const std::vector<std::string>& paragraphs,
                                const std::string& moodJson = "") {
        json::Array blocks;
        // Block ids follow the position: two paragraphs become "b0" and "b1", and an empty list
        // gives a document without blocks.
        for (std::size_t i = 0; i < paragraphs.size(); ++i) {
            json::Object segment{{u"text", json::Value(kiv::fromUtf8(paragraphs[i]))},
                                 {u"marks", json::Value(json::Array{})}};
            blocks.push_back(json::Value(json::Object{
                {u"id", json::Value(kiv::fromUtf8("b" + std::to_string(i)))},
                {u"type", json::Value(u"paragraph")},
                {u"content", json::Value(json::Array{json::Value(std::move(segment))})}}));
        }
        json::Object document{{u"id", json::Value(kiv::fromUtf8(noteId))},
                              {u"blocks", json::Value(std::move(blocks))},
                              {u"crossBlockAnnotations", json::Value(json::Array{})}};
        json::Object env{{u"format", json::Value(u"kiv.document")},
                         {u"version", json::Value(1)},
                         {u"document", json::Value(std::move(document))}};
        // The mood sits beside the document, not inside it. Text that is not valid JSON throws
        // ParseError out of this helper.
        if (!moodJson.empty()) env.set(u"mood", json::parse(moodJson));
        return json::stringify(json::Value(std::move(env)), 2);
    }

    /// Saves a note (creating it or writing over its current version); answers the status.
    int putNote(const std::string& token, const std::string& noteId, const std::string& title,
                const std::vector<std::string>& paragraphs, const std::string& moodJson = "") {
        // The read decides between creating and overwriting: only a 200 supplies a version to send
        // back. They are two requests, so a write by someone else in between leaves that version
        // outdated.
        const Answer current = call(Family::Api, "GET", "/notes/" + noteId, token);
        json::Object body{
            {u"title", json::Value(kiv::fromUtf8(title))},
            {u"content", json::Value(kiv::fromUtf8(envelope(noteId, paragraphs, moodJson)))}};
        if (current.status == 200) body.set(u"version", *current.body.get(u"version"));
        return call(Family::Api, "PUT", "/notes/" + noteId, token,
                    json::stringify(json::Value(std::move(body))))
            .status;
    }

    // Atomic because the server may read it while the test thread writes. It is declared before
    // m_clock, which keeps a reference to it.
    std::atomic<std::int64_t> now{1767225600000};  // 2026-01-01T00:00:00Z

private:
    /// The server's clock: reads `now`, which the test thread sets while the server runs.
    class NowClock final : public Clock {
    public:
        explicit NowClock(const std::atomic<std::int64_t>& now) : m_now(now) {}
        [[nodiscard]] std::int64_t nowMs() const override { return m_now.load(); }

    private:
        const std::atomic<std::int64_t>& m_now;
    };
    NowClock m_clock{now};

protected:
    std::string m_root;
    // Declared last so that it is destroyed first, before the clock whose address the server was
    // given.
    std::unique_ptr<ServerApp> m_app;
};

/// Two users, "alice" and "bob", signed in before each test, on a clock that starts at
/// 2024-03-04T10:00:00Z: what the AI and statistics tests share.
class TwoUserFixture : public ServerFixture {
protected:
    // Set in the constructor, before SetUp starts the server, so that the server never sees the
    // base fixture's 2026 time.
    TwoUserFixture() { now = 1709546400000; }

    void SetUp() override {
        ServerFixture::SetUp();
        // A fatal failure in the base SetUp only leaves that function. Without this check
        // tokenFor() would go on to use a server that was never created.
        if (HasFatalFailure()) return;
        alice = tokenFor("alice");
        bob = tokenFor("bob");
    }

    // These hold access tokens, ready for call() and putNote(), not user names or ids.
    std::string alice;
    std::string bob;
};

}  // namespace kiv::server::test
