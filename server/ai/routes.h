#pragma once

// The AI family: POST /ai/analyze, GET /ai/notes/{id}/analysis, POST /ai/similar.

#include <httplib.h>

#include <string>

#include "server/core/context.h"

namespace kiv::server {

/// Registers the AI routes under `prefix` and subscribes the engine's index to note saves and
/// deletes. Call once per server, before it listens.
void registerAiRoutes(httplib::Server& server, AppContext& context, const std::string& prefix);

}  // namespace kiv::server
