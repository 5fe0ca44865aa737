#pragma once

// Access tokens: JWTs signed with HS256 under the server's secret. The algorithm is fixed by the
// server; a token's header may only repeat it, so "none" or any other algorithm is refused.

#include <cstdint>
#include <optional>
#include <string>

namespace kiv::server {

class JwtSigner {
public:
    /// `secret` is the raw signing key (at least 32 bytes).
    JwtSigner(std::string secret, std::string issuer, std::string audience);

    /// A token for `subject` issued at `issuedAt` and expiring at `expiresAt` (seconds since the
    /// epoch), naming the sign-in session `sessionId` (claim "sid") unless that is empty.
    /// Deterministic: the same arguments give the same token.
    [[nodiscard]] std::string sign(const std::string& subject, std::int64_t issuedAt,
                                   std::int64_t expiresAt, const std::string& sessionId = {}) const;

    /// The subject of a token whose signature, algorithm, issuer, audience and expiry (against
    /// `nowSeconds`) all check out; nullopt for anything else. Never throws.
    [[nodiscard]] std::optional<std::string> verify(const std::string& token,
                                                    std::int64_t nowSeconds) const;

    struct Claims {
        std::string subject;
        std::int64_t expiresAt = 0;  ///< seconds since the epoch
        std::string sessionId;       ///< "sid": empty in tokens issued before it was added
    };
    /// As verify, with the token's expiry as well.
    [[nodiscard]] std::optional<Claims> verifyClaims(const std::string& token,
                                                     std::int64_t nowSeconds) const;

private:
    std::string m_secret;
    std::string m_issuer;
    std::string m_audience;
};

}  // namespace kiv::server
