/*
 * Presents one cached query as the provider list, loading flag and error text. The getters keep no
 * copy but read the query on each call, and its change signal is forwarded as changed, so views
 * reread all three together.
 */
#include "service/auth/providers_controller.h"

#include "service/cache/query_keys.h"

namespace kiv::service {

namespace {
// A free coroutine: its frame owns its arguments, not a lambda's captures.
QCoro::Task<QJsonValue> fetchProviders(AuthClient* client, AbortSignal signal) {
    co_return QJsonValue(co_await client->listProviders(signal));
}
}  // namespace

ProvidersController::ProvidersController(QueryClient& cache, AuthClient& client, QObject* parent)
    : QObject(parent) {
    const QueryPolicy policy = queryKeys::policyFor(queryKeys::authProviders());
    // The fetch closure keeps this plain pointer, so the client must outlive the query.
    AuthClient* c = &client;
    m_query.reset(cache.watch(
        queryKeys::authProviders(),
        [c](AbortSignal signal) { return fetchProviders(c, std::move(signal)); }, policy));
    connect(m_query.get(), &Query::changed, this, &ProvidersController::changed);
}

QVariantList ProvidersController::providers() const {
    return m_query->json().isArray() ? m_query->json().toArray().toVariantList() : QVariantList();
}

bool ProvidersController::loading() const {
    // A refetch with a list already held doesn't count as loading, so the list can stay on screen.
    return m_query->fetching() && !m_query->json().isArray();
}

QString ProvidersController::error() const {
    if (m_query->status() != QLatin1String("error")) return {};
    return m_query->error().isEmpty() ? QStringLiteral("Не удалось загрузить список провайдеров")
                                      : m_query->error();
}

void ProvidersController::reload() {
    m_query->refetch();
}

void ProvidersController::ensureLoaded() {
    // An empty array counts as loaded; a failed first fetch doesn't, so it is retried here.
    if (!m_query->json().isArray() && !m_query->fetching()) m_query->refetch();
}

}  // namespace kiv::service
