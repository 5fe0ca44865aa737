/*
 * Sends one HTTP request per table row to a server running in the test process and compares the
 * status, the machine code and the full message of the refusal. Before each request the test signs
 * in and stores one note, so rows can count on a session and on a record at version 1. A row holds
 * everything that differs between requests, and send() turns it into a call on the client of its
 * service family. Adding a refusal therefore means adding a row, while changing a server text
 * means changing the row that quotes it.
 */
#include "tests/support/server_in_process.h"

// The app shows an error's `message` to the user word for word, so every refusal answers a short
// Russian text that names the field or parameter and carries the dynamic part (position, version,
// field path); the machine code in `error` stays English.

namespace kiv::server::test {
namespace {

// One request and the refusal it must get. The last two members have defaults, so a row names them
// just when it needs another content type or host, and naming the host means spelling out the
// content type before it.
struct MessageCase {
    const char* name;
    Family family;
    const char* method;
    // Holds the query string as well, already percent-encoded, because it is passed to the client
    // as it stands.
    std::string path;
    std::string body;
    // Decides whether the request carries the session's token; the test signs in either way.
    bool signedIn;
    int status;
    const char* code;
    // Compared as a whole, including punctuation and quotation marks, so even a small rewording on
    // the server fails the row.
    const char* message;
    const char* contentType = "application/json";
    // An empty string means that the header isn't set here and the HTTP client fills in its own.
    const char* host = "";
};

// WithParamInterface adds the parameter without a second test base class; TestWithParam would
// bring in another one beside the fixture's.
class ServerMessagesTest : public ServerFixture, public ::testing::WithParamInterface<MessageCase> {
protected:
    // Makes the call the row describes. GET and DELETE ignore the row's body and content type, and
    // a method other than the four compared here is sent as PUT, so a new method needs its own
    // branch.
    httplib::Result send(const MessageCase& c, const Session& s) {
        // The this-> is required: within its own initialiser the name client already means the new
        // variable, which hides the fixture's method.
        auto client = this->client(c.family);
        httplib::Headers headers = c.signedIn ? s.auth() : httplib::Headers{};
        // httplib adds a Host header only if the request has none, so the one given here is what
        // the server sees.
        if (c.host[0] != '\0') headers.emplace("Host", c.host);
        // As a std::string the method is compared by its text; comparing the const char pointers
        // would compare addresses.
        const std::string method = c.method;
        if (method == "GET") return client.Get(c.path, headers);
        if (method == "DELETE") return client.Delete(c.path, headers);
        if (method == "POST") return client.Post(c.path, headers, c.body, c.contentType);
        if (method == "PATCH") return client.Patch(c.path, headers, c.body, c.contentType);
        return client.Put(c.path, headers, c.body, c.contentType);
    }
};

// Runs once per row. Status, code and message are checked with EXPECT, so a failing row reports
// all of its differences at once.
TEST_P(ServerMessagesTest, AnswersTheUserARussianMessage) {
    const MessageCase& c = GetParam();
    Session s = signIn();
    // The stale_version row depends on this note: it was just created and stands at version 1, the
    // row claims version 7, and the message must answer with 1.
    ASSERT_EQ(putNote(s, "note-seed", "Есть", "текст", std::nullopt)->status, 200);
    auto r = send(c, s);
    // A failed connection yields a result without a response, so this has to stop the test before
    // r is dereferenced.
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, c.status) << r->body;
    const json::Value body = parseBody(r);
    EXPECT_EQ(str(body, u"error"), c.code);
    EXPECT_EQ(str(body, u"message"), c.message);
}

// The brackets are balanced, so depth is the sole objection. Positions count from 0: the brackets
// at 0 to 63 open the 64 permitted levels, and the one at 64 is too many, which is the position
// the message names.
const std::string kDeep = std::string(100, '[') + std::string(100, ']');

// Positions in the messages are zero-based byte offsets into the body. The body {"title":"a", has
// 13 bytes, so it breaks off at 13; in {"title":x} the x follows the brace, seven bytes of quoted
// name and the colon, which makes it 9; in {"a":1 2} the second number stands at 7. Unreadable
// JSON is answered with 400, while JSON that can be read but has a wrong shape or value gets 422.
// List elements are named by zero-based index, so the second entity's type is entities[1].type.
// Each row's name becomes part of its test name and must be unique and free of spaces.
INSTANTIATE_TEST_SUITE_P(
    Cases, ServerMessagesTest,
    ::testing::Values(
        // Access and addressing.
        MessageCase{"no_token", Family::Api, "GET", "/notes", "", false, 401, "unauthorized",
                    "Требуется действительный токен доступа"},
        MessageCase{"unknown_path", Family::Api, "GET", "/nothing-here", "", true, 404, "not_found",
                    "Не найдено"},
        MessageCase{"foreign_host", Family::Api, "GET", "/notes", "", true, 403, "host_not_allowed",
                    "Этот сервер не обслуживает узел из заголовка «Host»", "application/json",
                    "attacker.example"},
        // Bodies: the reader's fault and its byte position.
        MessageCase{"body_cut_short", Family::Api, "PUT", "/notes/note-x", R"({"title":"a",)", true,
                    400, "bad_request",
                    "Некорректный JSON в теле запроса: данные обрываются в позиции 13"},
        MessageCase{"stray_character", Family::Api, "PUT", "/notes/note-x", R"({"title":x})", true,
                    400, "bad_request",
                    "Некорректный JSON в теле запроса: неожиданный символ «x» в позиции 9"},
        MessageCase{"stray_string", Family::Api, "PUT", "/notes/note-x", R"({"a":"b" "c"})", true,
                    400, "bad_request",
                    "Некорректный JSON в теле запроса: неожиданная строка в позиции 9"},
        MessageCase{"stray_number", Family::Api, "PUT", "/notes/note-x", R"({"a":1 2})", true, 400,
                    "bad_request",
                    "Некорректный JSON в теле запроса: неожиданное число в позиции 7"},
        MessageCase{"too_deep", Family::Api, "PUT", "/notes/note-x", kDeep, true, 400,
                    "bad_request",
                    "Некорректный JSON в теле запроса: вложенность глубже 64 уровней в позиции 64"},
        MessageCase{"empty_body", Family::Api, "PUT", "/notes/note-x", "", true, 400, "bad_request",
                    "Тело запроса пустое; ожидается JSON-объект"},
        MessageCase{"not_json", Family::Api, "PUT", "/notes/note-x", "title=a", true, 415,
                    "unsupported_media_type",
                    "Тело запроса должно быть в формате JSON (application/json)", "text/plain"},
        MessageCase{"body_not_object", Family::Api, "PUT", "/notes/note-x", "[1]", true, 422,
                    "validation_failed", "Тело запроса должно быть JSON-объектом"},
        // Fields and parameters, named inside «».
        MessageCase{"title_missing", Family::Api, "PUT", "/notes/note-x", R"({"content":"c"})",
                    true, 422, "validation_failed", "Поле «title» обязательно"},
        MessageCase{"title_not_text", Family::Api, "PUT", "/notes/note-x",
                    R"({"title":1,"content":"c"})", true, 422, "validation_failed",
                    "Поле «title» должно быть строкой"},
        MessageCase{"limit_zero", Family::Api, "GET", "/notes?limit=0", "", true, 422,
                    "validation_failed", "Параметр «limit» должен быть целым числом от 1 до 100"},
        MessageCase{"foreign_cursor", Family::Api, "GET", "/notes?cursor=%21%21", "", true, 422,
                    "validation_failed", "Параметр «cursor» не является курсором этого сервера"},
        // Cursors of this server's form whose parts could not come from it: the time
        // 9999999999999999999 and 2^63 (past the largest, would wrap), 30 digits, a sign, an id
        // holding U+0000 or a byte that is not UTF-8.
        MessageCase{"cursor_time_wraps", Family::Api, "GET",
                    "/notes?cursor=OTk5OTk5OTk5OTk5OTk5OTk5OTpub3RlLTE", "", true, 422,
                    "validation_failed", "Параметр «cursor» не является курсором этого сервера"},
        MessageCase{"cursor_time_past_largest", Family::Api, "GET",
                    "/notes?cursor=OTIyMzM3MjAzNjg1NDc3NTgwODpub3RlLTE", "", true, 422,
                    "validation_failed", "Параметр «cursor» не является курсором этого сервера"},
        MessageCase{"cursor_time_30_digits", Family::Api, "GET",
                    "/notes?cursor=MTIzNDU2Nzg5MDEyMzQ1Njc4OTAxMjM0NTY3ODkwOm5vdGUtMQ", "", true,
                    422, "validation_failed",
                    "Параметр «cursor» не является курсором этого сервера"},
        MessageCase{"cursor_time_negative", Family::Api, "GET", "/notes?cursor=LTU6bm90ZS0x", "",
                    true, 422, "validation_failed",
                    "Параметр «cursor» не является курсором этого сервера"},
        MessageCase{"cursor_id_with_nul", Family::Api, "GET", "/notes?cursor=NTphAGI", "", true,
                    422, "validation_failed",
                    "Параметр «cursor» не является курсором этого сервера"},
        MessageCase{"cursor_id_not_utf8", Family::Api, "GET", "/notes?cursor=NTr_", "", true, 422,
                    "validation_failed", "Параметр «cursor» не является курсором этого сервера"},
        MessageCase{"label_empty", Family::Api, "POST", "/mood-activities",
                    R"({"label":" ","kind":"current"})", true, 422, "validation_failed",
                    "Поле «label» должно содержать от 1 до 100 символов"},
        MessageCase{"kind_unknown", Family::Api, "POST", "/mood-activities",
                    R"({"label":"Бег","kind":"past"})", true, 422, "validation_failed",
                    "Поле «kind» должно иметь значение «current» или «planned»"},
        MessageCase{
            "entity_type_unknown", Family::Api, "PUT", "/entities",
            R"({"entities":[{"id":"e1","name":"a","type":"book"},{"id":"e2","name":"b","type":"car"}]})",
            true, 422, "validation_failed", "Неизвестный тип сущности в поле «entities[1].type»"},
        MessageCase{"entity_not_object", Family::Api, "PUT", "/entities", R"({"entities":[1]})",
                    true, 422, "validation_failed", "Элемент «entities[0]» должен быть объектом"},
        MessageCase{"status_unknown", Family::Notifications, "GET", "/notifications?status=old", "",
                    true, 422, "validation_failed",
                    "Параметр «status» должен быть одним из: unread, delivered, read, dismissed"},
        MessageCase{"settings_not_object", Family::Auth, "PATCH", "/auth/me/settings",
                    R"({"settings":1})", true, 422, "validation_failed",
                    "Поле «settings» должно быть объектом"},
        MessageCase{"redirect_missing", Family::Auth, "GET", "/auth/local/start", "", false, 422,
                    "validation_failed", "Параметр «redirect» обязателен"},
        MessageCase{"redirect_foreign", Family::Auth, "GET",
                    "/auth/local/start?redirect=https%3A%2F%2Fevil.example%2F", "", false, 422,
                    "validation_failed",
                    "Параметр «redirect» должен указывать на разрешённый адрес приложения"},
        // Records that are not there, or changed meanwhile.
        MessageCase{"note_missing", Family::Api, "GET", "/notes/note-missing", "", true, 404,
                    "not_found", "Заметка не найдена"},
        MessageCase{"stale_version", Family::Api, "PUT", "/notes/note-seed",
                    R"({"title":"t","content":"c","version":7})", true, 409, "version_conflict",
                    "Заметка изменена в другом месте; текущая версия — 1"},
        MessageCase{"notification_missing", Family::Notifications, "POST",
                    "/notifications/n-1/read", "", true, 404, "not_found",
                    "Уведомление не найдено"},
        MessageCase{"provider_unknown", Family::Auth, "GET",
                    "/auth/elsewhere/start?redirect=http%3A%2F%2Flocalhost%2F", "", false, 404,
                    "not_found", "Неизвестный провайдер входа"},
        MessageCase{"refresh_token_unknown", Family::Auth, "POST", "/auth/refresh",
                    R"({"refreshToken":"x"})", false, 401, "unauthorized",
                    "Токен обновления недействителен"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace kiv::server::test
