#pragma once

// The numbered schema migrations, one list per SQL dialect, the same numbers in both.

#include <string>
#include <vector>

#include "server/db/database.h"

namespace kiv::server {

const std::vector<std::string>& migrations(Dialect dialect);

}  // namespace kiv::server
