#pragma once

#include <httplib.h>

#include <string>

#include "server/core/context.h"

namespace kiv::server {

class CatalogService;

/// /entities, /entity-categories, /mood-activities: the user's lists. `prefix` as for the notes
/// routes (both belong to the API family).
void registerCatalogRoutes(httplib::Server& server, AppContext& context, CatalogService& catalog,
                           const std::string& prefix);

}  // namespace kiv::server
