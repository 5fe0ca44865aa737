#pragma once

// The client of the statistics family: one report per period, through the authorised transport.

#include "stats/data/periods.h"
#include "stats/data/report.h"

#include "service/cache/query_client.h"
#include "service/core/environment.h"
#include "service/http/api_error.h"
#include "service/http/transport.h"

#include <QJsonArray>

namespace kiv::stats {

using service::StatsClientError;

/// Stateless; one shared instance. Every call fails with StatsClientError for a non-2xx answer,
/// with the transport's error when no answer came and with CancelledError when cancelled.
class StatsClient {
public:
    explicit StatsClient(service::Transport& authorized,
                         service::Environment environment = service::Environment::current())
        : m_transport(authorized), m_environment(std::move(environment)) {}

    /// GET "/statistics" with "from" and "to" (each when not empty, in this order), cookies
    /// included: the answer as the service sent it.
    QCoro::Task<QJsonValue> statisticsBody(DayRange range, AbortSignal signal = {});
    /// The same, read into a report.
    QCoro::Task<StatisticsReport> statistics(DayRange range, AbortSignal signal = {});

    /// The request's address for `range`.
    [[nodiscard]] QString statisticsUrl(const DayRange& range) const;

private:
    service::Transport& m_transport;
    service::Environment m_environment;
};

/// The cache key of the report of `range`: ["stats", "statistics", {from, to}].
[[nodiscard]] QJsonArray statisticsKey(const DayRange& range);

}  // namespace kiv::stats
