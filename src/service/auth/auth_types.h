#pragma once

#include <QJsonObject>
#include <QJsonValue>
#include <QString>

#include <optional>

namespace kiv::service {

/// The pair of tokens of a sign-in. `expiresAt` is in milliseconds since the epoch.
struct AuthTokens {
    QString accessToken;
    QString refreshToken;
    double expiresAt = 0;

    bool operator==(const AuthTokens&) const = default;
    [[nodiscard]] QJsonObject toJson() const;
    /// Accepted only when both tokens are texts and `expiresAt` is a number.
    static std::optional<AuthTokens> fromJson(const QJsonValue& value);
};

/// Whether a stored user record is acceptable: non-empty `id` and `email`; `name`, `displayName`,
/// `avatarUrl` absent, null or text; `settings` absent, null or an object.
bool isAcceptableUser(const QJsonValue& value);

/// The `sub` of the access token's payload (read without checking the signature), or none.
std::optional<QString> tokenSubject(const QString& accessToken);

enum class AuthStatus { Checking, Anonymous, Authenticated };

/// "checking", "anonymous" or "authenticated".
QString authStatusName(AuthStatus status);

/// The sign-in session as the views see it. `user` is the service's user record as sent.
struct AuthSession {
    AuthStatus status = AuthStatus::Checking;
    std::optional<QJsonObject> user;
    std::optional<AuthTokens> tokens;
    std::optional<QString> error;
};

/// Persisted keys.
inline constexpr const char* kTokensKey = "kiv.auth.tokens";
inline constexpr const char* kUserKey = "kiv.auth.user";
inline constexpr const char* kRefreshLockKey = "kiv.auth.refresh-lock";

/// Timing constants of the session (milliseconds).
inline constexpr qint64 kExpiryMarginMs = 30000;
inline constexpr qint64 kLockLifetimeMs = 10000;
inline constexpr qint64 kLockSettleMs = 50;
inline constexpr qint64 kLockWaitMs = 12000;
inline constexpr qint64 kLockPollMs = 150;

}  // namespace kiv::service
