/*
 * Manages accounts and their sessions: signs access tokens, renews refresh tokens by rotation and
 * merges profile settings. A sign-in starts a token family, whose id also goes into the access
 * tokens as the session id, and a refresh replaces the family's current token with a successor.
 * Reuse of a spent token outside the grace rules, or a logout, revokes the family and then reports
 * the end through the session hook. Token state is decided inside store transactions, while the
 * cache of verified tokens and the next purge time live in memory.
 */
#include "server/auth/auth_service.h"

#include "server/auth/crypto.h"
#include "server/auth/settings_merge.h"
#include "server/http/api_error.h"
#include "server/http/json_io.h"

namespace kiv::server {

namespace {

constexpr const char* kIssuer = "kiv-server";
constexpr const char* kAudience = "kiv";
// 32 bytes become at most 44 characters of base64url, well inside the 256 that refresh() accepts.
// The HMAC-SHA256 pad is at least as long, so it covers the token without repeating.
constexpr std::size_t kRefreshBytes = 32;
constexpr std::size_t kMaxSettingsBytes = 64u << 10;
constexpr std::size_t kPurgeBatch = 200;
constexpr std::int64_t kPurgeIntervalMs = 60000;

json::Value optionalText(const std::optional<std::string>& text) {
    return text ? json::Value(utf16(*text)) : json::Value(nullptr);
}

// The successor token of a rotation is kept for the grace period sealed under a pad derived from
// the previous token, so only a holder of that previous token can recover it.
std::string gracePad(const std::string& previousToken) {
    return crypto::hmacSha256(previousToken, "kiv-refresh-grace");
}

// XOR undoes itself, so the same call seals and opens the successor token. The shorter b repeats
// over a, and it must not be empty, or the modulo divides by zero.
std::string xorBytes(const std::string& a, const std::string& b) {
    std::string out(a.size(), '\0');
    for (std::size_t i = 0; i < a.size(); ++i) out[i] = static_cast<char>(a[i] ^ b[i % b.size()]);
    return out;
}

// The user as the clients read it: settings that are not a JSON object read as an empty one.
UserRecord userOf(StoredUser stored) {
    UserRecord u;
    u.id = std::move(stored.id);
    u.provider = std::move(stored.provider);
    u.subject = std::move(stored.subject);
    u.email = std::move(stored.email);
    u.name = std::move(stored.name);
    u.displayName = std::move(stored.displayName);
    u.avatarUrl = std::move(stored.avatarUrl);
    try {
        u.settings = json::parse(stored.settingsJson);
    } catch (const json::ParseError&) {
        u.settings = json::Object{};
    }
    // Covers text that parses but is, say, an array or a number, so updateSettings() can count on
    // an object to merge into.
    if (!u.settings.isObject()) u.settings = json::Object{};
    return u;
}

enum class RefreshOutcome { Rotated, Grace, Invalid, Revoked, Expired, Reused };

}  // namespace

json::Value UserRecord::toJson() const {
    json::Object o;
    o.set(u"id", json::Value(utf16(id)));
    o.set(u"email", json::Value(utf16(email)));
    o.set(u"name", optionalText(name));
    o.set(u"displayName", optionalText(displayName));
    o.set(u"avatarUrl", optionalText(avatarUrl));
    o.set(u"settings", settings.isObject() ? settings : json::Value(json::Object{}));
    return json::Value(std::move(o));
}

AuthService::AuthService(SessionStore& store, const Clock& clock, const ServerOptions& options,
                         std::string secret)
    : m_store(store),
      m_clock(clock),
      m_options(options),
      m_jwt(std::move(secret), kIssuer, kAudience) {}

std::optional<UserRecord> AuthService::findUser(const std::string& userId) {
    auto stored = m_store.findUser(userId);
    if (!stored) return std::nullopt;
    return userOf(std::move(*stored));
}

bool AuthService::userExists(const std::string& userId) {
    return m_store.userExists(userId);
}

// Fills in a complete new account and lets findOrCreateUser() decide whether it is needed. The id
// made here, user- plus 16 hex digits, may go unused, so callers must take the id from the result.
UserRecord AuthService::signIn(const std::string& provider, const std::string& subject,
                               const std::string& email, const std::optional<std::string>& name) {
    StoredUser created;
    created.id = "user-" + crypto::toHex(crypto::randomBytes(8));
    created.provider = provider;
    created.subject = subject;
    created.email = email;
    created.name = name;
    created.displayName = name;
    return userOf(m_store.findOrCreateUser(created, m_clock.nowMs()));
}

// Returns the token in clear for the client beside the row for the store, which holds only its
// SHA-256 hash. Nothing is written here; the caller must insert the row.
std::pair<std::string, NewRefreshToken> AuthService::newRefreshToken(const std::string& userId,
                                                                     const std::string& familyId,
                                                                     std::int64_t now) const {
    std::string token = crypto::base64UrlEncode(crypto::randomBytes(kRefreshBytes));
    // The TTL is in seconds and the clock in milliseconds: a TTL of 3600 at now 5000 expires at
    // 3605000.
    NewRefreshToken row{crypto::sha256Hex(token), familyId, userId, now,
                        now + m_options.refreshTokenTtlSeconds * 1000};
    return {std::move(token), std::move(row)};
}

// Times come from issuedAtMs rather than the clock, so a grace answer repeats the iat and exp of
// the first pair. With a 900 s lifetime, a token issued at 1000000 ms has iat 1000 and exp 1900;
// asked for again at 1005000 ms, expiresIn is 1900 - 1005 = 895.
TokenPair AuthService::pairFor(const std::string& userId, const std::string& familyId,
                               const std::string& refreshToken, std::int64_t issuedAtMs) const {
    const std::int64_t iat = issuedAtMs / 1000;
    const std::int64_t exp = iat + m_options.accessTokenTtlSeconds;
    TokenPair pair;
    pair.accessToken = m_jwt.sign(userId, iat, exp, familyId);
    pair.refreshToken = refreshToken;
    pair.expiresIn = std::max<std::int64_t>(0, exp - m_clock.nowMs() / 1000);
    return pair;
}

TokenPair AuthService::issueTokens(const std::string& userId) {
    const std::int64_t now = m_clock.nowMs();
    // A fresh random family id makes this a session of its own, apart from the user's other
    // sessions.
    auto [token, row] = newRefreshToken(userId, crypto::toHex(crypto::randomBytes(16)), now);
    m_store.addToken(row);
    purgeOldTokens();
    return pairFor(userId, row.familyId, token, now);
}

void AuthService::purgeOldTokens() {
    const std::int64_t now = m_clock.nowMs();
    std::int64_t due = m_nextPurgeMs.load();
    // The exchange lets one of several concurrent callers through, as the others find the time
    // already moved on. With now 100000 and a due time of 0, the next purge is set to 160000.
    if (now < due || !m_nextPurgeMs.compare_exchange_strong(due, now + kPurgeIntervalMs)) return;
    try {
        // A full batch suggests that more rows are waiting, so the next call may purge at once
        // instead of a minute later.
        if (m_store.purgeTokens(now, m_options.refreshGraceMs, kPurgeBatch) >= kPurgeBatch)
            m_nextPurgeMs.store(now);
    } catch (const std::exception&) {
        // The rows stay for the next purge.
    }
}

RefreshResult AuthService::refresh(const std::string& refreshToken) {
    if (refreshToken.empty() || refreshToken.size() > 256)
        throw ApiError::unauthorized("Токен обновления недействителен");
    const std::int64_t now = m_clock.nowMs();
    const std::string hash = crypto::sha256Hex(refreshToken);

    std::string userId;
    std::string familyId;
    std::string newToken;
    std::int64_t issuedAt = now;
    // Revocation must be committed even though the call fails, so the outcome is decided inside
    // the transaction and turned into an error after it.
    const RefreshOutcome outcome = m_store.transaction([&](SessionTransaction& tx) {
        const auto stored = tx.token(hash);
        if (!stored) return RefreshOutcome::Invalid;
        userId = stored->userId;
        familyId = stored->familyId;
        // The order of these tests matters: a revoked token is reported as revoked even if it has
        // also expired, and an expired one never reaches the reuse branch, so it does not revoke
        // its family.
        if (stored->revoked) return RefreshOutcome::Revoked;
        if (stored->expiresAtMs <= now) return RefreshOutcome::Expired;

        if (stored->usedAtMs) {
            // The immediately previous token, presented again within the grace period while its
            // successor is still unused: two windows raced on one renewal. Answer the same pair.
            const auto& successorHash = stored->successorHash;
            const auto& sealed = stored->successorSealed;
            // The limit is inclusive: with a grace of 10000 ms and a token used at 50000, a retry
            // at 60000 passes and one at 60001 is taken as reuse.
            if (now - *stored->usedAtMs <= m_options.refreshGraceMs && successorHash && sealed) {
                const auto successorIssuedAt = tx.unusedTokenIssuedAt(*successorHash);
                std::string sealedBytes;
                if (successorIssuedAt && crypto::base64UrlDecode(*sealed, sealedBytes)) {
                    issuedAt = *successorIssuedAt;
                    newToken =
                        crypto::base64UrlEncode(xorBytes(sealedBytes, gracePad(refreshToken)));
                    // Confirms that the seal opened to the recorded successor. On a mismatch the
                    // code falls through to reuse, and the throw after the transaction keeps
                    // newToken from going out.
                    if (crypto::sha256Hex(newToken) == *successorHash) return RefreshOutcome::Grace;
                }
            }
            // Reached when any grace condition fails. The whole family is revoked because the
            // server cannot tell which holder of the spent token is the rightful one.
            tx.revokeFamily(stored->familyId, now);
            return RefreshOutcome::Reused;
        }

        auto [token, row] = newRefreshToken(userId, stored->familyId, now);
        newToken = std::move(token);
        // Inserting the successor and marking the old token used belong in one transaction; split
        // apart, a failure between them could leave both tokens usable.
        tx.insertToken(row);
        std::string raw;
        (void)crypto::base64UrlDecode(newToken, raw);
        tx.markUsed(hash, now, row.tokenHash,
                    crypto::base64UrlEncode(xorBytes(raw, gracePad(refreshToken))));
        return RefreshOutcome::Rotated;
    });
    purgeOldTokens();
    // Called after the transaction, once the revocation is in place. A Revoked outcome does not
    // call it, as this request ended nothing.
    if (outcome == RefreshOutcome::Reused) sessionEnded(userId, familyId);

    switch (outcome) {
        case RefreshOutcome::Invalid:
            throw ApiError::unauthorized("Токен обновления недействителен");
        case RefreshOutcome::Revoked:
            throw ApiError::unauthorized("Токен обновления отозван");
        case RefreshOutcome::Expired:
            throw ApiError::unauthorized("Срок действия токена обновления истёк");
        case RefreshOutcome::Reused:
            throw ApiError::unauthorized("Токен обновления уже использован; сеанс завершён");
        case RefreshOutcome::Rotated:
        case RefreshOutcome::Grace:
            break;
    }
    auto user = findUser(userId);
    if (!user) throw ApiError::unauthorized("Токен обновления недействителен");
    // issuedAt is the current time after a rotation and the successor's own issue time in the
    // grace case.
    return {pairFor(userId, familyId, newToken, issuedAt), std::move(*user)};
}

// Only finds the family: expiry, revocation and use are not tested, so a spent token that is still
// stored maps to its family too.
std::optional<std::string> AuthService::refreshFamily(const std::string& refreshToken) {
    if (refreshToken.empty() || refreshToken.size() > 256) return std::nullopt;
    const std::string hash = crypto::sha256Hex(refreshToken);
    return m_store.transaction([&](SessionTransaction& tx) -> std::optional<std::string> {
        auto stored = tx.token(hash);
        if (!stored) return std::nullopt;
        return stored->familyId;
    });
}

void AuthService::logout(const std::string& refreshToken) {
    if (refreshToken.empty() || refreshToken.size() > 256) return;
    const std::int64_t now = m_clock.nowMs();
    // The hook runs only when the store returns a token for this hash; otherwise the logout ends
    // without an error.
    if (auto token = m_store.revokeFamilyOf(crypto::sha256Hex(refreshToken), now))
        sessionEnded(token->userId, token->familyId);
}

void AuthService::sessionEnded(const std::string& userId, const std::string& familyId) const {
    if (m_sessionEnded) m_sessionEnded(userId, familyId);
}

// The session id is the id of the refresh token family, which pairFor() signs into the access
// token.
bool AuthService::sessionActive(const std::string& sessionId) {
    return m_store.familyActive(sessionId, m_clock.nowMs());
}

std::optional<std::string> AuthService::verifyAccessToken(const std::string& token) const {
    auto claims = verifyAccess(token);
    if (!claims) return std::nullopt;
    return std::move(claims->userId);
}

// Checks the token itself, not whether its session still runs; sessionActive() answers that.
// Successes are cached by token text to skip repeated signature work, failures are not. The lock
// is released during verification, so two threads may verify the same token at once, and emplace()
// then keeps the first entry.
std::optional<AccessClaims> AuthService::verifyAccess(const std::string& token) const {
    const std::int64_t now = m_clock.nowMs() / 1000;
    {
        std::lock_guard lock(m_verifiedMutex);
        if (auto it = m_verified.find(token); it != m_verified.end()) {
            // A token counts as expired from the very second of expiresAt, and a stale entry is
            // refused without being verified again.
            if (it->second.expiresAt > now) return it->second;
            m_verified.erase(it);
            return std::nullopt;
        }
    }
    auto claims = m_jwt.verifyClaims(token, now);
    if (!claims) return std::nullopt;
    AccessClaims verified{std::move(claims->subject), std::move(claims->sessionId),
                          claims->expiresAt};
    std::lock_guard lock(m_verifiedMutex);
    // Bounds the memory by dropping all entries at 10000; the only cost is verifying tokens anew.
    if (m_verified.size() >= 10000) m_verified.clear();
    m_verified.emplace(token, verified);
    return verified;
}

UserRecord AuthService::updateSettings(const std::string& userId, const json::Value& patch) {
    return m_store.transaction([&](SessionTransaction& tx) {
        auto stored = tx.user(userId);
        if (!stored) throw ApiError::unauthorized("Пользователь больше не существует");
        UserRecord user = userOf(std::move(*stored));
        user.settings = deepMerge(user.settings, patch);
        // The limit applies to the merged settings, so even a small patch is refused when it takes
        // them over: 65536 bytes pass, 65537 do not. The throw comes before the write, so the
        // stored settings stay as they were.
        std::string settings = json::stringify(user.settings);
        // Settings travel with every profile answer; a bounded record keeps those cheap.
        if (settings.size() > kMaxSettingsBytes) {
            throw ApiError::invalidField("settings", "Настройки слишком велики: не более " +
                                                         std::to_string(kMaxSettingsBytes >> 10) +
                                                         " КБ");
        }
        tx.setSettings(userId, settings);
        return user;
    });
}

}  // namespace kiv::server
