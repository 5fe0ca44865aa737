#pragma once

// The users and their sign-in sessions (tables users, refresh_tokens): the only place that holds
// their SQL. The auth service keeps the rules (token rotation, reuse detection, settings merge);
// where a rule needs several statements to commit together it runs them on a
// SessionTransaction. SessionStore is what another database would implement; SqliteSessionStore
// is the one this server runs on. Texts are UTF-8; failures of the database throw DatabaseError.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>

#include "server/db/database.h"

namespace kiv::server {

/// A user's row.
struct StoredUser {
    std::string id;
    std::string provider;
    std::string subject;
    std::string email;
    std::optional<std::string> name;
    std::optional<std::string> displayName;
    std::optional<std::string> avatarUrl;
    std::string settingsJson;  ///< as stored; may be anything a client once wrote
};

/// A refresh token's row, found by the SHA-256 of the token.
struct StoredRefreshToken {
    std::string familyId;
    std::string userId;
    std::int64_t expiresAtMs = 0;
    std::optional<std::int64_t> usedAtMs;
    std::optional<std::string> successorHash;    ///< the token that replaced it
    std::optional<std::string> successorSealed;  ///< that token, sealed for the grace period
    bool revoked = false;
};

/// A refresh token to store (only its hash is kept).
struct NewRefreshToken {
    std::string tokenHash;
    std::string familyId;
    std::string userId;
    std::int64_t issuedAtMs = 0;
    std::int64_t expiresAtMs = 0;
};

/// The statements a rule runs inside one write transaction. Valid only inside
/// SessionStore::transaction.
class SessionTransaction {
public:
    virtual ~SessionTransaction() = default;

    [[nodiscard]] virtual std::optional<StoredUser> user(const std::string& userId) = 0;
    virtual void setSettings(const std::string& userId, const std::string& settingsJson) = 0;

    [[nodiscard]] virtual std::optional<StoredRefreshToken> token(const std::string& tokenHash) = 0;
    /// The issue time of the token when it is neither used nor revoked, else nullopt.
    [[nodiscard]] virtual std::optional<std::int64_t> unusedTokenIssuedAt(
        const std::string& tokenHash) = 0;
    virtual void insertToken(const NewRefreshToken& token) = 0;
    /// Marks the token used at `nowMs`, replaced by `successorHash`.
    virtual void markUsed(const std::string& tokenHash, std::int64_t nowMs,
                          const std::string& successorHash, const std::string& successorSealed) = 0;
    /// Revokes every token of the family not revoked yet.
    virtual void revokeFamily(const std::string& familyId, std::int64_t nowMs) = 0;
};

class SessionStore {
public:
    virtual ~SessionStore() = default;

    [[nodiscard]] virtual std::optional<StoredUser> findUser(const std::string& userId) = 0;
    /// True while the user's row exists. One indexed read.
    [[nodiscard]] virtual bool userExists(const std::string& userId) = 0;

    /// In one transaction: the user of `provider` + `subject`; when there is none, first stores
    /// `created` (its id, email, name and empty settings) created at `nowMs`.
    virtual StoredUser findOrCreateUser(const StoredUser& created, std::int64_t nowMs) = 0;

    /// Stores one token in its own transaction.
    virtual void addToken(const NewRefreshToken& token) = 0;
    /// Revokes the family of the token with hash `tokenHash` and answers the token's row (as it
    /// was before); an unknown hash changes nothing and answers nullopt.
    virtual std::optional<StoredRefreshToken> revokeFamilyOf(const std::string& tokenHash,
                                                             std::int64_t nowMs) = 0;
    /// Whether the family still holds a token that is neither revoked nor expired at `nowMs`.
    [[nodiscard]] virtual bool familyActive(const std::string& familyId, std::int64_t nowMs) = 0;

    /// In one transaction, at most `batch` rows each: deletes the tokens expired at `nowMs` and
    /// those revoked before `nowMs - graceMs`, and drops the sealed successor of tokens used
    /// before `nowMs - graceMs`. Answers the rows changed.
    virtual std::size_t purgeTokens(std::int64_t nowMs, std::int64_t graceMs,
                                    std::size_t batch) = 0;

    /// Runs `fn` on the statements of one write transaction and answers its result. An exception
    /// rolls back and is rethrown; a result (even a refusal) commits what `fn` wrote.
    template <typename F>
    auto transaction(F&& fn) {
        using Result = std::invoke_result_t<F&, SessionTransaction&>;
        if constexpr (std::is_void_v<Result>) {
            run([&](SessionTransaction& t) { fn(t); });
        } else {
            std::optional<Result> result;
            run([&](SessionTransaction& t) { result.emplace(fn(t)); });
            return std::move(*result);
        }
    }

protected:
    virtual void run(const std::function<void(SessionTransaction&)>& fn) = 0;
};

class SqliteSessionStore final : public SessionStore {
public:
    explicit SqliteSessionStore(Database& db) : m_db(db) {}

    std::optional<StoredUser> findUser(const std::string& userId) override;
    bool userExists(const std::string& userId) override;
    StoredUser findOrCreateUser(const StoredUser& created, std::int64_t nowMs) override;
    void addToken(const NewRefreshToken& token) override;
    std::optional<StoredRefreshToken> revokeFamilyOf(const std::string& tokenHash,
                                                     std::int64_t nowMs) override;
    bool familyActive(const std::string& familyId, std::int64_t nowMs) override;
    std::size_t purgeTokens(std::int64_t nowMs, std::int64_t graceMs, std::size_t batch) override;

protected:
    void run(const std::function<void(SessionTransaction&)>& fn) override;

private:
    Database& m_db;
};

}  // namespace kiv::server
