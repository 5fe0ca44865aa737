/*
 * Looks names up in the fixed tables and maps unknown input to a default, so callers get a usable
 * value without an error path.
 */
#include "model/document/catalogs.h"

namespace kiv {

std::string_view highlightBackground(std::string_view name, bool preview) {
    const auto& table = preview ? HIGHLIGHT_PREVIEW_COLORS : HIGHLIGHT_COLORS;
    for (const auto& entry : table) {
        if (entry.name == name) {
            return entry.background;
        }
    }
    // Relies on yellow standing first in both tables.
    return table.front().background;
}

std::u16string normalizeCalloutVariant(std::u16string_view value) {
    for (std::string_view variant : CALLOUT_VARIANTS) {
        // Widening char by char is exact because the variants are ASCII.
        if (value == std::u16string(variant.begin(), variant.end())) {
            return std::u16string(value);
        }
    }
    return u"info";
}

std::u16string normalizeCalloutVariant(const json::Value* value) {
    if (value == nullptr || !value->isString()) {
        return u"info";
    }
    return normalizeCalloutVariant(value->asString());
}

}  // namespace kiv
