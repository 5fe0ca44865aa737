#pragma once

// Stores write SQL with SQLite-style `?` parameters; PostgreSQL numbers its parameters ($1, $2…).

#include <string>
#include <string_view>

namespace kiv::server {

/// `sql` with each `?` parameter made `$1`, `$2`, … in order. Throws std::logic_error naming the
/// statement when a `?` stands where it would not be a parameter (inside a string literal, a
/// quoted identifier, a dollar-quoted string or a comment) or reads as one of PostgreSQL's jsonb
/// operators (`?`, `?|`, `?&` after an operand): rewriting it would silently change the statement.
[[nodiscard]] std::string numberedParameters(std::string_view sql);

}  // namespace kiv::server
