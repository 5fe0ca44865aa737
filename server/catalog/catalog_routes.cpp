/*
 * Registers the HTTP endpoints for a user's entities, entity categories and mood activities. Each
 * handler first resolves the user from the request, so an unauthenticated call ends before its
 * body is parsed or any list is touched, then passes the work to the catalog service and wraps the
 * answer in an object under one key. The two PUT routes only check that their list is present and
 * leave its contents to the service, while the POST route checks label and kind itself.
 */
#include "server/catalog/catalog_routes.h"

#include "server/catalog/catalog_json.h"
#include "server/catalog/catalog_service.h"
#include "server/http/json_io.h"
#include "server/http/routing.h"
#include "server/notes/note_content.h"

namespace kiv::server {

namespace {

// Counted in UTF-16 units after whitespace is collapsed, so a character outside the basic plane,
// such as most emoji, uses two of the 100.
constexpr std::size_t kMaxLabelLength = 100;

}  // namespace

// The handlers keep references to `context` and `catalog` and run long after this function
// returns, so both must outlive the server's listening. `prefix` is copied into the route patterns
// and need not.
void registerCatalogRoutes(httplib::Server& server, AppContext& context, CatalogService& catalog,
                           const std::string& prefix) {
    server.Get(prefix + "/entities",
               [&context, &catalog](const httplib::Request& req, httplib::Response& res) {
                   const std::string userId = context.requireUser(req);
                   sendJson(res, 200,
                            wrapInObject(u"entities",
                                         json::Value(entitiesToJson(catalog.getEntities(userId)))));
               });

    server.Put(prefix + "/entities", [&context, &catalog](const httplib::Request& req,
                                                          httplib::Response& res) {
        const std::string userId = context.requireUser(req);
        const json::Object body = parseJsonObjectBody(req);
        const json::Value* list = body.find(u"entities");
        // Only an absent member is refused here. A member that is present but not an array, an
        // explicit null included, reaches putEntities, which refuses it under the same field name.
        if (!list) throw ApiError::invalidField("entities", "Поле «entities» обязательно");
        sendJson(res, 200,
                 wrapInObject(u"entities",
                              json::Value(entitiesToJson(catalog.putEntities(userId, *list)))));
    });

    server.Get(prefix + "/entity-categories", [&context, &catalog](const httplib::Request& req,
                                                                   httplib::Response& res) {
        const std::string userId = context.requireUser(req);
        sendJson(res, 200,
                 wrapInObject(u"categories",
                              json::Value(categoriesToJson(catalog.getCategories(userId)))));
    });

    server.Put(prefix + "/entity-categories", [&context, &catalog](const httplib::Request& req,
                                                                   httplib::Response& res) {
        const std::string userId = context.requireUser(req);
        const json::Object body = parseJsonObjectBody(req);
        const json::Value* list = body.find(u"categories");
        if (!list) throw ApiError::invalidField("categories", "Поле «categories» обязательно");
        sendJson(res, 200,
                 wrapInObject(u"categories",
                              json::Value(categoriesToJson(catalog.putCategories(userId, *list)))));
    });

    server.Get(prefix + "/mood-activities",
               [&context, &catalog](const httplib::Request& req, httplib::Response& res) {
                   const std::string userId = context.requireUser(req);
                   sendJson(res, 200,
                            wrapInObject(u"activities", json::Value(moodActivitiesToJson(
                                                            catalog.getMoodActivities(userId)))));
               });

    server.Post(prefix + "/mood-activities", [&context, &catalog](const httplib::Request& req,
                                                                  httplib::Response& res) {
        const std::string userId = context.requireUser(req);
        const json::Object body = parseJsonObjectBody(req);
        // Collapsing comes before the length check, so a label of nothing but spaces counts as
        // empty and padding does not use up the limit. The service expects the label in this
        // collapsed form, because usage keys are built from collapsed text too.
        const std::u16string label = collapseWhitespace(requireString(body, u"label", "label"));
        if (label.empty() || label.size() > kMaxLabelLength) {
            throw ApiError::invalidField("label",
                                         "Поле «label» должно содержать от 1 до 100 символов");
        }
        const std::string kind = utf8(requireString(body, u"kind", "kind"));
        if (kind != "current" && kind != "planned") {
            throw ApiError::invalidField(
                "kind", "Поле «kind» должно иметь значение «current» или «planned»");
        }
        bool created = false;
        const MoodActivity activity = catalog.addMoodActivity(userId, label, kind, created);
        // `created` is filled in by the service: 201 for a new activity, 200 when the user already
        // had it, with the stored activity as the body in both cases.
        sendJson(res, created ? 201 : 200, wrapInObject(u"activity", moodActivityToJson(activity)));
    });

    // These method lists mirror the handlers registered above; a verb added to a path has to be
    // added to its list as well.
    refuseOtherMethods(server, prefix + "/entities", {"GET", "PUT"});
    refuseOtherMethods(server, prefix + "/entity-categories", {"GET", "PUT"});
    refuseOtherMethods(server, prefix + "/mood-activities", {"GET", "POST"});
}

}  // namespace kiv::server
