#pragma once

// Sign-ins through outside providers (tables pending_sign_ins, user_identities): the only place
// that holds their SQL. A pending sign-in keeps what the callback needs (the redirect target, the
// PKCE verifier, the nonce) under the hash of its state, for one use. An identity maps a
// issuer's subject to one Kiv user. IdentityStore is what another database would implement;
// SqliteIdentityStore is the one this server runs on. Failures of the database throw
// DatabaseError.

#include <cstdint>
#include <optional>
#include <string>

#include "server/auth/session_store.h"
#include "server/db/database.h"

namespace kiv::server {

struct PendingSignIn {
    std::string stateHash;  ///< SHA-256 (hex) of the state the browser carries
    std::string provider;
    std::string redirectUrl;  ///< already checked against the redirect rules
    std::string codeVerifier;
    std::string nonce;
    std::int64_t createdAtMs = 0;
    std::int64_t expiresAtMs = 0;
    /// SHA-256 (hex) of the one-time cookie of the browser that began it; empty for a loopback
    /// target, whose listener's unguessable path binds it instead.
    std::string browserHash;
};

/// What a provider said about the person signing in.
struct OutsideIdentity {
    std::string issuer;    ///< with the subject, the key of the person (identityIssuerOf)
    std::string provider;  ///< the id it came through
    std::string subject;
    std::optional<std::string> email;
    bool emailVerified = false;
    std::optional<std::string> name;
};

class IdentityStore {
public:
    virtual ~IdentityStore() = default;

    /// Stores a pending sign-in and drops those that expired before `nowMs`.
    virtual void addPending(const PendingSignIn& pending, std::int64_t nowMs) = 0;
    /// Removes and answers the pending sign-in of `stateHash` (expired or not): a state works once.
    virtual std::optional<PendingSignIn> takePending(const std::string& stateHash) = 0;

    /// In one transaction: the user of `identity.issuer` + `identity.subject`. When there is
    /// none: with `linkVerifiedEmail` and a verified e-mail that another identity holds verified,
    /// that identity's user; otherwise `created` (id, email, name), stored at `nowMs` under the
    /// issuer + subject. The identity's e-mail and provider id are kept current.
    virtual StoredUser resolveUser(const OutsideIdentity& identity, bool linkVerifiedEmail,
                                   const StoredUser& created, std::int64_t nowMs) = 0;

    /// Identities stored before they carried an issuer (keyed by the provider id alone) get
    /// `issuer` when they came through `provider`, unless the same person of that issuer already
    /// has an identity. Answers how many of `provider`'s identities are left without an issuer
    /// for that reason: they no longer sign anyone in.
    virtual std::int64_t adoptIssuer(const std::string& provider, const std::string& issuer) = 0;
};

class SqliteIdentityStore final : public IdentityStore {
public:
    explicit SqliteIdentityStore(Database& db) : m_db(db) {}

    void addPending(const PendingSignIn& pending, std::int64_t nowMs) override;
    std::optional<PendingSignIn> takePending(const std::string& stateHash) override;
    StoredUser resolveUser(const OutsideIdentity& identity, bool linkVerifiedEmail,
                           const StoredUser& created, std::int64_t nowMs) override;
    std::int64_t adoptIssuer(const std::string& provider, const std::string& issuer) override;

private:
    Database& m_db;
};

}  // namespace kiv::server
