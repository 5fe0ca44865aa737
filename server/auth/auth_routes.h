#pragma once

#include <httplib.h>

#include <string>

#include "server/core/context.h"

namespace kiv::server {

class OriginPolicy;
class OutsideSignIn;
class RateLimiter;

struct AuthRouteDeps {
    const OriginPolicy& origins;
    RateLimiter& limiter;
    bool localProviderEnabled;  ///< turned on by the operator; per request see isDirectLocalRequest
    std::string localUserName;  ///< the account the "local" provider signs in
    OutsideSignIn* outside = nullptr;  ///< the configured outside providers; null: none
};

/// /auth/providers, /auth/{provider}/start, /auth/{provider}/callback, /auth/refresh, /auth/logout,
/// /auth/me, /auth/me/settings. Auth is always served at the root, on its own listener or the
/// shared one.
void registerAuthRoutes(httplib::Server& server, AppContext& context, const AuthRouteDeps& deps,
                        const std::string& prefix);

}  // namespace kiv::server
