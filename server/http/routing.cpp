/*
 * Fills the gaps of a route pattern with handlers that answer 405, one for each of five common
 * methods missing from the allowed list. The list is joined once at registration and reused in
 * every answer.
 */
#include "server/http/routing.h"

#include <algorithm>
#include <string_view>

#include "server/http/json_io.h"

namespace kiv::server {

void refuseOtherMethods(httplib::Server& server, const std::string& pattern,
                        std::initializer_list<const char*> allowed) {
    std::string allow;
    for (const char* method : allowed) allow += (allow.empty() ? "" : ", ") + std::string(method);
    // Captures the text by value because the server keeps the handler after this function returns,
    // when `allow` is gone.
    auto refuse = [allow](const httplib::Request&, httplib::Response& res) {
        res.set_header("Allow", allow);
        sendError(res, 405, "method_not_allowed", "Метод запроса не разрешён; допустимы: " + allow);
    };
    const auto isAllowed = [&](std::string_view method) {
        return std::any_of(allowed.begin(), allowed.end(),
                           [&](const char* m) { return method == m; });
    };
    if (!isAllowed("GET")) server.Get(pattern, refuse);
    if (!isAllowed("POST")) server.Post(pattern, refuse);
    if (!isAllowed("PUT")) server.Put(pattern, refuse);
    if (!isAllowed("PATCH")) server.Patch(pattern, refuse);
    if (!isAllowed("DELETE")) server.Delete(pattern, refuse);
}

}  // namespace kiv::server
