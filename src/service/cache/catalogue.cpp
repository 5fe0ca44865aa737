#include "service/cache/catalogue.h"

#include "service/cache/query_keys.h"
#include "service/clients/records.h"
#include "service/core/russian_text.h"

namespace kiv::service {

namespace {

std::optional<QJsonObject> byId(const QJsonArray& list, const QString& id) {
    for (const QJsonValue v : list) {
        if (v.toObject().value(QStringLiteral("id")).toString() == id) return v.toObject();
    }
    return std::nullopt;
}

}  // namespace

QCoro::Task<> addEntityToCatalogue(QueryClient& cache, BackendClient& backend, QJsonObject entity) {
    if (entity.value(QStringLiteral("type")).toString() == QLatin1String("note")) co_return;
    const QJsonArray key = queryKeys::backendEntities();
    // A read under way would answer with the list from before this entity and put it back.
    cache.cancelQueries(key);
    bool added = false;
    if (const std::optional<QJsonValue> cached = cache.getQueryData(key)) {
        if (findEntity(cached->toArray(), entity)) co_return;
        QJsonArray grown = cached->toArray();
        grown.append(entity);
        cache.setQueryData(key, sortEntities(grown));
        added = true;
    }
    // One write of the list at a time: two whole lists sent together may arrive in either order,
    // and the older one would drop what the newer one added.
    const WriteTurn turn = co_await cache.awaitWriteTurn(key);
    cache.cancelQueries(key);
    // The list to write is the cached one as it is now (with the writes before this one), so a
    // read that answered meanwhile cannot lose this entity either.
    QJsonArray list;
    if (const std::optional<QJsonValue> current = cache.getQueryData(key)) {
        list = current->toArray();
    } else {
        // The whole list is written, so a catalogue never read would replace the stored one.
        bool read = false;
        try {
            list = co_await backend.getEntities({});
            read = true;
        } catch (...) {
        }
        if (!read) co_return;
    }
    if (!findEntity(list, entity)) {
        list.append(entity);
        list = sortEntities(list);
        cache.setQueryData(key, list);
        added = true;
    }
    if (!added) co_return;
    try {
        co_await backend.putEntities(list);
    } catch (...) {
        // The cached list stays as the user made it; the next read brings the service's list.
    }
}

QCoro::Task<std::optional<QJsonObject>> createCategory(QueryClient& cache, BackendClient& backend,
                                                       QString name, Scheduler& clock,
                                                       Random& random) {
    const QString normalized = collapseSpaces(name);
    if (normalized.isEmpty()) co_return std::nullopt;
    const QJsonArray key = queryKeys::backendEntityCategories();
    // A read under way would answer with the list from before this category and put it back.
    cache.cancelQueries(key);
    std::optional<WriteTurn> turn;
    std::optional<QJsonValue> cached = cache.getQueryData(key);
    if (!cached) {
        // The whole list is written, so a list never read would replace the stored one; the read
        // takes the write's turn so that a write before it is seen.
        turn = co_await cache.awaitWriteTurn(key);
        cached = cache.getQueryData(key);
        if (!cached) {
            const QJsonArray read = co_await backend.getEntityCategories({});
            cache.setQueryData(key, read);
            cached = QJsonValue(read);
        }
    }
    const QJsonArray local = cached->toArray();
    const QString lowered = lowerRu(normalized);
    for (const QJsonValue v : local) {
        if (lowerRu(v.toObject().value(QStringLiteral("name")).toString()) == lowered)
            co_return v.toObject();
    }
    const QJsonObject category{
        {QStringLiteral("id"),
         newCatalogueId(QStringLiteral("category"), clock.nowMs(), random.base36(5))},
        {QStringLiteral("name"), normalized},
        {QStringLiteral("type"), QStringLiteral("other")},
        {QStringLiteral("isDefault"), false}};
    const QString id = category.value(QStringLiteral("id")).toString();
    QJsonArray grown = local;
    grown.append(category);
    cache.setQueryData(key, grown);
    if (!turn) turn = co_await cache.awaitWriteTurn(key);
    cache.cancelQueries(key);
    QJsonArray list = cache.getQueryData(key).value_or(QJsonValue(grown)).toArray();
    if (!byId(list, id)) {
        list.append(category);
        cache.setQueryData(key, list);
    }
    std::exception_ptr refused;
    QJsonArray answer;
    try {
        answer = co_await backend.putEntityCategories(list);
    } catch (...) {
        refused = std::current_exception();
    }
    if (!refused) {
        cache.setQueryData(key, answer);
        co_return byId(answer, id).value_or(category);
    }
    // The service does not hold the category: the list shows only what it holds, and the caller
    // learns of the refusal instead of being handed a category that does not exist.
    try {
        const QJsonArray fresh = co_await backend.getEntityCategories({});
        cache.setQueryData(key, fresh);
    } catch (...) {
        cache.updateQueryData(key, [&id](const QJsonValue& data) {
            QJsonArray kept;
            for (const QJsonValue v : data.toArray())
                if (v.toObject().value(QStringLiteral("id")).toString() != id) kept.append(v);
            return QJsonValue(kept);
        });
    }
    std::rethrow_exception(refused);
}

QCoro::Task<QJsonObject> createMoodActivity(QueryClient& cache, BackendClient& backend,
                                            QString label, QString kind) {
    const QJsonObject activity = co_await backend.postMoodActivity(label, kind);
    cache.updateQueryData(queryKeys::backendMoodActivities(), [&](const QJsonValue& data) {
        QJsonArray list = data.toArray();
        list.append(activity);
        return QJsonValue(orderMoodActivities(list));
    });
    co_return activity;
}

}  // namespace kiv::service
