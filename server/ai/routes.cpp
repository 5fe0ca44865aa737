/*
 * Turns HTTP requests for note analysis and similar-note search into calls on one AI service, and
 * its results into JSON. A handler resolves the user first, then checks its input, and calls the
 * service last, so a bad field ends in an ApiError before any analysis starts. The same service
 * object is subscribed to note events, which lets saves and deletes reach it without passing
 * through these routes. Handlers and subscriptions share ownership of the service but hold the
 * context by reference, so the context must outlive them.
 */
#include "server/ai/routes.h"

#include "server/ai/ai_service.h"
#include "server/ai/analysis_json.h"
#include "server/http/api_error.h"
#include "server/http/json_io.h"
#include "server/http/routing.h"

#include <cmath>
#include <iostream>
#include <memory>

namespace kiv::server {

namespace {

// Builds the request from an already parsed body and throws ApiError at the first field that
// fails. An absent or null mood or entity list is accepted and leaves the field unset or empty.
ai::AnalysisRequest parseAnalysisRequest(const json::Object& body) {
    ai::AnalysisRequest request;
    request.noteId = utf8(requireString(body, u"noteId", "noteId"));
    if (request.noteId.empty())
        throw ApiError::invalidField("noteId", "Поле «noteId» не должно быть пустым");
    request.title = utf8(optionalString(body, u"title", "title").value_or(u""));
    request.text = utf8(requireString(body, u"text", "text"));
    if (const json::Value* mood = body.find(u"mood"); mood != nullptr && !mood->isNull()) {
        if (!mood->isObject())
            throw ApiError::invalidField("mood", "Поле «mood» должно быть объектом или null");
        const json::Value* value = mood->get(u"value");
        // The range test is written as a negated conjunction so that NaN, for which both
        // comparisons are false, is refused too. moodFromJson is reached only with a number in
        // 0..100.
        if (value == nullptr || !value->isNumber() ||
            !(value->asNumber() >= 0 && value->asNumber() <= 100))
            throw ApiError::invalidField("mood.value",
                                         "Поле «mood.value» должно быть числом от 0 до 100");
        request.mood = ai::moodFromJson(*mood);
    }
    if (const json::Value* entities = body.find(u"entities");
        entities != nullptr && !entities->isNull()) {
        if (!entities->isArray())
            throw ApiError::invalidField("entities", "Поле «entities» должно быть списком");
        const json::Array& list = entities->asArray();
        for (std::size_t i = 0; i < list.size(); ++i) {
            // The index goes into the field path, so a bad name in the third element is reported
            // against entities[2].name.
            const std::string path = "entities[" + std::to_string(i) + "]";
            if (!list[i].isObject())
                throw ApiError::invalidField(path, "Элемент «" + path + "» должен быть объектом");
            const json::Object& item = list[i].asObject();
            request.entities.push_back(
                {utf8(requireString(item, u"name", path + ".name")),
                 utf8(optionalString(item, u"type", path + ".type").value_or(u"other"))});
        }
    }
    return request;
}

}  // namespace

void registerAiRoutes(httplib::Server& server, AppContext& context, const std::string& prefix) {
    // Model failures go where the request log goes (and nowhere with --quiet).
    const ServerOptions& options = context.options();
    ai::AiService::Log log;
    // With request logging off, the log stays empty and the service is handed no sink.
    if (options.logRequests)
        log = options.logSink ? options.logSink : [](const std::string& line) {
            // Line and newline are joined first and written in one insertion, which keeps parallel
            // requests from slipping text between them.
            std::cerr << (line + "\n") << std::flush;
        };
    auto service = std::make_shared<ai::AiService>(
        context.noteStore(), context.catalogStore(),
        std::make_unique<ai::SqliteAnalysisStore>(context.db()), context.notifications(),
        context.clock(), options.chatModel, std::move(log));
    // The lambdas capture the shared pointer by value, so the service lives as long as a
    // subscription or route still holds it.
    context.noteEvents().onSaved(
        [service](const NoteSavedEvent& event) { service->onNoteSaved(event); });
    context.noteEvents().onDeleted(
        [service](const NoteDeletedEvent& event) { service->onNoteDeleted(event); });
    context.noteEvents().onChangedElsewhere([service](const NoteChangedElsewhereEvent& event) {
        service->onNoteChangedElsewhere(event);
    });

    server.Post(prefix + "/ai/analyze", [service, &context](const httplib::Request& req,
                                                            httplib::Response& res) {
        const std::string userId = context.requireUser(req);
        const ai::AnalysisRequest request = parseAnalysisRequest(parseJsonObjectBody(req));
        sendJson(res, 200, ai::analysisToJson(service->analyze(userId, request)));
    });

    server.Get(prefix + R"(/ai/notes/([^/]+)/analysis)",
               [service, &context](const httplib::Request& req, httplib::Response& res) {
                   const std::string userId = context.requireUser(req);
                   const std::string noteId = req.matches[1].str();
                   // No note id holds U+0000 (PostgreSQL would see the id cut at it).
                   const auto analysis = noteId.find('\0') == std::string::npos
                                             ? service->storedAnalysis(userId, noteId)
                                             : std::nullopt;
                   if (!analysis) throw ApiError::notFound("Для этой заметки ещё нет анализа");
                   sendJson(res, 200, ai::analysisToJson(*analysis));
               });

    server.Post(prefix + "/ai/similar",
                [service, &context](const httplib::Request& req, httplib::Response& res) {
                    const std::string userId = context.requireUser(req);
                    const json::Object body = parseJsonObjectBody(req);
                    const std::string text = utf8(requireString(body, u"text", "text"));
                    const std::string exclude =
                        utf8(optionalString(body, u"excludeNoteId", "excludeNoteId").value_or(u""));
                    // The number is still a double here, so it is checked before the cast to
                    // size_t: 2.5 fails the floor test, NaN is unequal to itself, and infinity
                    // exceeds the maximum. The error text spells out the upper bound 50, so it has
                    // to change along with kMaxSimilarLimit.
                    const double limit = optionalNumber(body, u"limit", "limit").value_or(3);
                    if (limit != std::floor(limit) || limit < 1 ||
                        limit > static_cast<double>(ai::kMaxSimilarLimit))
                        throw ApiError::invalidField(
                            "limit", "Поле «limit» должно быть целым числом от 1 до 50");
                    json::Array matches;
                    for (const ai::SimilarNoteMatch& m :
                         service->similar(userId, text, exclude, static_cast<std::size_t>(limit)))
                        matches.push_back(ai::matchToJson(m));
                    json::Object answer;
                    answer.set(u"matches", json::Value(std::move(matches)));
                    sendJson(res, 200, json::Value(std::move(answer)));
                });

    // These paths repeat the ones registered above; renaming a route means changing both places.
    refuseOtherMethods(server, prefix + "/ai/analyze", {"POST"});
    refuseOtherMethods(server, prefix + R"(/ai/notes/([^/]+)/analysis)", {"GET"});
    refuseOtherMethods(server, prefix + "/ai/similar", {"POST"});
}

}  // namespace kiv::server
