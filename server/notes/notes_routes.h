#pragma once

#include <httplib.h>

#include <string>

#include "server/core/context.h"

namespace kiv::server {

/// /auth/session, /auth/logout (storage), /notes, /notes/{id}. `prefix` is "" on the API
/// listener and "/api" when all families share one port.
void registerNotesRoutes(httplib::Server& server, AppContext& context, const std::string& prefix);

}  // namespace kiv::server
