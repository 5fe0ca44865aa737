#include "service/cache/catalogue.h"

#include "service/cache/query_keys.h"
#include "service/clients/records.h"
#include "service/core/russian_text.h"

namespace kiv::service {

namespace {

std::optional<QJsonObject> byId(const QJsonArray& list, const QString& id) {
    for (const QJsonValue& v : list) {
        if (v.toObject().value(QStringLiteral("id")).toString() == id) return v.toObject();
    }
    return std::nullopt;
}

}  // namespace

QCoro::Task<> addEntityToCatalogue(QueryClient& cache, BackendClient& backend, QJsonObject entity) {
    if (entity.value(QStringLiteral("type")).toString() == QLatin1String("note")) co_return;
    const std::optional<QJsonValue> cached = cache.getQueryData(queryKeys::backendEntities());
    QJsonArray old;
    if (cached) {
        old = cached->toArray();
    } else {
        // The whole list is written, so a catalogue never read would replace the stored one.
        bool read = false;
        try {
            old = co_await backend.getEntities({});
            read = true;
        } catch (...) {
        }
        if (!read) co_return;
    }
    if (findEntity(old, entity)) co_return;
    QJsonArray grown = old;
    grown.append(entity);
    const QJsonArray sorted = sortEntities(grown);
    cache.setQueryData(queryKeys::backendEntities(), sorted);
    try {
        co_await backend.putEntities(sorted);
    } catch (...) {
        // The cached list stays as the user made it; the next read brings the service's list.
    }
}

QCoro::Task<std::optional<QJsonObject>> createCategory(QueryClient& cache, BackendClient& backend,
                                                       QString name, Clock& clock, Random& random) {
    const QString normalized = collapseSpaces(name);
    if (normalized.isEmpty()) co_return std::nullopt;
    const std::optional<QJsonValue> cached =
        cache.getQueryData(queryKeys::backendEntityCategories());
    QJsonArray local;
    if (cached) {
        local = cached->toArray();
    } else {
        // The whole list is written, so a list never read would replace the stored one.
        local = co_await backend.getEntityCategories({});
        cache.setQueryData(queryKeys::backendEntityCategories(), local);
    }
    const QString lowered = lowerRu(normalized);
    for (const QJsonValue& v : local) {
        if (lowerRu(v.toObject().value(QStringLiteral("name")).toString()) == lowered)
            co_return v.toObject();
    }
    const QJsonObject category{
        {QStringLiteral("id"),
         newCatalogueId(QStringLiteral("category"), clock.nowMs(), random.base36(5))},
        {QStringLiteral("name"), normalized},
        {QStringLiteral("type"), QStringLiteral("other")},
        {QStringLiteral("isDefault"), false}};
    QJsonArray grown = local;
    grown.append(category);
    cache.setQueryData(queryKeys::backendEntityCategories(), grown);
    const QString id = category.value(QStringLiteral("id")).toString();
    bool written = false;
    QJsonArray answer;
    try {
        answer = co_await backend.putEntityCategories(grown);
        written = true;
    } catch (...) {
    }
    if (written) {
        cache.setQueryData(queryKeys::backendEntityCategories(), answer);
        co_return byId(answer, id).value_or(category);
    }
    try {
        const QJsonArray fresh = co_await backend.getEntityCategories({});
        cache.setQueryData(queryKeys::backendEntityCategories(), fresh);
    } catch (...) {
        // The list comes back with its next fetch.
    }
    co_return category;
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
