/*
 * Exercises the notes service over HTTP, from single writes to paging, event hooks, separation of
 * users, restarts and request limits. Each test signs in to an in-process server, sends requests
 * through clients of a service family, and judges the answers by status and parsed JSON. The
 * version number ties much of it together: a write names the version it is based on, and the
 * server refuses it when the stored one differs. Time comes from the fixture's clock, which tests
 * move by hand, so timestamps can be compared exactly.
 */
#include "tests/support/server_in_process.h"

#include <mutex>

namespace kiv::server::test {
namespace {

using NotesTest = ServerFixture;

TEST_F(NotesTest, PutGetAndVersionConflict) {
    Session s = signIn();
    auto created = putNote(s, "note-0001", "Первая", "Привет   мир", std::nullopt);
    ASSERT_EQ(created->status, 200) << created->body;
    auto record = parseBody(created);
    EXPECT_EQ(num(record, u"version"), 1);
    EXPECT_EQ(str(record, u"updatedAt"), "2026-01-01T00:00:00.000Z");
    EXPECT_EQ(str(record, u"title"), "Первая");

    // The clock counts milliseconds, so this moves it by five seconds, and the second write must
    // show exactly that in updatedAt.
    now += 5000;
    auto updated = parseBody(putNote(s, "note-0001", "Первая", "Привет снова", 1));
    EXPECT_EQ(num(updated, u"version"), 2);
    EXPECT_EQ(str(updated, u"updatedAt"), "2026-01-01T00:00:05.000Z");

    // Stale and missing versions answer 409 with the current record and change nothing.
    for (std::optional<int> version : {std::optional<int>(1), std::optional<int>()}) {
        auto conflict = putNote(s, "note-0001", "Другое", "Другой текст", version);
        ASSERT_EQ(conflict->status, 409);
        auto body = parseBody(conflict);
        EXPECT_EQ(str(body, u"error"), "version_conflict");
        // The conflict reports version 2, the stored one, so a client learns what it has to base
        // its next attempt on.
        EXPECT_EQ(num(*body.get(u"details"), u"version"), 2);
    }
    auto c = client(Family::Api);
    auto read = parseBody(c.Get("/notes/note-0001", s.auth()));
    EXPECT_EQ(num(read, u"version"), 2);
    // Reading the note back shows that neither refused write left its text behind.
    EXPECT_EQ(str(read, u"content"), str(updated, u"content"));
    EXPECT_EQ(c.Get("/notes/note-missing", s.auth())->status, 404);

    // Mixes characters JSON has to escape with a control character and multi-byte letters, to be
    // returned unchanged. The space after \x01 matters: a hex escape takes in every hex digit that
    // follows it.
    const std::string awkward = "a\"b\\c\nd\te\x01 «ё»";
    ASSERT_EQ(putNote(s, "note-esc", awkward, "x", std::nullopt)->status, 200);
    EXPECT_EQ(str(parseBody(c.Get("/notes/note-esc", s.auth())), u"title"), awkward);
}

// Follows the cursor through 25 notes with pages of 10, so three pages of 10, 10 and 5 are
// expected, then checks search on the same notes.
TEST_F(NotesTest, ListPagesNewestFirstWithStableCursorsAndSearch) {
    Session s = signIn();
    for (int i = 0; i < 25; ++i) {
        // One second between writes gives each note its own time, which makes the order from
        // newest to oldest definite.
        now += 1000;
        char id[16];
        std::snprintf(id, sizeof id, "note-%04d", i);
        // Every fifth note, at 0, 5, 10, 15 and 20, contains the word searched for below, hence
        // the five results.
        const std::string text = i % 5 == 0 ? "Заметка о КНИГЕ номер " + std::to_string(i)
                                            : "Просто день " + std::to_string(i);
        ASSERT_EQ(putNote(s, id, "Заголовок " + std::to_string(i), text, std::nullopt)->status,
                  200);
    }
    auto c = client(Family::Api);
    std::vector<std::string> seen;
    std::string cursor;
    int pages = 0;
    // The limit of 10 pages keeps a cursor that never ends from looping forever.
    do {
        auto page = parseBody(
            c.Get("/notes?limit=10" + (cursor.empty() ? "" : "&cursor=" + cursor), s.auth()));
        for (const auto& n : page.get(u"notes")->asArray()) seen.push_back(str(n, u"id"));
        // An empty cursor ends the loop, so nextCursor is read just when the server says there is
        // more.
        cursor = page.get(u"hasMore")->asBool() ? str(page, u"nextCursor") : "";
        ++pages;
        // A write between pages must not shift the next page.
        if (pages == 1) {
            // The first page ended with note-0015. If pages were counted by offset, the new note
            // would push that one onto the second page again; with a cursor, the walk still yields
            // 25 ids and does not meet note-new.
            ASSERT_EQ(putNote(s, "note-new", "Новая", "текст", std::nullopt)->status, 200);
        }
    } while (!cursor.empty() && pages < 10);
    ASSERT_EQ(seen.size(), 25u);
    EXPECT_EQ(seen.front(), "note-0024");
    EXPECT_EQ(seen.back(), "note-0000");

    // The query is in lower case and the notes have the word in capitals, so this also shows that
    // case is ignored for Cyrillic letters. They have to be percent-encoded to travel in a URL.
    auto found =
        parseBody(c.Get("/notes?search=" + httplib::detail::encode_query_param("книге"), s.auth()));
    const auto& notes = found.get(u"notes")->asArray();
    ASSERT_EQ(notes.size(), 5u);
    // Results come newest first as well, so note 20 leads.
    EXPECT_EQ(str(notes[0], u"preview"), "Заметка о КНИГЕ номер 20");
    EXPECT_EQ(num(notes[0], u"version"), 1);

    EXPECT_EQ(c.Get("/notes?limit=0", s.auth())->status, 422);
    EXPECT_EQ(c.Get("/notes?limit=abc", s.auth())->status, 422);
    EXPECT_EQ(c.Get("/notes?cursor=%21%21", s.auth())->status, 422);
}

TEST_F(NotesTest, DeleteRemovesTheNote) {
    Session s = signIn();
    ASSERT_EQ(putNote(s, "note-del", "x", "y", std::nullopt)->status, 200);
    auto c = client(Family::Api);
    EXPECT_EQ(c.Delete("/notes/note-del", s.auth())->status, 204);
    EXPECT_EQ(c.Get("/notes/note-del", s.auth())->status, 404);
    // Deleting again answers 404, so a client that repeats a delete must be ready for that status.
    EXPECT_EQ(c.Delete("/notes/note-del", s.auth())->status, 404);
}

// Three writes reach version 3, and after the delete the same id continues at 4. If it restarted
// at 1, a client still holding version 3 of the deleted note could later match the new note's
// number and overwrite it.
TEST_F(NotesTest, ARecreatedNoteNeverRestartsItsVersion) {
    Session s = signIn();
    ASSERT_EQ(putNote(s, "note-again", "x", "1", std::nullopt)->status, 200);
    ASSERT_EQ(putNote(s, "note-again", "x", "2", 1)->status, 200);
    ASSERT_EQ(putNote(s, "note-again", "x", "3", 2)->status, 200);
    auto c = client(Family::Api);
    ASSERT_EQ(c.Delete("/notes/note-again", s.auth())->status, 204);
    auto recreated = putNote(s, "note-again", "новая", "с тем же id", std::nullopt);
    ASSERT_EQ(recreated->status, 200);
    EXPECT_EQ(num(parseBody(recreated), u"version"), 4);
    // Version 3 belonged to the deleted note and must conflict with the new one at 4.
    auto stale = putNote(s, "note-again", "старая", "версия 3", 3);
    ASSERT_EQ(stale->status, 409);
    EXPECT_EQ(num(*parseBody(stale).get(u"details"), u"version"), 4);
    EXPECT_EQ(str(parseBody(c.Get("/notes/note-again", s.auth())), u"title"), "новая");
}

// Hooks run after the note is stored, so one that throws must neither turn the answer into an
// error nor stop the hooks after it, and must leave a log line instead.
TEST_F(NotesTest, FailingHookAfterCommitKeepsTheWriteAnswered) {
    // The log sink lives in the server, which outlasts this function's variables, so the list and
    // its mutex are shared with it rather than captured by reference.
    auto lines = std::make_shared<std::vector<std::string>>();
    auto mutex = std::make_shared<std::mutex>();
    ServerOptions options = makeOptions();
    options.logRequests = true;
    options.logSink = [lines, mutex](const std::string& line) {
        std::lock_guard lock(*mutex);
        // Keeps the lines that begin with notes: and drops the request log, so the count below
        // covers hook failures alone.
        if (line.rfind("notes:", 0) == 0) lines->push_back(line);
    };
    // The restart comes before the hooks are registered, so that they land on the server that uses
    // the new options and handles the requests below.
    restartServer(options);
    NoteEvents& events = m_app->context().noteEvents();
    events.onSaved([](const NoteSavedEvent&) { throw DatabaseUnavailable("connection lost"); });
    events.onDeleted([](const NoteDeletedEvent&) { throw std::runtime_error("index broken"); });
    std::atomic<int> savesSeen{0};
    // Registered after the throwing hook, so its count shows that the failure didn't cut the chain
    // short.
    events.onSaved([&savesSeen](const NoteSavedEvent&) { ++savesSeen; });

    Session s = signIn();
    auto created = putNote(s, "note-hook", "Секретный заголовок", "тайный текст", std::nullopt);
    ASSERT_EQ(created->status, 200) << created->body;
    auto updated = putNote(s, "note-hook", "Секретный заголовок", "тайный текст 2", 1);
    ASSERT_EQ(updated->status, 200) << updated->body;
    EXPECT_EQ(num(parseBody(updated), u"version"), 2);
    EXPECT_EQ(savesSeen, 2) << "the hooks after the failing one still ran";
    auto c = client(Family::Api);
    auto read = c.Get("/notes/note-hook", s.auth());
    ASSERT_EQ(read->status, 200);
    EXPECT_EQ(num(parseBody(read), u"version"), 2);
    EXPECT_EQ(str(parseBody(read), u"content"), str(parseBody(updated), u"content"));
    EXPECT_EQ(c.Delete("/notes/note-hook", s.auth())->status, 204);
    EXPECT_EQ(c.Get("/notes/note-hook", s.auth())->status, 404);

    std::lock_guard lock(*mutex);
    // The create, the update and the delete each trip one failing hook, which makes three lines in
    // that order.
    ASSERT_EQ(lines->size(), 3u) << "one line per failed write";
    for (const std::string& line : *lines) {
        EXPECT_NE(line.find("note-hook"), std::string::npos) << line;
        // A line has to name the note by id but must not reveal its title or text.
        EXPECT_EQ(line.find("Секретный"), std::string::npos) << line;
        EXPECT_EQ(line.find("тайный"), std::string::npos) << line;
    }
    EXPECT_NE((*lines)[0].find("connection lost"), std::string::npos) << (*lines)[0];
    EXPECT_NE((*lines)[2].find("index broken"), std::string::npos) << (*lines)[2];
}

// Bodies that can't be parsed answer 400 without a field to check; those that parse but don't fit
// answer 422 and name the field at fault. An empty field in a row skips that check.
TEST_F(NotesTest, BadBodiesNameTheField) {
    Session s = signIn();
    struct Case {
        std::string body;
        int status;
        std::string field;
    };
    const Case cases[] = {
        {"{\"title\":\"a\",", 400, ""},
        {"[1]", 422, "body"},
        {R"({"content":"c"})", 422, "title"},
        {R"({"title":1,"content":"c"})", 422, "title"},
        {R"({"title":"t","content":{}})", 422, "content"},
        {R"({"title":"t","content":"c","version":"1"})", 422, "version"},
        {R"({"title":"t","content":"c","version":1.5})", 422, "version"},
        {std::string(100, '[') + std::string(100, ']'), 400, ""},
    };
    auto c = client(Family::Api);
    for (const auto& k : cases) {
        auto r = c.Put("/notes/note-x", s.auth(), k.body, "application/json");
        ASSERT_TRUE(r);
        EXPECT_EQ(r->status, k.status) << k.body;
        auto body = parseBody(r);
        EXPECT_FALSE(str(body, u"message").empty()) << k.body;
        if (!k.field.empty()) {
            EXPECT_EQ(str(*body.get(u"details"), u"field"), k.field) << k.body;
        }
    }
    // All rows write to the same id, so one read at the end covers every one of them.
    EXPECT_EQ(c.Get("/notes/note-x", s.auth())->status, 404) << "nothing was stored";
}

TEST_F(NotesTest, UsersNeverSeeEachOthersData) {
    Session alice = signIn();
    Session bob = otherUser();
    ASSERT_EQ(putNote(alice, "note-same", "Алиса", "секрет Алисы", std::nullopt)->status, 200);

    auto c = client(Family::Api);
    // Bob gets the same 404 as for an id nobody uses, so the answer doesn't tell him that Alice
    // has such a note.
    EXPECT_EQ(c.Get("/notes/note-same", bob.auth())->status, 404);
    EXPECT_EQ(c.Delete("/notes/note-same", bob.auth())->status, 404);
    auto list = parseBody(
        c.Get("/notes?search=" + httplib::detail::encode_query_param("секрет"), bob.auth()));
    EXPECT_TRUE(list.get(u"notes")->asArray().empty());
    // Bob's note of the same id is his own; Alice's stays as it was.
    auto bobs = putNote(bob, "note-same", "Боб", "текст Боба", std::nullopt);
    // Versions count per user and id: Bob's first write is 1 although a note with this id already
    // exists.
    EXPECT_EQ(num(parseBody(bobs), u"version"), 1);
    EXPECT_EQ(str(parseBody(c.Get("/notes/note-same", alice.auth())), u"title"), "Алиса");
    // Ids are chosen by clients, so both own a "note-same": Bob's delete removes only his.
    EXPECT_EQ(c.Delete("/notes/note-same", bob.auth())->status, 204);
    EXPECT_EQ(c.Get("/notes/note-same", bob.auth())->status, 404);
    auto alices = c.Get("/notes/note-same", alice.auth());
    ASSERT_EQ(alices->status, 200);
    EXPECT_EQ(str(parseBody(alices), u"title"), "Алиса");
    EXPECT_EQ(parseBody(c.Get("/notes", alice.auth())).get(u"notes")->asArray().size(), 1u);
    ASSERT_EQ(
        c.Put("/entities", alice.auth(),
              R"({"entities":[{"id":"e1","name":"Книга","type":"book"}]})", "application/json")
            ->status,
        200);
    EXPECT_TRUE(parseBody(c.Get("/entities", bob.auth())).get(u"entities")->asArray().empty());
    EXPECT_EQ(c.Get("/notes", {{"Authorization", "Bearer nope"}})->status, 401);
}

// Both the access token and the refresh token were issued before the restart, and both must still
// be accepted after it, along with the stored note.
TEST_F(NotesTest, RestartKeepsAcknowledgedWrites) {
    Session s = signIn();
    ASSERT_EQ(putNote(s, "note-keep", "Останется", "после перезапуска", std::nullopt)->status, 200);
    restartServer();
    auto c = client(Family::Api);
    auto read = parseBody(c.Get("/notes/note-keep", s.auth()));
    EXPECT_EQ(str(read, u"title"), "Останется") << "the same secret still verifies the old token";
    auto refreshed = client(Family::Auth)
                         .Post("/auth/refresh", "{\"refreshToken\":\"" + s.refreshToken + "\"}",
                               "application/json");
    EXPECT_EQ(refreshed->status, 200);
}

TEST_F(NotesTest, RequestShieldsAnswerClearly) {
    Session s = signIn();
    auto c = client(Family::Api);
    EXPECT_EQ(c.Get("/healthz")->status, 200);
    EXPECT_EQ(c.Get("/healthz", {{"Host", "attacker.example"}})->status, 403);
    EXPECT_EQ(c.Get("/healthz", {{"Host", "localhost:8787"}})->status, 200);
    EXPECT_EQ(c.Get("/healthz", {{"Host", "127.0.0.1.attacker.example"}})->status, 403);

    // Five mebibytes of x aren't JSON either, so 413 shows that the size is judged before the
    // content.
    auto big = c.Put("/notes/note-big", s.auth(), std::string(5u << 20, 'x'), "application/json");
    ASSERT_TRUE(big);
    EXPECT_EQ(big->status, 413);

    httplib::Headers many = s.auth();
    // Forty headers of 1000 characters each add up to over 40,000 bytes, which is more than the
    // server accepts in total.
    for (int i = 0; i < 40; ++i)
        many.emplace("X-Filler-" + std::to_string(i), std::string(1000, 'a'));
    auto r = c.Get("/notes", many);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 431);

