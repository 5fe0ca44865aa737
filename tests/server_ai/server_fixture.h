/*
 * Runs a ServerApp inside the test process for each test and talks to it over real HTTP. SetUp
 * creates the directory, fills in the options, lets a subclass change them through configure(),
 * starts the app and only then obtains the two users' tokens. Tests pass such a token to call(),
 * which looks up the family's port and parses the reply; putNote() builds on it and on envelope().
 * The clock value is shared between the test and the server, so it is atomic. TearDown stops and
 * destroys the app before deleting its files.
 */
#pragma once

// A kiv-server on free loopback ports with a fresh data dir and a settable clock, plus the few
// requests the AI and statistics tests need.

#include <httplib.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include "model/json/json.h"
#include "model/text/utf.h"
#include "server/app/server_app.h"

namespace kiv::server::testing {

class ServerFixture : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp() replaces the six X characters in place, so this has to be a writable array and
        // not a pointer to a literal.
        char pattern[] = "/tmp/kiv-aistats-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        m_dir = pattern;
        ServerOptions options;
        options.dataDir = m_dir + "/data";
        // Port 0 has the system choose a free port for each family, so parallel test runs do not
        // collide; call() asks the app for the actual number.
        options.apiPort = options.authPort = options.aiPort = options.statsPort =
            options.notificationsPort = 0;
        options.logRequests = false;
        // Reads m_now on each call instead of copying it, so setNow() also affects a server that
        // is already running.
        options.clock = [this] { return m_now.load(); };
        // Comes after the defaults, so an override wins, and before the app is built, so it still
        // counts. tempDir() is already valid here.
        configure(options);
        m_app = std::make_unique<ServerApp>(options);
        m_app->start();
        alice = tokenFor("alice");
        bob = tokenFor("bob");
    }

    void TearDown() override {
        // m_app is null when SetUp stopped early, for instance because the directory could not be
        // created.
        if (m_app) m_app->stop();
        m_app.reset();
        std::filesystem::remove_all(m_dir);
    }

    // Goes straight to the app's auth object instead of through HTTP, so it needs a constructed
    // app but no sign-in request.
    std::string tokenFor(const std::string& subject) {
        const UserRecord user =
            m_app->auth().signIn("local", subject, subject + "@example.org", subject);
        return m_app->auth().issueTokens(user.id).accessToken;
    }

    // Takes an absolute time in milliseconds since the Unix epoch, not an offset from the current
    // value.
    void setNow(std::int64_t ms) { m_now = ms; }

    /// Lets a fixture change the options before the server starts.
    virtual void configure(ServerOptions&) {}

    /// The temporary directory (the server's data dir is its "data" folder).
    [[nodiscard]] const std::string& tempDir() const { return m_dir; }

    struct Answer {
        // Stays 0, which is no HTTP status, when the request got no response.
        int status = 0;
        json::Value body;
    };

    Answer call(Family family, const std::string& method, const std::string& path,
                const std::string& token, const std::string& body = "") {
        httplib::Client client("127.0.0.1", m_app->port(family));
        httplib::Headers headers;
        // An empty token sends no Authorization header at all, which is how a test makes an
        // anonymous request.
        if (!token.empty()) headers.emplace("Authorization", "Bearer " + token);
        // GET and DELETE ignore the body, and any method name other than GET, DELETE or PUT is
        // sent as POST.
        httplib::Result result = method == "GET"      ? client.Get(path, headers)
                                 : method == "DELETE" ? client.Delete(path, headers)
                                 : method == "PUT"
                                     ? client.Put(path, headers, body, "application/json")
                                     : client.Post(path, headers, body, "application/json");
        Answer answer;
        if (!result) {
            ADD_FAILURE() << method << " " << path << " failed to connect";
            return answer;
        }
        answer.status = result->status;
        try {
            answer.body = result->body.empty() ? json::Value() : json::parse(result->body);
        } catch (const json::ParseError&) {
            // A reply that is not JSON is kept as a string value, so a test can still compare
            // plain text.
            answer.body = json::Value(kiv::fromUtf8(result->body));
        }
        return answer;
    }

    /// The content envelope of a note made of paragraphs, with an optional mood JSON text.
    static std::string envelope(const std::string& noteId,
                                const std::vector<std::string>& paragraphs,
                                const std::string& moodJson = "") {
        json::Array blocks;
        // Block ids follow the position, b0, b1 and so on, so they are unique within one note.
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
        // The mood sits beside the document in the envelope, not inside it. The text must be valid
        // JSON, or the parse throws.
        if (!moodJson.empty()) env.set(u"mood", json::parse(moodJson));
        return json::stringify(json::Value(std::move(env)), 2);
    }

    /// Saves a note (creating it or writing over its current version); answers the status.
    int putNote(const std::string& token, const std::string& noteId, const std::string& title,
                const std::vector<std::string>& paragraphs, const std::string& moodJson = "") {
        // The current version has to be fetched first, because writing over an existing note sends
        // that version along; with any status but 200 the note is sent as new.
        const Answer current = call(Family::Api, "GET", "/notes/" + noteId, token);
        json::Object body{
            {u"title", json::Value(kiv::fromUtf8(title))},
            {u"content", json::Value(kiv::fromUtf8(envelope(noteId, paragraphs, moodJson)))}};
        if (current.status == 200) body.set(u"version", *current.body.get(u"version"));
        return call(Family::Api, "PUT", "/notes/" + noteId, token,
                    json::stringify(json::Value(std::move(body))))
            .status;
    }

    // Missing and non-string values look the same here, so a test can compare without a null
    // check.
    static std::string str(const json::Value* v) {
        return v != nullptr && v->isString() ? kiv::toUtf8(v->asString()) : "<none>";
    }

    std::string alice;
    std::string bob;

private:
    std::string m_dir;
    std::atomic<std::int64_t> m_now{1709546400000};  // 2024-03-04T10:00:00Z
    // Declared last and so destroyed first, while the m_now that its clock callback reads still
    // exists.
    std::unique_ptr<ServerApp> m_app;
};

}  // namespace kiv::server::testing
