#include "service/cache/notes_list.h"

#include "service/cache/query_keys.h"

namespace kiv::service {

namespace {

constexpr int kPageSize = 10;

QCoro::Task<QJsonValue> firstPage(BackendClient* backend, QString search, AbortSignal signal) {
    const QJsonObject page = co_await backend->listNotesPage(kPageSize, QString(), search, signal);
    co_return QJsonValue(QJsonObject{{QStringLiteral("pages"), QJsonArray{page}}});
}

QString nextCursor(const QJsonValue& data) {
    const QJsonObject last = data.toObject().value(QStringLiteral("pages")).toArray().last().toObject();
    if (!last.value(QStringLiteral("hasMore")).toBool()) return {};
    return last.value(QStringLiteral("nextCursor")).toString();
}

}  // namespace

Query* watchNotesList(QueryClient& cache, BackendClient& backend, const QString& search, bool enabled) {
    const QJsonArray key = queryKeys::backendNotesListInfinite(search);
    QueryPolicy policy = queryKeys::policyFor(key);
    policy.enabled = enabled;
    BackendClient* b = &backend;
    const QString trimmed = search.trimmed();
    return cache.watch(key, [b, trimmed](AbortSignal signal) { return firstPage(b, trimmed, std::move(signal)); },
                       policy);
}

bool hasNextNotesPage(const QJsonValue& data) {
    return !data.toObject().value(QStringLiteral("pages")).toArray().isEmpty() && !nextCursor(data).isEmpty();
}

QCoro::Task<> fetchNextNotesPage(QueryClient& cache, BackendClient& backend, QString search) {
    const QJsonArray key = queryKeys::backendNotesListInfinite(search);
    const auto data = cache.getQueryData(key);
    if (!data || !hasNextNotesPage(*data)) co_return;
    const QString cursor = nextCursor(*data);
    const QString trimmed = search.trimmed();
    const QJsonObject page = co_await backend.listNotesPage(kPageSize, cursor, trimmed, {});
    cache.updateQueryData(key, [&](const QJsonValue& current) {
        QJsonObject o = current.toObject();
        QJsonArray pages = o.value(QStringLiteral("pages")).toArray();
        // Only append when the list was not reloaded meanwhile.
        if (nextCursor(current) == cursor) pages.append(page);
        o.insert(QStringLiteral("pages"), pages);
        return QJsonValue(o);
    });
}

QCoro::Task<> disconnectStorage(BackendClient& backend, QueryClient& cache) {
    try {
        co_await backend.logout();
    } catch (...) {
        // The cached data goes either way; the next read shows the real state.
    }
    cache.removeQueries(queryKeys::backendAll());
}

}  // namespace kiv::service
