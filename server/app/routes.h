#pragma once

// Registration of the built-in families' routes. `prefix` is "" on a family's own listener and
// the production path ("/api", "/notifications") when all families share one port.

#include <httplib.h>

#include <chrono>
#include <string>

#include "server/app/context.h"

namespace kiv::server {

class CatalogService;
class NotificationHub;
class OriginPolicy;
class RateLimiter;

struct AuthRouteDeps {
    const OriginPolicy& origins;
    RateLimiter& limiter;
    bool localProviderEnabled;   ///< only while listening on loopback
    std::string localUserName;   ///< the account the "local" provider signs in
};

/// /auth/providers, /auth/{provider}/start, /auth/refresh, /auth/logout, /auth/me, /auth/me/settings.
void registerAuthRoutes(httplib::Server& server, AppContext& context, const AuthRouteDeps& deps,
                        const std::string& prefix);

/// /auth/session, /auth/logout (storage), /notes, /notes/{id}, /entities, /entity-categories,
/// /mood-activities.
void registerApiRoutes(httplib::Server& server, AppContext& context, CatalogService& catalog,
                       const std::string& prefix);

/// /notifications, /notifications/{id}/read, /notifications/{id}/dismiss, /stream.
void registerNotificationRoutes(httplib::Server& server, AppContext& context, NotificationHub& hub,
                                std::chrono::milliseconds keepAlive, const std::string& prefix);

/// Answers 503 with a JSON error for every path under `prefix` (a family not available yet);
/// `family` names the service inside the Russian message ("AI", "статистики").
void registerUnavailable(httplib::Server& server, const std::string& pattern, const std::string& family);

}  // namespace kiv::server
