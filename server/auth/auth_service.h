#pragma once

// Users, sign-in and tokens. Access tokens are HS256 JWTs; refresh tokens are random 256-bit
// values stored only as SHA-256 hashes, rotated on every use, grouped in families so that a reused
// token revokes every token descended from the same sign-in.

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

#include "base/clock.h"
#include "model/json/json.h"
#include "server/auth/jwt.h"
#include "server/auth/session_store.h"
#include "server/core/server_options.h"

namespace kiv::server {

struct UserRecord {
    std::string id;
    std::string provider;
    std::string subject;
    std::string email;
    std::optional<std::string> name;
    std::optional<std::string> displayName;
    std::optional<std::string> avatarUrl;
    json::Value settings;  ///< always an object

    /// The `AuthUser` record the clients read.
    [[nodiscard]] json::Value toJson() const;
};

struct TokenPair {
    std::string accessToken;
    std::string refreshToken;
    std::int64_t expiresIn = 0;  ///< seconds
};

/// What a verified access token says.
struct AccessClaims {
    std::string userId;
    std::string sessionId;  ///< the refresh-token family it was issued with; empty in old tokens
    std::int64_t expiresAt = 0;  ///< seconds since the epoch
};

struct RefreshResult {
    TokenPair tokens;
    UserRecord user;
};

class AuthService {
public:
    AuthService(SessionStore& store, const Clock& clock, const ServerOptions& options,
                std::string secret);

    /// Finds or creates the user of `provider` + `subject`; name and email are set on creation.
    UserRecord signIn(const std::string& provider, const std::string& subject,
                      const std::string& email, const std::optional<std::string>& name);

    /// A new token family for `userId`: a fresh access token and refresh token.
    TokenPair issueTokens(const std::string& userId);

    /// Rotates `refreshToken`. Presenting the immediately previous token again within the grace
    /// period answers the same pair; any other reuse, a revoked, expired or unknown token throws
    /// ApiError 401, and a reuse first revokes the token's whole family.
    RefreshResult refresh(const std::string& refreshToken);

    /// Revokes the family of `refreshToken`; unknown tokens are ignored (the answer reveals
    /// nothing).
    void logout(const std::string& refreshToken);

    /// The family of a refresh token this server issued (used, revoked or not), for limiting
    /// renewals per family; nullopt for any other text. One indexed read.
    [[nodiscard]] std::optional<std::string> refreshFamily(const std::string& refreshToken);

    /// The user id of a valid access token, or nullopt.
    [[nodiscard]] std::optional<std::string> verifyAccessToken(const std::string& token) const;
    /// The claims of a valid access token, or nullopt.
    [[nodiscard]] std::optional<AccessClaims> verifyAccess(const std::string& token) const;

    /// Whether the sign-in session (token family) `sessionId` can still be renewed: neither
    /// logged out nor revoked nor expired.
    [[nodiscard]] bool sessionActive(const std::string& sessionId);

    /// Called (on the request thread, after the commit) with the user and the session each time
    /// a session ends here: a logout or a reused refresh token. Register before serving.
    using SessionEndedListener =
        std::function<void(const std::string& userId, const std::string& sessionId)>;
    void onSessionEnded(SessionEndedListener listener) { m_sessionEnded = std::move(listener); }

    [[nodiscard]] std::optional<UserRecord> findUser(const std::string& userId);
    /// True while the user's row exists. One indexed read.
    [[nodiscard]] bool userExists(const std::string& userId);

    /// Deep-merges `patch` (an object) into the user's settings and answers the whole user.
    UserRecord updateSettings(const std::string& userId, const json::Value& patch);

private:
    TokenPair pairFor(const std::string& userId, const std::string& familyId,
                      const std::string& refreshToken, std::int64_t issuedAtMs) const;
    void sessionEnded(const std::string& userId, const std::string& familyId) const;
    // A fresh token of `familyId` and the row that stores it.
    std::pair<std::string, NewRefreshToken> newRefreshToken(const std::string& userId,
                                                            const std::string& familyId,
                                                            std::int64_t now) const;

    // Purges tokens no rule needs any more (see SessionStore::purgeTokens): at most once a minute
    // by the clock, sooner while batches come back full. Never throws: the call that triggered it
    // already succeeded or failed on its own.
    void purgeOldTokens();

    SessionStore& m_store;
    const Clock& m_clock;
    std::atomic<std::int64_t> m_nextPurgeMs{0};
    // Tokens whose signature was already checked, with their subject and expiry: saves the HMAC
    // and the JSON reads on every call. Bounded; cleared when full.
    mutable std::mutex m_verifiedMutex;
    mutable std::unordered_map<std::string, AccessClaims> m_verified;
    SessionEndedListener m_sessionEnded;
    const ServerOptions& m_options;
    JwtSigner m_jwt;
};

}  // namespace kiv::server
