#pragma once

#ifndef Q_MOC_RUN  // moc cannot parse the coroutine headers
#include "service/auth/auth_client.h"
#endif
#ifndef Q_MOC_RUN  // moc cannot parse the coroutine headers
#include "service/auth/login_listener.h"
#include "service/cache/query_client.h"
#endif

#include <QObject>
#include <QVariantMap>

#include <functional>

namespace kiv::service {

/// What the root view and the sign-in screen read: the session's status, user and error, and the
/// sign-in and sign-out operations.
class SessionController final : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString status READ status NOTIFY changed)
    Q_PROPERTY(QVariantMap user READ user NOTIFY changed)
    Q_PROPERTY(QString error READ error NOTIFY changed)
    Q_PROPERTY(QString storageWarning READ storageWarning NOTIFY storageWarningChanged)
public:
    SessionController(SessionManager& manager, AuthClient& client, ExternalBrowser& browser,
                      QObject* parent = nullptr);
    ~SessionController() override {
        if (m_loginAbort) m_loginAbort->abort();
    }

    [[nodiscard]] QString status() const;
    [[nodiscard]] QVariantMap user() const;
    [[nodiscard]] QString error() const;
    /// Set once when the credential store cannot be reached (the sign-in lasts for this run).
    [[nodiscard]] QString storageWarning() const { return m_storageWarning; }

    /// Called after sign-out has ended (the server-state cache drops every query).
    void setOnSignedOut(std::function<void()> callback) { m_onSignedOut = std::move(callback); }
    /// The session this controller shows.
    [[nodiscard]] AuthSessionStore& sessionStore() const { return m_manager.store(); }

    /// Opens the provider's sign-in in the browser and waits for the loopback callback; on success
    /// the start step runs with the returned fragment and the profile is loaded. Answers whether a
    /// sign-in came back.
    QCoro::Task<bool> signIn(QString provider, AbortSignal signal = {});
    /// Clears the session at once, then revokes the refresh token (failures ignored), then calls
    /// the sign-out callback.
    QCoro::Task<> signOut();
    /// The profile request: sets the user; a 401 AuthClientError clears the session; any other
    /// failure sets the error. With status "checking" and no token the status becomes "anonymous".
    /// An answer that comes after the session ended (or was replaced) changes nothing.
    QCoro::Task<> loadProfile(AbortSignal signal = {});
    /// The profile request as the cached query `auth.me` (its policy: never fresh, fetched again
    /// each time a view shows it, when the window becomes active and when the network returns;
    /// a save of the settings cancels it). Each fetch does what `loadProfile` does and holds the
    /// user as the query's data; its failure is also the query's. Without an access token
    /// nothing is sent and the data is null. The caller owns the handle.
    Query* watchProfile(QueryClient& cache);

    Q_INVOKABLE void login(const QString& provider);
    Q_INVOKABLE void logout();

Q_SIGNALS:
    void changed();
    void storageWarningChanged();

private:
    SessionManager& m_manager;
    AuthClient& m_client;
    ExternalBrowser& m_browser;
    std::function<void()> m_onSignedOut;
    QString m_storageWarning;
    std::unique_ptr<AbortController> m_loginAbort;
};

}  // namespace kiv::service
