#pragma once

#include <QObject>
#include <QVariantList>

#ifndef Q_MOC_RUN  // moc cannot parse the coroutine headers
#include "service/auth/auth_client.h"
#include "service/cache/query_client.h"
#endif

namespace kiv::service {

/// The identity providers for the sign-in screen, cached for 5 minutes under `auth.providers`.
class ProvidersController final : public QObject {
    Q_OBJECT
    Q_PROPERTY(QVariantList providers READ providers NOTIFY changed)
    Q_PROPERTY(bool loading READ loading NOTIFY changed)
    Q_PROPERTY(QString error READ error NOTIFY changed)
public:
    ProvidersController(QueryClient& cache, AuthClient& client, QObject* parent = nullptr);

    [[nodiscard]] QVariantList providers() const;
    [[nodiscard]] bool loading() const;
    /// The failure's message, or "Не удалось загрузить список провайдеров" when it has none;
    /// empty without a failure.
    [[nodiscard]] QString error() const;
    Q_INVOKABLE void reload();
    /// Fetches the list again when it holds nothing and no fetch runs (the cache was cleared
    /// on sign-out while the list was out of sight).
    void ensureLoaded();

Q_SIGNALS:
    void changed();

private:
    std::unique_ptr<Query> m_query;
};

}  // namespace kiv::service
