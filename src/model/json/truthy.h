#pragma once

#include <cmath>

#include "model/json/json.h"

namespace kiv::json {

/// ECMAScript ToBoolean of a member that may be absent: absent, null, false, 0, -0, NaN and ""
/// are false; everything else (objects and arrays included) is true.
[[nodiscard]] inline bool isTruthy(const Value* v) {
    if (!v) return false;
    switch (v->type()) {
        case Type::Null:
            return false;
        case Type::Bool:
            return v->asBool();
        case Type::Number:
            return v->asNumber() != 0 && !std::isnan(v->asNumber());
        case Type::String:
            return !v->asString().empty();
        default:
            return true;
    }
}

}  // namespace kiv::json
