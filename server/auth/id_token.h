#pragma once

// Checks the ID tokens an outside OpenID Connect provider issues: the signature against the
// provider's published keys (RS256 and ES256), and the claims that bind the token to this sign-in
// (issuer, audience, expiry, nonce). Only algorithms the provider announces are accepted, and
// never "none" or an HMAC one: the client secret is not a key the provider may sign with here.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kiv::server {

/// A provider's signing keys (a JWK Set). Keys of other types, uses or curves are skipped.
class JsonWebKeySet {
public:
    struct Key {
        std::string kid;
        std::string alg;                  ///< as published; empty when the key names none
        std::string kind;                 ///< "RSA" or "EC" (P-256)
        std::shared_ptr<void> publicKey;  ///< an EVP_PKEY
    };

    /// Reads a JWK Set document; nullopt with `error` set when it is not one.
    static std::optional<JsonWebKeySet> parse(std::string_view json, std::string& error);

    [[nodiscard]] const std::vector<Key>& keys() const { return m_keys; }
    /// The keys that may check a token with header `kid` (empty: any) and `alg`.
    [[nodiscard]] std::vector<const Key*> candidates(const std::string& kid,
                                                     const std::string& alg) const;

private:
    std::vector<Key> m_keys;
};

struct IdTokenExpectations {
    std::string issuer;
    std::string clientId;
    std::string nonce;
    std::vector<std::string> algorithms;  ///< the provider's announced signing algorithms
    std::int64_t nowSeconds = 0;
    std::int64_t leewaySeconds = 60;
};

struct IdTokenClaims {
    std::string subject;
    std::optional<std::string> email;
    bool emailVerified = false;
    std::optional<std::string> name;
};

enum class IdTokenFault {
    None,
    Malformed,
    Algorithm,   ///< "none", HMAC, or one the provider did not announce
    UnknownKey,  ///< no published key has the token's kid: worth fetching the keys again
    Signature,
    Issuer,
    Audience,
    Expired,
    Nonce,
};

struct IdTokenCheck {
    IdTokenFault fault = IdTokenFault::None;
    IdTokenClaims claims;  ///< set when fault is None
};

/// Checks `token` against `keys` and `expected`. Never throws.
[[nodiscard]] IdTokenCheck verifyIdToken(std::string_view token, const JsonWebKeySet& keys,
                                         const IdTokenExpectations& expected);

/// A short English word for logs ("signature", "nonce", ...).
[[nodiscard]] const char* idTokenFaultName(IdTokenFault fault);

/// Signing algorithms this server can check.
[[nodiscard]] bool isSupportedIdTokenAlgorithm(std::string_view alg);

}  // namespace kiv::server