    // CORS only for known origins, never a wildcard.
    auto known = c.Get("/healthz", {{"Origin", "https://kiv.example"}});
    EXPECT_EQ(known->get_header_value("Access-Control-Allow-Origin"), "https://kiv.example");
    auto unknown = c.Get("/healthz", {{"Origin", "https://evil.example"}});
    EXPECT_FALSE(unknown->has_header("Access-Control-Allow-Origin"));
    // This origin begins like a loopback address but is an ordinary host name, so matching by
    // prefix would wrongly let it in.
    auto lookalike = c.Get("/healthz", {{"Origin", "http://127.attacker.example"}});
    EXPECT_FALSE(lookalike->has_header("Access-Control-Allow-Origin"));
    EXPECT_FALSE(lookalike->has_header("Access-Control-Allow-Credentials"));

    EXPECT_EQ(client(Family::Ai).Get("/healthz")->status, 200);
}

// With a single port the service is chosen by the path prefix, so one client reaches notes,
// notifications and sign-in.
TEST_F(NotesTest, SinglePortServesProductionPaths) {
    auto options = makeOptions();
    options.singlePort = 0;
    restartServer(options);
    Session s = signIn();
    // The port is read back from the running app, because the options don't name a fixed one.
    httplib::Client c("127.0.0.1", m_app->port(Family::Api));
    EXPECT_EQ(
        c.Put("/api/notes/note-1", s.auth(), noteBody("t", "x", std::nullopt), "application/json")
            ->status,
        200);
    EXPECT_EQ(c.Get("/api/notes/note-1", s.auth())->status, 200);
    // The first part selects the service and the second is the route within it, which is why the
    // word appears twice.
    EXPECT_EQ(c.Get("/notifications/notifications", s.auth())->status, 200);
    EXPECT_EQ(parseBody(c.Get("/api/auth/session", s.auth())).get(u"authenticated")->asBool(),
              true);
    // Without a token the session route still answers with a body saying false, so an app can ask
    // whether it is signed in without handling an error.
    EXPECT_EQ(parseBody(c.Get("/api/auth/session")).get(u"authenticated")->asBool(), false);
}

}  // namespace
}  // namespace kiv::server::test
