/*
 * Connects the session and note paths to the application's services. The note handlers first
 * establish the user, then check what the request carries, and only then call the notes service,
 * whose result is sent as JSON. Bad input and missing notes leave a handler as a thrown ApiError,
 * so no handler builds an error answer itself. The handlers keep a reference to the context, which
 * must therefore outlive the server.
 */
#include <cmath>

#include "server/notes/notes_routes.h"

#include "server/auth/auth_service.h"
#include "server/http/json_io.h"
#include "server/http/routing.h"
#include "server/notes/note_content.h"
#include "server/notes/note_json.h"
#include "server/notes/notes_service.h"

namespace kiv::server {

namespace {

constexpr int kDefaultPageSize = 10;
constexpr int kMaxPageSize = 100;
// This limit and the next count bytes of UTF-8, not letters: 500 bytes hold 250 Cyrillic letters.
constexpr std::size_t kMaxNoteIdLength = 128;
constexpr std::size_t kMaxSearchLength = 500;

// Needs a route whose first capture group is the id. An id that no note could have gets the same
// answer as a missing note.
std::string noteIdOf(const httplib::Request& req) {
    std::string id = req.matches[1];
    bool ok = !id.empty() && id.size() <= kMaxNoteIdLength;
    // The bytes are read as unsigned so that those of multi-byte UTF-8 characters, 0x80 and above,
    // pass; as signed chars they could be negative and fail the first comparison. Spaces and
    // control characters are refused.
    for (unsigned char c : id) ok = ok && c > 0x20 && c != 0x7F;
    if (!ok) throw ApiError::notFound("Заметка не найдена");
    return id;
}

}  // namespace

void registerNotesRoutes(httplib::Server& server, AppContext& context, const std::string& prefix) {
    server.Get(prefix + "/auth/session",
               [&context](const httplib::Request& req, httplib::Response& res) {
                   json::Object o;
                   // Asks with userOf instead of requireUser, so a visitor who is not signed in
                   // gets `false` in a normal answer.
                   o.set(u"authenticated", json::Value(context.userOf(req).has_value()));
                   o.set(u"storageMode", json::Value(u"s3"));
                   sendJson(res, 200, json::Value(std::move(o)));
               });

    // The notes live in this server's own storage, so there is no outside storage to disconnect.
    server.Post(prefix + "/auth/logout", [](const httplib::Request&, httplib::Response& res) {
        sendJson(res, 200, wrapInObject(u"ok", json::Value(true)));
    });

    server.Get(prefix + "/notes", [&context](const httplib::Request& req, httplib::Response& res) {
        const std::string userId = context.requireUser(req);
        const int limit = queryLimit(req, "limit", kDefaultPageSize, kMaxPageSize);
        // A missing parameter reads as an empty string, which the service takes as the first page
        // for the cursor and as no filter for the search.
        const std::string cursor = req.get_param_value("cursor");
        const std::string search = req.get_param_value("search");
        if (search.size() > kMaxSearchLength) {
            throw ApiError::invalidField("search", "Параметр «search» слишком длинный");
        }
        if (search.find('\0') != std::string::npos) {
            throw ApiError::invalidField("search",
                                         "Параметр «search» содержит недопустимый символ U+0000");
        }
        sendJson(res, 200,
                 notesPageToJson(context.notes().listNotes(userId, limit, cursor, utf16(search))));
    });

    server.Get(prefix + R"(/notes/([^/]+))",
               [&context](const httplib::Request& req, httplib::Response& res) {
                   const std::string userId = context.requireUser(req);
                   res.set_content(noteRecordText(context.notes().getNote(userId, noteIdOf(req))),
                                   "application/json; charset=utf-8");
               });

    server.Put(prefix + R"(/notes/([^/]+))", [&context](const httplib::Request& req,
                                                        httplib::Response& res) {
        const std::string userId = context.requireUser(req);
        const std::string noteId = noteIdOf(req);
        const json::Object body = parseJsonObjectBody(req);
        const std::u16string title = requireString(body, u"title", "title");
        const std::u16string content = requireString(body, u"content", "content");
        // Left empty when the client sends no version, which suits a new note; for an existing one
        // the service then answers 409 with the current record.
        std::optional<std::int64_t> version;
        if (auto v = optionalNumber(body, u"version", "version")) {
            // JSON numbers arrive as floating point, so the range is checked before the cast,
            // which would be undefined for a value outside the integer type. 2.5 fails because its
            // floor is 2. The upper bound lies below 2^53, so every whole number accepted is
            // exact.
            if (*v < 0 || std::floor(*v) != *v || *v > 9e15) {
                throw ApiError::invalidField(
                    "version", "Поле «version» должно быть неотрицательным целым числом");
            }
            version = static_cast<std::int64_t>(*v);
        }
        sendJson(
            res, 200,
            noteRecordToJson(context.notes().putNote(userId, noteId, title, content, version)));
    });

    server.Delete(prefix + R"(/notes/([^/]+))",
                  [&context](const httplib::Request& req, httplib::Response& res) {
                      const std::string userId = context.requireUser(req);
                      context.notes().deleteNote(userId, noteIdOf(req));
                      // Reached only when the note was deleted, as deleteNote throws when there is
                      // none.
                      res.status = 204;
                  });

    // These lists repeat the methods registered above for each path and must be kept in step with
    // them when a handler is added or removed.
    refuseOtherMethods(server, prefix + "/auth/session", {"GET"});
    refuseOtherMethods(server, prefix + "/auth/logout", {"POST"});
    refuseOtherMethods(server, prefix + "/notes", {"GET"});
    refuseOtherMethods(server, prefix + R"(/notes/([^/]+))", {"GET", "PUT", "DELETE"});
}

}  // namespace kiv::server
