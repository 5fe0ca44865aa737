#include "service/settings/settings_controller.h"

#include "service/cache/query_keys.h"
#include "service/http/api_error.h"

namespace kiv::service {

QCoro::Task<QJsonObject> saveSettings(AuthSessionStore& store, QueryClient& cache, AuthClient& client,
                                      QJsonObject patch) {
    const QJsonArray key = queryKeys::authMe();
    cache.cancelQueries(key);
    const std::optional<QJsonValue> cachedProfile = cache.getQueryData(key);
    const std::optional<QJsonObject> sessionUser = store.session().user;
    std::optional<QJsonObject> base;
    if (cachedProfile && cachedProfile->isObject()) {
        base = cachedProfile->toObject();
    } else if (sessionUser) {
        base = sessionUser;
    }
    if (base) {
        QJsonObject expected = *base;
        expected.insert(QStringLiteral("settings"), deepMerge(base->value(QStringLiteral("settings")), patch));
        store.setUser(expected);
        cache.setQueryData(key, expected);
    }
    std::exception_ptr failure;
    QJsonObject user;
    try {
        user = co_await client.updateSettings(patch);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!failure) {
        store.setUser(user);
        cache.setQueryData(key, user);
        co_return user;
    }
    if (cachedProfile) {
        cache.setQueryData(key, *cachedProfile);
    } else {
        cache.removeQueries(key, true);
    }
    if (sessionUser) {
        store.setUser(*sessionUser);
    } else if (cachedProfile && cachedProfile->isObject()) {
        store.setUser(cachedProfile->toObject());
    }
    std::rethrow_exception(failure);
}

FlagsController::FlagsController(AuthSessionStore& store, QueryClient& cache, AuthClient& client, QObject* parent)
    : QObject(parent), m_store(store), m_cache(cache), m_client(client) {
    connect(&store, &AuthSessionStore::changed, this, &FlagsController::valuesChanged);
}

FeatureFlags FlagsController::flags() const {
    const auto& user = m_store.session().user;
    return effectiveFlags(user ? user->value(QStringLiteral("settings")) : QJsonValue());
}

namespace {
QVariantMap toMap(const FeatureFlags& flags) {
    QVariantMap map;
    for (const FlagInfo& info : flagCatalog()) map.insert(QLatin1String(info.name), flags.value(QLatin1String(info.name)));
    return map;
}
}  // namespace

QVariantMap FlagsController::values() const { return toMap(flags()); }
QVariantMap FlagsController::defaults() const { return toMap(defaultFlags()); }

QCoro::Task<> FlagsController::setFlagAsync(QString name, bool value) {
    if (m_pendingSaves++ == 0) Q_EMIT savingChanged();
    const QJsonObject patch{{QStringLiteral("featureFlags"), QJsonObject{{name, value}}}};
    QString error;
    try {
        co_await saveSettings(m_store, m_cache, m_client, patch);
    } catch (...) {
        error = errorMessageOr(std::current_exception(), QStringLiteral("Не удалось сохранить настройки"));
        if (error.isEmpty()) error = QStringLiteral("Не удалось сохранить настройки");
    }
    // Another save started here may still be under way.
    if (--m_pendingSaves == 0) Q_EMIT savingChanged();
    if (error != m_error) {
        m_error = error;
        Q_EMIT errorChanged();
    }
}

void FlagsController::setFlag(const QString& name, bool value) {
    [](FlagsController* self, QString n, bool v) -> QCoro::Task<> { co_await self->setFlagAsync(n, v); }(this, name, value);
}

}  // namespace kiv::service
