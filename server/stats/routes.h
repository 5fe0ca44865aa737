#pragma once

// The statistics family: GET /statistics?from&to.

#include <httplib.h>

#include <string>

#include "server/core/context.h"

namespace kiv::server {

/// Registers GET {prefix}/statistics. Call once per server, before it listens.
void registerStatsRoutes(httplib::Server& server, AppContext& context, const std::string& prefix);

}  // namespace kiv::server
