/*
 * Sends malformed, oversized or unauthorized requests to a server running in process and checks
 * the status, the error text and what stays stored. Most tests are tables: a case struct holds a
 * request and its expected answer, and one parameterized body runs the rows. Plain tests on the
 * same fixtures cover nearby requests that must pass and checks that take several steps. Tests of
 * header handling write raw bytes to a socket, since they must stop before the body or pause in
 * the middle of a request; the others use an HTTP client.
 */
#include "tests/support/nul_text_cases.h"
#include "tests/support/raw_connection.h"
#include "tests/support/server_in_process.h"

// Input a careless or hostile client sends: tokens of users that are gone, bytes that are not
// text, bodies refused from their headers, and the smaller refusals of each endpoint.

namespace kiv::server::test {
namespace {

// ---------------------------------------------------------------------------------------------
// A valid token whose user no longer exists.

struct EndpointCase {
    const char* name;
    // Selects the server port that the client connects to, so it has to match the group of
    // endpoints that the path belongs to.
    Family family;
    const char* method;
    const char* path;
    const char* body;
};

// WithParamInterface adds the parameter alone; ServerFixture already brings the test base class,
// and TestWithParam would bring it a second time.
class DeletedUserTest : public ServerFixture, public ::testing::WithParamInterface<EndpointCase> {};

TEST_P(DeletedUserTest, EveryEndpointAnswers401) {
    const EndpointCase& e = GetParam();
    Session s = signIn();
    // Shows that the token works before the user goes, and gives the note-1 rows an existing
    // target.
    ASSERT_EQ(putNote(s, "note-1", "t", "x", std::nullopt)->status, 200);
    // Deletes the row beneath the HTTP layer and leaves the token as it was, so the refusal has to
    // come from noticing that the user is gone.
    m_app->context().db().transaction([&](Database& db) {
        db.prepare("DELETE FROM users WHERE id = ?").bind(1, s.userId).run();
    });
    auto c = client(e.family);
    // A std::string, so that the comparisons below compare text and not pointers. A method missing
    // from the chain would be sent as PUT.
    const std::string method = e.method;
    httplib::Result r = method == "GET"      ? c.Get(e.path, s.auth())
                        : method == "DELETE" ? c.Delete(e.path, s.auth())
                        : method == "POST"   ? c.Post(e.path, s.auth(), e.body, "application/json")
                        : method == "PATCH"  ? c.Patch(e.path, s.auth(), e.body, "application/json")
                                             : c.Put(e.path, s.auth(), e.body, "application/json");
    // A result without a response converts to false and must not be dereferenced.
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 401) << r->body;
    EXPECT_EQ(str(parseBody(r), u"error"), "unauthorized");
}

// A valid note, so a refusal in the rows that use it comes from the path, the method or the user
// and not from the body.
const char* const kNoteBody = R"({"title":"t","content":"c"})";

INSTANTIATE_TEST_SUITE_P(
    Endpoints, DeletedUserTest,
    ::testing::Values(
        EndpointCase{"list_notes", Family::Api, "GET", "/notes", ""},
        EndpointCase{"get_note", Family::Api, "GET", "/notes/note-1", ""},
        EndpointCase{"put_note", Family::Api, "PUT", "/notes/note-2", kNoteBody},
        EndpointCase{"delete_note", Family::Api, "DELETE", "/notes/note-1", ""},
        EndpointCase{"put_entities", Family::Api, "PUT", "/entities", R"({"entities":[]})"},
        EndpointCase{"get_entities", Family::Api, "GET", "/entities", ""},
        EndpointCase{"put_categories", Family::Api, "PUT", "/entity-categories",
                     R"({"categories":[]})"},
        EndpointCase{"post_activity", Family::Api, "POST", "/mood-activities",
                     R"({"label":"Бег","kind":"current"})"},
        EndpointCase{"me", Family::Auth, "GET", "/auth/me", ""},
        EndpointCase{"settings", Family::Auth, "PATCH", "/auth/me/settings", R"({"settings":{}})"},
        EndpointCase{"notifications", Family::Notifications, "GET", "/notifications", ""},
        EndpointCase{"stream", Family::Notifications, "GET", "/stream", ""},
        EndpointCase{"analyze", Family::Ai, "POST", "/ai/analyze",
                     R"({"noteId":"note-1","text":"Текст"})"},
        EndpointCase{"similar", Family::Ai, "POST", "/ai/similar", R"({"text":"Текст"})"},
        EndpointCase{"statistics", Family::Stats, "GET", "/statistics", ""}),
    [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------------------------
// Requests refused with 400, 405, 413, 417 or 422, and what they leave stored.

struct RefusalCase {
    const char* name;
    const char* method;
    std::string path;
    std::string body;
    int status;
    const char* code;
    // Compared as a whole, including the position in JSON and UTF-8 errors, so a change of wording
    // on the server has to be repeated here.
    const char* message;
    // get_header_value() gives an empty string for a missing header, so rows that leave this out
    // also check that no Allow is sent.
    const char* allow = "";
};

class RefusalTest : public ServerFixture, public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(RefusalTest, RefusesAndStoresNothing) {
    const RefusalCase& k = GetParam();
    Session s = signIn();
    auto c = client(Family::Api);
    // Stored first so that the refused request has something to damage: the count at the end must
    // still be 1.
    ASSERT_EQ(c.Put("/entities", s.auth(),
                    R"({"entities":[{"id":"e0","name":"Было","type":"book"}]})", "application/json")
                  ->status,
              200);
    const std::string method = k.method;
    // There is no branch for DELETE here; such a row would go out as PUT.
    httplib::Result r = method == "GET"     ? c.Get(k.path, s.auth())
                        : method == "POST"  ? c.Post(k.path, s.auth(), k.body, "application/json")
                        : method == "PATCH" ? c.Patch(k.path, s.auth(), k.body, "application/json")
                                            : c.Put(k.path, s.auth(), k.body, "application/json");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, k.status) << r->body;
    const json::Value body = parseBody(r);
    EXPECT_EQ(str(body, u"error"), k.code);
    EXPECT_EQ(str(body, u"message"), k.message);
    EXPECT_EQ(r->get_header_value("Allow"), k.allow);

    const json::Value notes = parseBody(c.Get("/notes", s.auth()));
    ASSERT_TRUE(notes.get(u"notes"));
    EXPECT_TRUE(notes.get(u"notes")->asArray().empty()) << "no note was stored";
    const json::Value entities = parseBody(c.Get("/entities", s.auth()));
    ASSERT_TRUE(entities.get(u"entities"));
    EXPECT_EQ(entities.get(u"entities")->asArray().size(), 1u) << "the stored entities stay";
}

// titleJson is a JSON literal with its own quotes and is inserted unescaped, which lets rows pass
// broken bytes and escapes. The text before it is 9 bytes long, so the opening quote is at
// position 9 and the title's first byte at 10; in "a" followed by ff, the bad byte is at 11.
std::string noteWithTitle(const std::string& titleJson) {
    return R"({"title":)" + titleJson + R"(,"content":"c"})";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RefusalTest,
    ::testing::Values(
        // Bytes that are not UTF-8, in the path (ids), the query and the body.
        RefusalCase{"id_not_utf8", "PUT", "/notes/a%ffb", kNoteBody, 400, "invalid_utf8",
                    "Адрес запроса содержит байты, которые не являются текстом в UTF-8"},
        RefusalCase{"id_overlong", "PUT", "/notes/a%c0%afb", kNoteBody, 400, "invalid_utf8",
                    "Адрес запроса содержит байты, которые не являются текстом в UTF-8"},
        RefusalCase{"id_surrogate", "PUT", "/notes/a%ed%a0%80", kNoteBody, 400, "invalid_utf8",
                    "Адрес запроса содержит байты, которые не являются текстом в UTF-8"},
        RefusalCase{"search_not_utf8", "GET", "/notes?search=%d0", "", 400, "invalid_utf8",
                    "Адрес запроса содержит байты, которые не являются текстом в UTF-8"},
        RefusalCase{
            "title_not_utf8", "PUT", "/notes/note-1",
            noteWithTitle("\"a\xff"
                          "b\""),
            400, "invalid_utf8",
            "Тело запроса содержит байты, которые не являются текстом в UTF-8 (позиция 11)"},
        RefusalCase{
            "title_cut_sequence", "PUT", "/notes/note-1", noteWithTitle("\"\xd0\""), 400,
            "invalid_utf8",
            "Тело запроса содержит байты, которые не являются текстом в UTF-8 (позиция 10)"},
        RefusalCase{
            "entity_name_not_utf8", "PUT", "/entities",
            "{\"entities\":[{\"id\":\"e1\",\"name\":\"\xfe\",\"type\":\"book\"}]}", 400,
            "invalid_utf8",
            "Тело запроса содержит байты, которые не являются текстом в UTF-8 (позиция 32)"},
        // JSON the reader would change silently.
        RefusalCase{"duplicate_key", "PUT", "/notes/note-1",
                    R"({"title":"a","content":"c","title":"b"})", 400, "bad_request",
                    "Некорректный JSON в теле запроса: ключ «title» повторяется в позиции 27"},
        RefusalCase{"duplicate_key_escaped", "PUT", "/entities",
                    R"({"entities":[],"entit\u0069es":[]})", 400, "bad_request",
                    "Некорректный JSON в теле запроса: ключ «entities» повторяется в позиции 15"},
        RefusalCase{"duplicate_nested_key", "PUT", "/entities",
                    R"({"entities":[{"id":"e1","id":"e2","name":"n","type":"book"}]})", 400,
                    "bad_request",
                    "Некорректный JSON в теле запроса: ключ «id» повторяется в позиции 24"},
        RefusalCase{
            "lone_high_surrogate", "PUT", "/notes/note-1", noteWithTitle(R"("a\ud83d")"), 400,
            "bad_request",
            "Некорректный JSON в теле запроса: половина суррогатной пары без пары в позиции 11"},
        RefusalCase{
            "lone_low_surrogate", "PUT", "/notes/note-1", noteWithTitle(R"("\ude00")"), 400,
            "bad_request",
            "Некорректный JSON в теле запроса: половина суррогатной пары без пары в позиции 10"},
        // Smaller rules.
        RefusalCase{"post_on_note", "POST", "/notes/note-1", kNoteBody, 405, "method_not_allowed",
                    "Метод запроса не разрешён; допустимы: GET, PUT, DELETE", "GET, PUT, DELETE"},
        RefusalCase{"patch_on_note", "PATCH", "/notes/note-1", kNoteBody, 405, "method_not_allowed",
                    "Метод запроса не разрешён; допустимы: GET, PUT, DELETE", "GET, PUT, DELETE"},
        RefusalCase{"post_on_notes", "POST", "/notes", kNoteBody, 405, "method_not_allowed",
                    "Метод запроса не разрешён; допустимы: GET", "GET"},
        RefusalCase{
            "duplicate_entity_id", "PUT", "/entities",
            R"({"entities":[{"id":"e1","name":"Один","type":"book"},{"id":"e1","name":"Два","type":"person"}]})",
            422, "validation_failed",
            "Идентификатор в поле «entities[1].id» уже встречался в списке"}),
    [](const auto& info) { return std::string(info.param.name); });

// The counterpart of the surrogate and UTF-8 refusals: d83d and de00 together make U+1F600, which
// comes back as the bytes f0 9f 98 80, and an id sent in percent-escapes comes back decoded.
TEST_F(RefusalTest, SurrogatePairsAndNonAsciiIdsStillPass) {
    Session s = signIn();
    auto c = client(Family::Api);
    auto r = c.Put("/notes/%D0%B7%D0%B0%D0%BC%D0%B5%D1%82%D0%BA%D0%B0", s.auth(),
                   noteWithTitle(R"("\ud83d\ude00 ё")"), "application/json");
    ASSERT_EQ(r->status, 200) << r->body;
    EXPECT_EQ(str(parseBody(r), u"title"), "\xf0\x9f\x98\x80 ё");
    EXPECT_EQ(
        str(parseBody(c.Get("/notes/%D0%B7%D0%B0%D0%BC%D0%B5%D1%82%D0%BA%D0%B0", s.auth())), u"id"),
        "заметка");
}

TEST_P(NulTextTest, RefusesAndKeepsEverything) {
    refusesAndKeepsEverything();
}

INSTANTIATE_TEST_SUITE_P(Writes, NulTextTest, ::testing::ValuesIn(nulTextCases()), nulTextCaseName);

TEST_F(NulTextTest, TextThatOnlyNamesTheCharacterStillPasses) {
    Session s = signIn();
    auto c = client(Family::Api);
    auto r = c.Put("/notes/note-1", s.auth(),
                   R"({"title":"\\u0000","content":)" + documentWithText(R"("\\u0000")") + "}",
                   "application/json");
    ASSERT_EQ(r->status, 200) << r->body;
    EXPECT_EQ(str(parseBody(r), u"title"), "\\u0000");
}

struct AiMoodCase {
    const char* name;
    // Inserted into the body as raw JSON, so "\"50\"" arrives as a string and is refused even
    // though the number 50 would be in range.
    const char* value;
    int status;
};

class AiMoodRangeTest : public ServerFixture, public ::testing::WithParamInterface<AiMoodCase> {};

TEST_P(AiMoodRangeTest, MoodValueMustLieBetween0And100) {
    Session s = signIn();
    const std::string body =
        std::string(R"({"noteId":"note-1","text":"Сегодня гулял","mood":{"value":)") +
        GetParam().value + R"(,"label":"good"}})";
    auto r = client(Family::Ai).Post("/ai/analyze", s.auth(), body, "application/json");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, GetParam().status) << r->body;
    // Accepted rows stop at the status; refused ones must also name the field at fault, both in
    // the details and in the message.
    if (GetParam().status == 422) {
        const json::Value answer = parseBody(r);
        const json::Value* details = answer.get(u"details");
        ASSERT_TRUE(details && details->isObject()) << r->body;
        EXPECT_EQ(str(*details, u"field"), "mood.value");
        EXPECT_EQ(str(answer, u"message"), "Поле «mood.value» должно быть числом от 0 до 100");
    }
}

// Both ends belong to the range: 0 and 100 pass, -1 and 100.5 do not. 1e400 is larger than a
// double can hold, yet it must get the same 422 as the finite 1e308 and not an error about
// malformed JSON.
INSTANTIATE_TEST_SUITE_P(
    Values, AiMoodRangeTest,
    ::testing::Values(AiMoodCase{"huge", "1e308", 422}, AiMoodCase{"beyond_double", "1e400", 422},
                      AiMoodCase{"negative", "-1", 422}, AiMoodCase{"above", "100.5", 422},
                      AiMoodCase{"text", "\"50\"", 422}, AiMoodCase{"zero", "0", 200},
                      AiMoodCase{"hundred", "100", 200}, AiMoodCase{"fraction", "55.5", 200}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(RefusalTest, SettingsAreBounded) {
    Session s = signIn();
    auto c = client(Family::Auth);
    // 3 MiB stays below the 4 MB limit on bodies, so the answer is the 422 of the settings' own
    // rule and not a 413.
    const std::string big = R"({"settings":{"blob":")" + std::string(3u << 20, 'x') + R"("}})";
    auto r = c.Patch("/auth/me/settings", s.auth(), big, "application/json");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 422);
    EXPECT_EQ(str(parseBody(r), u"message"), "Настройки слишком велики: не более 64 КБ");
    // Patches that each fit but together grow past the bound are refused too; the stored
    // settings stay as they were.
    const std::string half = std::string(40u << 10, 'y');
    ASSERT_EQ(c.Patch("/auth/me/settings", s.auth(), R"({"settings":{"a":")" + half + R"("}})",
                      "application/json")
                  ->status,
              200);
    // 40960 bytes fit into 64 KB, but with the stored "a" the merged settings would reach at least
    // 81920, above 65536. The bound therefore applies to the result of the merge, not to the
    // patch.
    EXPECT_EQ(c.Patch("/auth/me/settings", s.auth(), R"({"settings":{"b":")" + half + R"("}})",
                      "application/json")
                  ->status,
              422);
    const json::Value me = parseBody(c.Get("/auth/me", s.auth()));
    const json::Value& settings = *me.get(u"user")->get(u"settings");
    EXPECT_EQ(str(settings, u"a"), half);
    EXPECT_EQ(settings.get(u"b"), nullptr);
}

// ---------------------------------------------------------------------------------------------
// Bodies decided from the headers alone: the answer comes before any body byte is sent.

struct HeaderCase {
    const char* name;
    // Complete header lines, each ending in CRLF, because the test adds just the blank line that
    // closes the headers.
    std::string headers;
    const char* statusLine;
    const char* message;
};

class BodyHeadersTest : public ServerFixture, public ::testing::WithParamInterface<HeaderCase> {};

TEST_P(BodyHeadersTest, AnswersBeforeTheBodyAndCloses) {
    const HeaderCase& k = GetParam();
    RawConnection conn(m_app->port(Family::Api));
    ASSERT_TRUE(conn.connected);
    // No Authorization header is sent, yet the rows expect 400, 413 or 417: the headers about the
    // body are judged before the user is.
    ASSERT_TRUE(conn.send(
        "PUT /notes/note-1 HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n" +
        k.headers + "\r\n"));
    // No body follows: an answer that waited for one would only come after the 3 s read limit.
    const std::string answer = conn.readUntil("}");
    EXPECT_EQ(answer.rfind(k.statusLine, 0), 0u) << answer;
    // A 100 Continue would invite the client to send a body that is already refused.
    EXPECT_EQ(answer.find("100 Continue"), std::string::npos) << answer;
    EXPECT_NE(answer.find(k.message), std::string::npos) << answer;
    // The connection cannot be reused: body bytes still on their way would be read as the start of
    // the next request.
    EXPECT_TRUE(conn.closedByServer());
}

// 4 MB means 4 * 1048576 = 4194304 bytes, so 4194305 is the smallest length refused. A length
// given together with chunked framing is refused as well, since the two could disagree on where
// the body ends. In other_expectation the length is fine, which leaves Expect as the reason for
// the 417.
INSTANTIATE_TEST_SUITE_P(
    Cases, BodyHeadersTest,
    ::testing::Values(
        HeaderCase{"length_over_limit", "Content-Length: 4194305\r\n", "HTTP/1.1 413 ",
                   "Тело запроса слишком велико (не более 4 МБ)"},
        HeaderCase{"length_huge", "Content-Length: 99999999999999999\r\n", "HTTP/1.1 413 ",
                   "Тело запроса слишком велико (не более 4 МБ)"},
        HeaderCase{"over_limit_expecting_continue",
                   "Content-Length: 5000000\r\nExpect: 100-continue\r\n", "HTTP/1.1 413 ",
                   "Тело запроса слишком велико (не более 4 МБ)"},
        HeaderCase{"length_negative", "Content-Length: -1\r\n", "HTTP/1.1 400 ",
                   "Некорректный заголовок «Content-Length»"},
        HeaderCase{"length_not_a_number", "Content-Length: 1e3\r\n", "HTTP/1.1 400 ",
                   "Некорректный заголовок «Content-Length»"},
        HeaderCase{"length_conflicting", "Content-Length: 10\r\nContent-Length: 11\r\n",
                   "HTTP/1.1 400 ", "Некорректный заголовок «Content-Length»"},
        HeaderCase{"length_with_chunked", "Content-Length: 10\r\nTransfer-Encoding: chunked\r\n",
                   "HTTP/1.1 400 ", "Некорректный заголовок «Transfer-Encoding»"},
        HeaderCase{"other_expectation", "Content-Length: 10\r\nExpect: 200-ok\r\n", "HTTP/1.1 417 ",
                   "Ожидание из заголовка «Expect» не поддерживается"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(BodyHeadersTest, AcceptableBodyExpectingContinueGetsIt) {
    Session s = signIn();
    RawConnection conn(m_app->port(Family::Api));
    const std::string body = kNoteBody;
    ASSERT_TRUE(conn.send(
        "PUT /notes/note-1 HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: Bearer " + s.accessToken +
        "\r\nContent-Type: application/json\r\nExpect: 100-continue\r\nContent-Length: " +
        std::to_string(body.size()) + "\r\n\r\n"));
    // The interim answer has no body and ends at its blank line. The body is sent after it, as a
    // waiting client would do.
    EXPECT_EQ(conn.readUntil("\r\n\r\n").rfind("HTTP/1.1 100 Continue\r\n", 0), 0u);
    ASSERT_TRUE(conn.send(body));
    EXPECT_NE(conn.readUntil("}").find("HTTP/1.1 200 OK"), std::string::npos);
}

TEST_F(BodyHeadersTest, RequestWithoutLengthHasNoBody) {
    // No Content-Length and no chunked framing: the body is empty, not "until the connection
    // closes", so the answer comes without waiting for more.
    RawConnection conn(m_app->port(Family::Api));
    ASSERT_TRUE(conn.send("POST /auth/logout HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"));
    EXPECT_EQ(conn.readUntil("}").rfind("HTTP/1.1 200 OK", 0), 0u);
    // Sent on the same connection, so it is answered only if the server neither closed it after
    // the first request nor took these bytes as that request's body.
    ASSERT_TRUE(conn.send("GET /healthz HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"));
    // Searching from 20 skips a status line at the very start of the text, so the first answer
    // cannot be mistaken for the second.
    EXPECT_NE(conn.readUntil("\"ok\"}").find("HTTP/1.1 200 OK", 20), std::string::npos)
        << "the connection goes on";
}

TEST_F(BodyHeadersTest, OversizedBodyThatIsSentStillGets413) {
    // A client that sends the whole body without waiting reads the answer, not a reset.
    Session s = signIn();
    // 6 MiB is over the limit, and the text is not JSON either; the size decides. The 404 that
    // follows shows that no note was created.
    auto r = client(Family::Api)
                 .Put("/notes/note-big", s.auth(), std::string(6u << 20, 'x'), "application/json");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 413);
    EXPECT_EQ(client(Family::Api).Get("/notes/note-big", s.auth())->status, 404);
}

}  // namespace
}  // namespace kiv::server::test
