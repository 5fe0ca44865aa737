#include "service/settings/settings_controller.h"

#include "service/cache/query_keys.h"
#include "service/http/api_error.h"

#include <QPointer>

namespace kiv::service {

namespace {

// `base` with its settings merged with the patches of the saves still under way, oldest first.
QJsonObject withPending(QJsonObject base, const std::map<std::uint64_t, QJsonObject>& pending) {
    QJsonValue settings = base.value(QStringLiteral("settings"));
    for (const auto& [id, patch] : pending) settings = deepMerge(settings, patch);
    base.insert(QStringLiteral("settings"), settings);
    return base;
}

}  // namespace

QCoro::Task<QJsonObject> saveSettings(AuthSessionStore& store, QueryClient& cache,
                                      AuthClient& client, QJsonObject patch) {
    const QJsonArray key = queryKeys::authMe();
    cache.cancelQueries(key);
    const quint64 generation = store.generation();
    const std::optional<QJsonValue> cachedProfile = cache.getQueryData(key);
    const std::optional<QJsonObject> sessionUser = store.session().user;
    AuthSessionStore::SettingsSaves& saves = store.settingsSaves();
    if (saves.pending.empty()) {
        // No save is unanswered, so what is shown now is what the service holds.
        saves.confirmedProfile = cachedProfile;
        saves.confirmedUser = sessionUser;
    }
    const std::uint64_t id = saves.nextId++;
    saves.pending.emplace(id, patch);
    std::optional<QJsonObject> base;
    if (cachedProfile && cachedProfile->isObject()) {
        base = cachedProfile->toObject();
    } else if (sessionUser) {
        base = sessionUser;
    }
    if (base) {
        QJsonObject expected = *base;
        expected.insert(QStringLiteral("settings"),
                        deepMerge(base->value(QStringLiteral("settings")), patch));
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
    if (store.generation() != generation) {
        // The session ended meanwhile: its user and cache are gone and must not come back.
        if (failure) std::rethrow_exception(failure);
        co_return user;
    }
    saves.pending.erase(id);
    if (!failure) {
        saves.confirmedProfile = QJsonValue(user);
        saves.confirmedUser = user;
        // Saves still unanswered stay shown on top of the answer.
        const QJsonObject shown = withPending(user, saves.pending);
        store.setUser(shown);
        cache.setQueryData(key, shown);
        co_return user;
    }
    // Roll back to what the service last confirmed (plus the saves still unanswered), never to
    // the unconfirmed state of another save that was under way when this one started.
    if (saves.pending.empty()) {
        if (saves.confirmedProfile) {
            cache.setQueryData(key, *saves.confirmedProfile);
        } else {
            cache.removeQueries(key, true);
        }
        if (saves.confirmedUser) {
            store.setUser(*saves.confirmedUser);
        } else if (saves.confirmedProfile && saves.confirmedProfile->isObject()) {
            store.setUser(saves.confirmedProfile->toObject());
        }
    } else {
        std::optional<QJsonObject> confirmed;
        if (saves.confirmedProfile && saves.confirmedProfile->isObject()) {
            confirmed = saves.confirmedProfile->toObject();
        } else if (saves.confirmedUser) {
            confirmed = saves.confirmedUser;
        }
        if (confirmed) {
            const QJsonObject shown = withPending(*confirmed, saves.pending);
            store.setUser(shown);
            cache.setQueryData(key, shown);
        }
    }
    std::rethrow_exception(failure);
}

FlagsController::FlagsController(AuthSessionStore& store, QueryClient& cache, AuthClient& client,
                                 QObject* parent)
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
    for (const FlagInfo& info : flagCatalog())
        map.insert(QLatin1String(info.name), flags.value(QLatin1String(info.name)));
    return map;
}
}  // namespace

QVariantMap FlagsController::values() const {
    return toMap(flags());
}
QVariantMap FlagsController::defaults() const {
    return toMap(defaultFlags());
}

QCoro::Task<> FlagsController::setFlagAsync(QString name, bool value) {
    // The save may outlive this controller (the drawer closes while it runs); it goes on, but
    // this controller's state is touched only while the controller exists.
    const QPointer<FlagsController> self(this);
    AuthSessionStore& store = m_store;
    QueryClient& cache = m_cache;
    AuthClient& client = m_client;
    if (m_pendingSaves++ == 0) Q_EMIT savingChanged();
    const QJsonObject patch{{QStringLiteral("featureFlags"), QJsonObject{{name, value}}}};
    QString error;
    try {
        co_await saveSettings(store, cache, client, patch);
    } catch (...) {
        error = errorMessageOr(std::current_exception(),
                               QStringLiteral("Не удалось сохранить настройки"));
        if (error.isEmpty()) error = QStringLiteral("Не удалось сохранить настройки");
    }
    if (!self) co_return;
    // Another save started here may still be under way.
    if (--m_pendingSaves == 0) Q_EMIT savingChanged();
    if (error != m_error) {
        m_error = error;
        Q_EMIT errorChanged();
    }
}

void FlagsController::setFlag(const QString& name, bool value) {
    setFlagAsync(name, value);
}

}  // namespace kiv::service
