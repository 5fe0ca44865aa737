#pragma once

#include "service/auth/auth_types.h"
#ifndef Q_MOC_RUN  // moc cannot parse the coroutine headers
#include "service/auth/stores.h"
#endif

#include <QObject>

namespace kiv::service {

/// The one sign-in session of the application: the current AuthSession, kept in step with the
/// stores. Tokens go to the credential store only; when it cannot be reached the session lives in
/// memory for this run, `credentialStoreUnavailable` is emitted once, and nothing is written.
/// `changed` is emitted synchronously after every change.
class AuthSessionStore final : public QObject {
    Q_OBJECT
public:
    AuthSessionStore(SecretStore& secrets, KeyValueStore& values, QObject* parent = nullptr);

    [[nodiscard]] const AuthSession& session() const { return m_session; }
    /// Sets the status; no change and no notification when it is already that.
    void setStatus(AuthStatus status);
    /// Replaces the whole session in memory (the start step); persists nothing.
    void reset(AuthSession session);
    /// Persists both and becomes "authenticated" with them, error cleared.
    QCoro::Task<> signIn(QJsonObject user, AuthTokens tokens);
    /// Persists the tokens; only `tokens` changes.
    QCoro::Task<> setTokens(AuthTokens tokens);
    /// Changes only the tokens in memory (for tokens read from the store).
    void adoptTokens(AuthTokens tokens);
    /// Persists the user; becomes "authenticated", error cleared.
    void setUser(QJsonObject user);
    void setError(std::optional<QString> error);
    /// Removes both records; becomes "anonymous" with all else empty.
    QCoro::Task<> clear();

    [[nodiscard]] std::optional<QString> accessToken() const;
    [[nodiscard]] std::optional<QString> refreshToken() const;

    /// The stored token record, or none (absent, unreachable, malformed).
    QCoro::Task<std::optional<AuthTokens>> readStoredTokens();
    /// The stored user record when acceptable, or none.
    std::optional<QJsonObject> readStoredUser();
    /// Whether the credential store refused a write (the session then lives in memory only).
    [[nodiscard]] bool sessionOnly() const { return m_sessionOnly; }

    /// Writes the tokens to the credential store (used by the start step too).
    QCoro::Task<> persistTokens(const AuthTokens& tokens);

Q_SIGNALS:
    void changed();
    /// The credential store cannot be reached: the sign-in lasts for this run only. Emitted once.
    void credentialStoreUnavailable();

private:
    void notify() { Q_EMIT changed(); }

    SecretStore& m_secrets;
    KeyValueStore& m_values;
    AuthSession m_session;
    bool m_sessionOnly = false;
};

}  // namespace kiv::service
