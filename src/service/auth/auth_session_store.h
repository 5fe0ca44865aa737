#pragma once

#include "base/abort.h"
#include "service/auth/auth_types.h"
#ifndef Q_MOC_RUN  // moc cannot parse the coroutine headers
#include "service/auth/stores.h"
#endif

#include <QObject>

#include <map>
#include <memory>

namespace kiv::service {

/// The one sign-in session of the application: the current AuthSession, kept in step with the
/// stores. Tokens go to the credential store only; when a write fails the session lives in memory
/// until a later write succeeds, `credentialStoreUnavailable` is emitted once, and the stored
/// record (older than the session's) is not taken back. `changed` is emitted synchronously after
/// every change.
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
    /// Removes both records; becomes "anonymous" with all else empty. Ends the session: its
    /// generation moves on, its signal fires and `ended` is emitted.
    QCoro::Task<> clear();

    /// Counts the sessions of this run: it moves on whenever a session ends (`clear`) or another
    /// one is set up (`reset`). An answer to a request sent under an earlier generation belongs
    /// to a session that is over and must change nothing.
    [[nodiscard]] quint64 generation() const { return m_generation; }
    /// Fires when the current session ends or is replaced, cancelling the work it had under way.
    [[nodiscard]] AbortSignal sessionSignal() const { return m_sessionAbort->signal(); }

    [[nodiscard]] std::optional<QString> accessToken() const;
    [[nodiscard]] std::optional<QString> refreshToken() const;

    /// The stored token record, or none (absent, unreachable, malformed).
    QCoro::Task<std::optional<AuthTokens>> readStoredTokens();
    /// The stored user record when acceptable, or none.
    std::optional<QJsonObject> readStoredUser();
    /// Whether the credential store refused the last write of the tokens (the session then lives
    /// in memory until a write succeeds).
    [[nodiscard]] bool sessionOnly() const { return m_sessionOnly; }

    /// The settings saves under way and the user record the service last confirmed, shared by
    /// every save of this session so that a failed save rolls back to what the service holds.
    struct SettingsSaves {
        std::uint64_t nextId = 1;
        std::map<std::uint64_t, QJsonObject> pending;  // the patches of saves not yet answered
        // What the cached profile and the session's user were when the service last confirmed
        // them (taken when a save starts with no other save pending, replaced by each answer).
        std::optional<QJsonValue> confirmedProfile;
        std::optional<QJsonObject> confirmedUser;
    };
    [[nodiscard]] SettingsSaves& settingsSaves() { return m_settingsSaves; }

    /// Writes the tokens to the credential store (used by the start step too).
    QCoro::Task<> persistTokens(const AuthTokens& tokens);

Q_SIGNALS:
    void changed();
    /// The credential store cannot be reached: the sign-in lasts for this run only. Emitted once.
    void credentialStoreUnavailable();
    /// The session ended (sign-out, a refused renewal, a 401 on the profile): whatever was
    /// cached for its user must go.
    void ended();

private:
    void notify() { Q_EMIT changed(); }
    void nextGeneration();

    SecretStore& m_secrets;
    KeyValueStore& m_values;
    AuthSession m_session;
    bool m_sessionOnly = false;
    bool m_warned = false;
    quint64 m_generation = 0;
    std::unique_ptr<AbortController> m_sessionAbort = std::make_unique<AbortController>();
    SettingsSaves m_settingsSaves;
};

}  // namespace kiv::service
