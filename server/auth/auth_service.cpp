#include "server/auth/auth_service.h"

#include "server/auth/crypto.h"
#include "server/auth/settings_merge.h"
#include "server/http/api_error.h"
#include "server/http/json_io.h"

namespace kiv::server {

namespace {

constexpr const char* kIssuer = "kiv-server";
constexpr const char* kAudience = "kiv";
constexpr std::size_t kRefreshBytes = 32;
constexpr std::size_t kMaxSettingsBytes = 64u << 10;

json::Value optionalText(const std::optional<std::string>& text) {
    return text ? json::Value(utf16(*text)) : json::Value(nullptr);
}

// The successor token of a rotation is kept for the grace period sealed under a pad derived from
// the previous token, so only a holder of that previous token can recover it.
std::string gracePad(const std::string& previousToken) {
    return crypto::hmacSha256(previousToken, "kiv-refresh-grace");
}

std::string xorBytes(const std::string& a, const std::string& b) {
    std::string out(a.size(), '\0');
    for (std::size_t i = 0; i < a.size(); ++i) out[i] = static_cast<char>(a[i] ^ b[i % b.size()]);
    return out;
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

AuthService::AuthService(Database& db, Clock clock, const ServerOptions& options,
                         std::string secret)
    : m_db(db),
      m_clock(std::move(clock)),
      m_options(options),
      m_jwt(std::move(secret), kIssuer, kAudience) {}

std::optional<UserRecord> AuthService::loadUser(Database& db, const std::string& userId) {
    Statement& st = db.prepare(
        "SELECT id, provider, subject, email, name, display_name, avatar_url, settings_json FROM "
        "users WHERE id = ?");
    st.bind(1, std::string_view(userId));
    if (!st.step()) return std::nullopt;
    UserRecord u;
    u.id = st.text(0);
    u.provider = st.text(1);
    u.subject = st.text(2);
    u.email = st.text(3);
    u.name = st.optText(4);
    u.displayName = st.optText(5);
    u.avatarUrl = st.optText(6);
    try {
        u.settings = json::parse(st.text(7));
    } catch (const json::ParseError&) {
        u.settings = json::Object{};
    }
    if (!u.settings.isObject()) u.settings = json::Object{};
    return u;
}

std::optional<UserRecord> AuthService::findUser(const std::string& userId) {
    return m_db.read([&](Database& db) { return loadUser(db, userId); });
}

bool AuthService::userExists(const std::string& userId) {
    return m_db.read([&](Database& db) {
        Statement& st = db.prepare("SELECT 1 FROM users WHERE id = ?");
        st.bind(1, std::string_view(userId));
        return st.step();
    });
}

UserRecord AuthService::signIn(const std::string& provider, const std::string& subject,
                               const std::string& email, const std::optional<std::string>& name) {
    return m_db.transaction([&](Database& db) {
        Statement& find = db.prepare("SELECT id FROM users WHERE provider = ? AND subject = ?");
        find.bind(1, std::string_view(provider)).bind(2, std::string_view(subject));
        std::string id;
        if (find.step()) {
            id = find.text(0);
        } else {
            id = "user-" + crypto::toHex(crypto::randomBytes(8));
            db.prepare(
                  "INSERT INTO users (id, provider, subject, email, name, display_name, "
                  "settings_json, created_at_ms) "
                  "VALUES (?, ?, ?, ?, ?, ?, '{}', ?)")
                .bind(1, std::string_view(id))
                .bind(2, std::string_view(provider))
                .bind(3, std::string_view(subject))
                .bind(4, std::string_view(email))
                .bind(5, name)
                .bind(6, name)
                .bind(7, m_clock())
                .run();
        }
        return *loadUser(db, id);
    });
}

std::string AuthService::insertRefreshToken(Database& db, const std::string& userId,
                                            const std::string& familyId, std::int64_t now) {
    const std::string token = crypto::base64UrlEncode(crypto::randomBytes(kRefreshBytes));
    db.prepare(
          "INSERT INTO refresh_tokens (token_hash, family_id, user_id, issued_at_ms, "
          "expires_at_ms) "
          "VALUES (?, ?, ?, ?, ?)")
        .bind(1, crypto::sha256Hex(token))
        .bind(2, std::string_view(familyId))
        .bind(3, std::string_view(userId))
        .bind(4, now)
        .bind(5, now + m_options.refreshTokenTtlSeconds * 1000)
        .run();
    return token;
}

TokenPair AuthService::pairFor(const std::string& userId, const std::string& refreshToken,
                               std::int64_t issuedAtMs) const {
    const std::int64_t iat = issuedAtMs / 1000;
    const std::int64_t exp = iat + m_options.accessTokenTtlSeconds;
    TokenPair pair;
    pair.accessToken = m_jwt.sign(userId, iat, exp);
    pair.refreshToken = refreshToken;
    pair.expiresIn = std::max<std::int64_t>(0, exp - m_clock() / 1000);
    return pair;
}

TokenPair AuthService::issueTokens(const std::string& userId) {
    const std::int64_t now = m_clock();
    const std::string token = m_db.transaction([&](Database& db) {
        return insertRefreshToken(db, userId, crypto::toHex(crypto::randomBytes(16)), now);
    });
    return pairFor(userId, token, now);
}

RefreshResult AuthService::refresh(const std::string& refreshToken) {
    if (refreshToken.empty() || refreshToken.size() > 256)
        throw ApiError::unauthorized("Токен обновления недействителен");
    const std::int64_t now = m_clock();
    const std::string hash = crypto::sha256Hex(refreshToken);

    std::string userId;
    std::string newToken;
    std::int64_t issuedAt = now;
    // Revocation must be committed even though the call fails, so the outcome is decided inside
    // the transaction and turned into an error after it.
    const RefreshOutcome outcome = m_db.transaction([&](Database& db) {
        Statement& st = db.prepare(
            "SELECT family_id, user_id, expires_at_ms, used_at_ms, successor_hash, "
            "successor_sealed, revoked_at_ms "
            "FROM refresh_tokens WHERE token_hash = ?");
        st.bind(1, std::string_view(hash));
        if (!st.step()) return RefreshOutcome::Invalid;
        const std::string family = st.text(0);
        userId = st.text(1);
        const std::int64_t expiresAt = st.integer(2);
        const auto usedAt = st.isNull(3) ? std::optional<std::int64_t>() : st.integer(3);
        const auto successorHash = st.optText(4);
        const auto sealed = st.optText(5);
        const bool revoked = !st.isNull(6);

        auto revokeFamily = [&] {
            db.prepare(
                  "UPDATE refresh_tokens SET revoked_at_ms = ? WHERE family_id = ? AND "
                  "revoked_at_ms IS NULL")
                .bind(1, now)
                .bind(2, std::string_view(family))
                .run();
        };
        if (revoked) return RefreshOutcome::Revoked;
        if (expiresAt <= now) return RefreshOutcome::Expired;

        if (usedAt) {
            // The immediately previous token, presented again within the grace period while its
            // successor is still unused: two windows raced on one renewal. Answer the same pair.
            if (now - *usedAt <= m_options.refreshGraceMs && successorHash && sealed) {
                Statement& next = db.prepare(
                    "SELECT issued_at_ms FROM refresh_tokens WHERE token_hash = ? AND used_at_ms "
                    "IS NULL "
                    "AND revoked_at_ms IS NULL");
                next.bind(1, std::string_view(*successorHash));
                std::string sealedBytes;
                if (next.step() && crypto::base64UrlDecode(*sealed, sealedBytes)) {
                    issuedAt = next.integer(0);
                    newToken =
                        crypto::base64UrlEncode(xorBytes(sealedBytes, gracePad(refreshToken)));
                    if (crypto::sha256Hex(newToken) == *successorHash) return RefreshOutcome::Grace;
                }
            }
            revokeFamily();
            return RefreshOutcome::Reused;
        }

        newToken = insertRefreshToken(db, userId, family, now);
        std::string raw;
        (void)crypto::base64UrlDecode(newToken, raw);
        db.prepare(
              "UPDATE refresh_tokens SET used_at_ms = ?, successor_hash = ?, successor_sealed = ? "
              "WHERE token_hash = ?")
            .bind(1, now)
            .bind(2, crypto::sha256Hex(newToken))
            .bind(3, crypto::base64UrlEncode(xorBytes(raw, gracePad(refreshToken))))
            .bind(4, std::string_view(hash))
            .run();
        return RefreshOutcome::Rotated;
    });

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
    return {pairFor(userId, newToken, issuedAt), std::move(*user)};
}

void AuthService::logout(const std::string& refreshToken) {
    if (refreshToken.empty() || refreshToken.size() > 256) return;
    const std::int64_t now = m_clock();
    m_db.transaction([&](Database& db) {
        db.prepare(
              "UPDATE refresh_tokens SET revoked_at_ms = ? WHERE revoked_at_ms IS NULL AND "
              "family_id = "
              "(SELECT family_id FROM refresh_tokens WHERE token_hash = ?)")
            .bind(1, now)
            .bind(2, crypto::sha256Hex(refreshToken))
            .run();
    });
}

std::optional<std::string> AuthService::verifyAccessToken(const std::string& token) const {
    const std::int64_t now = m_clock() / 1000;
    {
        std::lock_guard lock(m_verifiedMutex);
        if (auto it = m_verified.find(token); it != m_verified.end()) {
            if (it->second.second > now) return it->second.first;
            m_verified.erase(it);
            return std::nullopt;
        }
    }
    auto claims = m_jwt.verifyClaims(token, now);
    if (!claims) return std::nullopt;
    std::lock_guard lock(m_verifiedMutex);
    if (m_verified.size() >= 10000) m_verified.clear();
    m_verified.emplace(token, std::make_pair(claims->subject, claims->expiresAt));
    return claims->subject;
}

UserRecord AuthService::updateSettings(const std::string& userId, const json::Value& patch) {
    return m_db.transaction([&](Database& db) {
        auto user = loadUser(db, userId);
        if (!user) throw ApiError::unauthorized("Пользователь больше не существует");
        user->settings = deepMerge(user->settings, patch);
        std::string stored = json::stringify(user->settings);
        // Settings travel with every profile answer; a bounded record keeps those cheap.
        if (stored.size() > kMaxSettingsBytes) {
            throw ApiError::invalidField("settings", "Настройки слишком велики: не более " +
                                                         std::to_string(kMaxSettingsBytes >> 10) +
                                                         " КБ");
        }
        db.prepare("UPDATE users SET settings_json = ? WHERE id = ?")
            .bind(1, std::move(stored))
            .bind(2, std::string_view(userId))
            .run();
        return *user;
    });
}

}  // namespace kiv::server
