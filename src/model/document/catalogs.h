#pragma once

// The fixed catalogues that the editor, its toolbar and the export share.

#include <array>
#include <string>
#include <string_view>

#include "model/json/json.h"

namespace kiv {

struct HighlightColor {
    std::string_view name;
    std::string_view background;
};

/// Backgrounds of committed highlights, by colour name.
inline constexpr std::array<HighlightColor, 5> HIGHLIGHT_COLORS{{
    {"yellow", "rgba(255, 235, 59, 0.35)"},
    {"green", "rgba(76, 175, 80, 0.35)"},
    {"blue", "rgba(33, 150, 243, 0.35)"},
    {"pink", "rgba(233, 30, 99, 0.35)"},
    {"orange", "rgba(255, 152, 0, 0.35)"},
}};

/// Backgrounds of highlights while they are drawn.
inline constexpr std::array<HighlightColor, 5> HIGHLIGHT_PREVIEW_COLORS{{
    {"yellow", "rgba(255, 235, 59, 0.20)"},
    {"green", "rgba(76, 175, 80, 0.20)"},
    {"blue", "rgba(33, 150, 243, 0.20)"},
    {"pink", "rgba(233, 30, 99, 0.20)"},
    {"orange", "rgba(255, 152, 0, 0.20)"},
}};

/// The background for a colour name in one of the tables above; yellow's for unknown names.
[[nodiscard]] std::string_view highlightBackground(std::string_view name, bool preview = false);

struct HighlightPaletteEntry {
    std::string_view name;
    std::string_view label;  // UTF-8
    std::string_view swatch;
    bool isEraser = false;
};

inline constexpr std::array<HighlightPaletteEntry, 6> HIGHLIGHT_PALETTE{{
    {"yellow", "Yellow", "#ffeb3b", false},
    {"green", "Green", "#4caf50", false},
    {"blue", "Blue", "#2196f3", false},
    {"pink", "Pink", "#e91e63", false},
    {"orange", "Orange", "#ff9800", false},
    {"eraser", "\xD0\x9B\xD0\xB0\xD1\x81\xD1\x82\xD0\xB8\xD0\xBA", "transparent",
     true},  // "Ластик"
}};

struct MarkCatalogEntry {
    std::string_view type;
    std::string_view label;
    std::string_view shortcut;
};

/// The marks the toolbar offers, in order.
inline constexpr std::array<MarkCatalogEntry, 4> MARK_CATALOG{{
    {"bold", "Bold", "Cmd+B"},
    {"italic", "Italic", "Cmd+I"},
    {"underline", "Underline", "Cmd+U"},
    {"strikethrough", "Strike", "Cmd+Shift+S"},
}};

struct BlockTypeCatalogEntry {
    std::string type;
    json::Object attrs;
    std::string label;
};

/// The block-type choices of the toolbar, in order.
inline const std::array<BlockTypeCatalogEntry, 5> BLOCK_TYPE_CATALOG{{
    {"paragraph", {}, "Text"},
    {"heading", json::Object{json::Object::Member{u"level", 1}}, "Heading 1"},
    {"heading", json::Object{json::Object::Member{u"level", 2}}, "Heading 2"},
    {"heading", json::Object{json::Object::Member{u"level", 3}}, "Heading 3"},
    {"todo-item",
     json::Object{json::Object::Member{u"checked", false}, json::Object::Member{u"indent", 0}},
     "Checklist"},
}};

struct MarkShortcutKey {
    char key;
    std::string_view markType;
};

/// Letters that toggle a mark with Command or Control.
inline constexpr std::array<MarkShortcutKey, 4> MARK_SHORTCUT_KEYS{{
    {'b', "bold"},
    {'i', "italic"},
    {'u', "underline"},
    {'e', "code"},
}};

inline constexpr std::array<std::string_view, 5> CALLOUT_VARIANTS{"info", "warning", "error", "tip",
                                                                  "note"};

/// The value when it is one of CALLOUT_VARIANTS, "info" otherwise (also for non-strings).
[[nodiscard]] std::u16string normalizeCalloutVariant(const json::Value* value);
[[nodiscard]] std::u16string normalizeCalloutVariant(std::u16string_view value);

}  // namespace kiv
