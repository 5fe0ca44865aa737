/*
 * Builds the report request for a day range, sends it through the transport given at construction
 * and parses the answer on demand. The address and the cache key come from the same two days, so
 * different ranges do not share a cache entry.
 */
#include "stats/data/stats_client.h"

#include "service/cache/query_keys.h"
#include "service/http/fetch_json.h"

namespace kiv::stats {

QString StatsClient::statisticsUrl(const DayRange& range) const {
    QList<QPair<QString, QString>> params;
    if (!range.from.isEmpty()) params.append({QStringLiteral("from"), range.from});
    if (!range.to.isEmpty()) params.append({QStringLiteral("to"), range.to});
    return service::statsUrl(QStringLiteral("/statistics"), m_environment) +
           service::queryString(params);
}

// Range and signal are taken by value because the coroutine may outlive the caller's arguments;
// the client itself must live until the task ends.
QCoro::Task<QJsonValue> StatsClient::statisticsBody(DayRange range, AbortSignal signal) {
    service::Request request;
    request.url = statisticsUrl(range);
    request.credentials = service::Credentials::Include;
    request.signal = std::move(signal);
    co_return co_await service::fetchJson(std::move(request),
                                          {&m_transport, service::raiseAs<StatsClientError>()});
}

QCoro::Task<StatisticsReport> StatsClient::statistics(DayRange range, AbortSignal signal) {
    co_return parseReport(co_await statisticsBody(std::move(range), std::move(signal)));
}

QJsonArray statisticsKey(const DayRange& range) {
    return service::queryKeys::statsStatistics(range.from, range.to);
}

}  // namespace kiv::stats
