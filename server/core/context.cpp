#include "server/core/context.h"

#include "server/auth/auth_service.h"
#include "server/http/api_error.h"

namespace kiv::server {

std::optional<AccessClaims> AppContext::claimsOf(const httplib::Request& req) const {
    const std::string header = req.get_header_value("Authorization");
    if (header.size() < 8 || header.size() > 4096) return std::nullopt;
    std::string scheme = header.substr(0, 7);
    for (char& c : scheme) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (scheme != "bearer ") return std::nullopt;
    auto claims = m_auth.verifyAccess(header.substr(7));
    // A signature outlives its user: a token of a deleted account is refused like a forged one,
    // before any write can trip over the missing user row.
    if (!claims || !m_auth.userExists(claims->userId)) return std::nullopt;
    return claims;
}

std::optional<std::string> AppContext::userOf(const httplib::Request& req) const {
    auto claims = claimsOf(req);
    if (!claims) return std::nullopt;
    return std::move(claims->userId);
}

std::string AppContext::requireUser(const httplib::Request& req) const {
    return requireClaims(req).userId;
}

AccessClaims AppContext::requireClaims(const httplib::Request& req) const {
    auto claims = claimsOf(req);
    if (!claims) throw ApiError::unauthorized("Требуется действительный токен доступа");
    return std::move(*claims);
}

}  // namespace kiv::server
