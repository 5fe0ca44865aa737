/*
 * Answers GET requests for a user's statistics: the user is resolved first, then the period is
 * validated, and only then is the report built and sent as JSON.
 */
#include "server/stats/routes.h"

#include "server/http/api_error.h"
#include "server/http/json_io.h"
#include "server/http/routing.h"
#include "server/stats/calendar.h"
#include "server/stats/report_json.h"
#include "server/stats/statistics_service.h"

namespace kiv::server {

void registerStatsRoutes(httplib::Server& server, AppContext& context, const std::string& prefix) {
    // The handler keeps a reference to `context`, which must therefore outlive the server's use of
    // this route.
    server.Get(
        prefix + "/statistics", [&context](const httplib::Request& req, httplib::Response& res) {
            const std::string userId = context.requireUser(req);
            const auto param = [&](const char* name) -> std::optional<std::string> {
                // Separates a missing parameter, which gets a default, from an empty one, which
                // parseRange rejects as BadDate.
                if (!req.has_param(name)) return std::nullopt;
                return req.get_param_value(name);
            };
            stats::DayRange range;
            // "Today" is the UTC day of the context's clock. The error cases all throw, so `range`
            // is used below only after it has been filled.
            switch (stats::parseRange(param("from"), param("to"), stats::dayOfMs(context.nowMs()),
                                      range)) {
                case stats::RangeError::None:
                    break;
                case stats::RangeError::BadDate:
                    throw ApiError::badRequest(
                        "Даты должны быть существующими днями в формате ГГГГ-ММ-ДД");
                case stats::RangeError::Reversed:
                    throw ApiError::badRequest("Начало периода позже его конца");
                case stats::RangeError::TooLong:
                    // The text repeats the limit kMaxRangeDays, so the two must change together.
                    throw ApiError(422, "range_too_long", "Период не может быть длиннее 366 дней");
            }
            sendJson(res, 200,
                     stats::reportToJson(stats::statisticsFor(context.noteStore(), userId, range)));
        });

    refuseOtherMethods(server, prefix + "/statistics", {"GET"});
}

}  // namespace kiv::server
