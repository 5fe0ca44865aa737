#include "service/cache/notes_list.h"

#include "service/cache/query_keys.h"

#include <algorithm>

namespace kiv::service {

namespace {

constexpr int kPageSize = 10;

QString nextCursor(const QJsonValue& data) {
    const QJsonArray pages = data.toObject().value(QStringLiteral("pages")).toArray();
    if (pages.isEmpty()) return {};
    const QJsonObject last = pages.last().toObject();
    if (!last.value(QStringLiteral("hasMore")).toBool()) return {};
    return last.value(QStringLiteral("nextCursor")).toString();
}

// Reads the list again as far as it was loaded: page after page from the first, following the
// fresh cursors, until as many pages as were cached (at least one) or the end of the list. A
// user who scrolled far keeps the list and its order; the pages are replaced together.
QCoro::Task<QJsonValue> loadedPages(BackendClient* backend, QueryClient* cache, QJsonArray key,
                                    QString search, AbortSignal signal) {
    const std::optional<QJsonValue> cached = cache->getQueryData(key);
    const qsizetype wanted = std::max<qsizetype>(
        1, cached ? cached->toObject().value(QStringLiteral("pages")).toArray().size() : 0);
    QJsonArray pages;
    QString cursor;
    while (pages.size() < wanted) {
        const QJsonObject page = co_await backend->listNotesPage(kPageSize, cursor, search, signal);
        pages.append(page);
        cursor = nextCursor(QJsonObject{{QStringLiteral("pages"), QJsonArray{page}}});
        if (cursor.isEmpty()) break;
    }
    co_return QJsonValue(QJsonObject{{QStringLiteral("pages"), pages}});
}

QCoro::Task<QJsonValue> withNextPage(BackendClient* backend, QString search, QJsonValue current,
                                     AbortSignal signal) {
    const QString cursor = nextCursor(current);
    if (cursor.isEmpty()) co_return current;
    const QJsonObject page = co_await backend->listNotesPage(kPageSize, cursor, search, signal);
    QJsonObject data = current.toObject();
    QJsonArray pages = data.value(QStringLiteral("pages")).toArray();
    pages.append(page);
    data.insert(QStringLiteral("pages"), pages);
    co_return QJsonValue(data);
}

}  // namespace

Query* watchNotesList(QueryClient& cache, BackendClient& backend, const QString& search,
                      bool enabled) {
    const QJsonArray key = queryKeys::backendNotesListInfinite(search);
    QueryPolicy policy = queryKeys::policyFor(key);
    policy.enabled = enabled;
    BackendClient* b = &backend;
    QueryClient* c = &cache;
    const QString trimmed = search.trimmed();
    return cache.watch(
        key,
        [b, c, key, trimmed](AbortSignal signal) {
            return loadedPages(b, c, key, trimmed, std::move(signal));
        },
        policy);
}

bool hasNextNotesPage(const QJsonValue& data) {
    return !nextCursor(data).isEmpty();
}

QCoro::Task<> fetchNextNotesPage(QueryClient& cache, BackendClient& backend, QString search) {
    const QJsonArray key = queryKeys::backendNotesListInfinite(search);
    const auto data = cache.getQueryData(key);
    if (!data || !hasNextNotesPage(*data)) co_return;
    BackendClient* b = &backend;
    const QString trimmed = search.trimmed();
    ExtendFn extend = [b, trimmed](QJsonValue current, AbortSignal signal) {
        return withNextPage(b, trimmed, std::move(current), std::move(signal));
    };
    co_await cache.fetchMore(key, std::move(extend));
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
