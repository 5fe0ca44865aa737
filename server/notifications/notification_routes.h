#pragma once

#include <httplib.h>

#include <chrono>
#include <string>

#include "server/core/context.h"

namespace kiv::server {

class NotificationHub;

/// /notifications, /notifications/{id}/read, /notifications/{id}/dismiss, /stream. `prefix` is
/// "" on the family's own listener and "/notifications" when all families share one port.
void registerNotificationRoutes(httplib::Server& server, AppContext& context, NotificationHub& hub,
                                std::chrono::milliseconds keepAlive, const std::string& prefix);

}  // namespace kiv::server
