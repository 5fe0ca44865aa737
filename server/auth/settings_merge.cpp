/*
 * Overlays one JSON tree on a copy of another, recursing only where both sides hold an object.
 */
#include "server/auth/settings_merge.h"

namespace kiv::server {

json::Value deepMerge(const json::Value& base, const json::Value& patch) {
    json::Object result = base.isObject() ? base.asObject() : json::Object{};
    if (!patch.isObject()) return json::Value(std::move(result));
    for (const auto& [key, value] : patch.asObject()) {
        // Base {"a":{"x":1}} with patch {"a":{"y":2}} gives {"a":{"x":1,"y":2}}; with patch
        // {"a":5} it gives {"a":5}.
        json::Value* existing = result.find(key);
        if (existing && existing->isObject() && value.isObject()) {
            *existing = deepMerge(*existing, value);
        } else {
            result.set(key, value);
        }
    }
    return json::Value(std::move(result));
}

}  // namespace kiv::server
