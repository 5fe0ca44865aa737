#pragma once

#include "model/json/json.h"

namespace kiv::server {

/// Deep merge of user settings: starts from `base` when it is an object (else from {}); for each
/// member of `patch`, two objects merge recursively, anything else (null and arrays included)
/// replaces the base's member. A `patch` that is not an object leaves the base as it is. O(size).
[[nodiscard]] json::Value deepMerge(const json::Value& base, const json::Value& patch);

}  // namespace kiv::server
