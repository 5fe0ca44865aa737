#pragma once

// The theme's tokens as plain constants, for C++ painting code and for the Theme singleton.
// One warm paper-and-ink theme; every colour, radius, shadow and timing a view uses comes
// from here. Single-valued tokens are rows of tokens.txt; the tables (callouts, shadows,
// animations, fonts) are written below.

#include <QColor>
#include <QEasingCurve>
#include <QPointF>

#include <array>
#include <cstdint>
#include <string_view>

namespace kiv::theme {

/// A colour with alpha, usable in constant expressions.
struct Rgba {
    std::uint8_t r = 0;
    std::uint8_t g = 0;
    std::uint8_t b = 0;
    std::uint8_t a = 255;

    /// The same colour with alpha `alpha` in 0..1.
    [[nodiscard]] constexpr Rgba withAlpha(double alpha) const {
        // NOLINTNEXTLINE(bugprone-incorrect-roundings): alpha is in 0..1; lround is not constexpr
        return {r, g, b, static_cast<std::uint8_t>(alpha * 255.0 + 0.5)};
    }
    [[nodiscard]] QColor toQColor() const { return QColor(r, g, b, a); }
    friend constexpr bool operator==(const Rgba&, const Rgba&) = default;
};

/// A cubic Bezier timing curve through (0,0), (x1,y1), (x2,y2), (1,1).
struct CubicBezier {
    double x1, y1, x2, y2;
};

}  // namespace kiv::theme

// The single-valued tokens (colours, tones, sizes, curves), generated from tokens.txt.
#include "theme/theme_token_values.h"

namespace kiv::theme {

// Callout variants: the callout menu and the drawn blocks share these colours. Labels and
// descriptions are UTF-8.
struct CalloutLook {
    std::string_view name;
    std::string_view mark;  // the badge's character
    Rgba colour;            // badge, left border, text of the current menu row
    Rgba fill;              // block fill and current menu row
    Rgba menuBorder;        // chip border of the current menu row
    Rgba blockBorder;
    std::string_view label;
    std::string_view description;
};

inline constexpr std::array<CalloutLook, 5> callouts{{
    {"info",
     "i",
     {0x32, 0x5b, 0x6f},
     {50, 91, 111, 26},
     {50, 91, 111, 66},
     {50, 91, 111, 89},
     "Инфо",
     "Контекст или полезная деталь"},
    {"warning",
     "!",
     {0xa7, 0x6f, 0x2a},
     {214, 169, 79, 41},
     {167, 111, 42, 77},
     {167, 111, 42, 89},
     "Важно",
     "Риск или важная оговорка"},
    {"error",
     "x",
     {0xb6, 0x5a, 0x6b},
     {182, 90, 107, 33},
     {182, 90, 107, 77},
     {182, 90, 107, 89},
     "Ошибка",
     "Проблема или блокер"},
    {"tip",
     "+",
     {0x2f, 0x8f, 0x83},
     {47, 143, 131, 31},
     {47, 143, 131, 71},
     {47, 143, 131, 89},
     "Совет",
     "Идея или следующий шаг"},
    {"note",
     "*",
     {0x6f, 0x58, 0xb9},
     {111, 88, 185, 28},
     {111, 88, 185, 77},
     {111, 88, 185, 89},
     "Заметка",
     "Отступление или пометка"},
}};

/// The look of a variant name; "info" for an unknown one.
[[nodiscard]] constexpr const CalloutLook& calloutLook(std::string_view name) {
    for (const CalloutLook& c : callouts)
        if (c.name == name) return c;
    return callouts[0];
}

/// Dotted underline of entity links by entity type; other types use the text colour.
struct EntityLook {
    std::string_view type;
    Rgba colour;
};
inline constexpr std::array<EntityLook, 4> entityColours{{
    {"book", {0x8b, 0x73, 0x55}},
    {"movie", {0xa0, 0x81, 0x5b}},
    {"person", {0x7d, 0x86, 0x69}},
    {"music", {0xb5, 0x8b, 0x67}},
}};

// Type.
inline constexpr std::string_view fontSans = "Manrope";
inline constexpr std::string_view fontDisplay = "Sora";
inline constexpr std::string_view fontMono = "JetBrains Mono";
/// Fallback chains, in order, after the family itself.
inline constexpr std::array<std::string_view, 1> fontSansFallbacks{"sans-serif"};
inline constexpr std::array<std::string_view, 2> fontDisplayFallbacks{"Manrope", "sans-serif"};
inline constexpr std::array<std::string_view, 3> fontMonoFallbacks{"Fira Code", "Cascadia Code",
                                                                   "monospace"};
/// The display face of the editor's headings (weight fontDisplayHeadingWeight), chosen by its
/// style name: the installed Sora files carry non-standard weight values, so asking by weight
/// finds ExtraBold.
inline constexpr std::string_view fontDisplayHeadingStyle = "SemiBold";

/// A soft drop shadow: offset, blur radius and colour.
struct Shadow {
    std::string_view name;
    double x;
    double y;
    double blur;
    Rgba color;
};

inline constexpr std::array<Shadow, 15> shadows{{
    {"panel", 0, 8, 18, shadowRgb.withAlpha(0.055)},
    {"softPanel", 0, 8, 22, shadowRgb.withAlpha(0.045)},
    {"card", 0, 12, 28, shadowRgb.withAlpha(0.1)},
    {"dock", 0, 10, 28, shadowRgb.withAlpha(0.11)},
    {"drawer", 18, 0, 50, shadowRgb.withAlpha(0.18)},
    {"sheet", 0, -18, 60, shadowRgb.withAlpha(0.25)},
    {"chip", 0, 4, 12, accentRgb.withAlpha(0.1)},
    {"button", 0, 10, 24, accentRgb.withAlpha(0.18)},
    {"buttonActive", 0, 12, 28, accentRgb.withAlpha(0.18)},
    {"float", 0, 18, 40, accentRgb.withAlpha(0.14)},
    {"soft", 0, 16, 44, accentRgb.withAlpha(0.12)},
    {"lift", 0, 24, 70, accentRgb.withAlpha(0.16)},
    {"submit", 0, 4, 14, accentRgb.withAlpha(0.28)},
    {"pillStrong", 0, 10, 24, pillRgb.withAlpha(0.16)},
    {"none", 0, 0, 0, Rgba{0, 0, 0, 0}},
}};

// The editor's drawn document: shadows and the fills of its inline pieces and controls.
inline constexpr Shadow editorCodeShadow{"code", 0, 14, 30, accentRgb.withAlpha(0.08)};
inline constexpr Shadow editorCalloutShadow{"callout", 0, 12, 24, shadowRgb.withAlpha(0.06)};
inline constexpr Shadow editorCollapsedShadow{"collapsed", 0, 10, 24, accentRgb.withAlpha(0.08)};
inline constexpr Shadow editorCheckboxShadow{"checkbox", 0, 1, 2, Rgba{61, 48, 37}.withAlpha(0.08)};
inline constexpr Rgba noteLinkFill = skeletonDepthRgb.withAlpha(0.18);
inline constexpr Rgba noteLinkFillHover = skeletonDepthRgb.withAlpha(0.28);
inline constexpr Rgba noteLinkBorder = accentRgb.withAlpha(0.35);
inline constexpr Rgba entityFillHover = skeletonDepthRgb.withAlpha(0.18);
inline constexpr Rgba todoCheckboxBorder = accentRgb.withAlpha(0.38);
inline constexpr Rgba todoStrike = accentRgb.withAlpha(0.48);
inline constexpr Rgba collapsedBorderHover = accentRgb.withAlpha(0.36);
/// The todo row under the pointer: surface-2 at 45 %.
inline constexpr Rgba todoRowHover = surface2.withAlpha(0.45);

// Motion.
/// The curve as a QEasingCurve (BezierSpline).
[[nodiscard]] inline QEasingCurve toEasingCurve(const CubicBezier& c) {
    QEasingCurve curve(QEasingCurve::BezierSpline);
    curve.addCubicBezierSegment(QPointF(c.x1, c.y1), QPointF(c.x2, c.y2), QPointF(1, 1));
    return curve;
}

enum class Curve { Soft, InOut, Linear };

/// A named animation: its duration, timing and whether it repeats forever.
struct Animation {
    std::string_view name;
    int durationMs;
    Curve curve;
    bool endless;
};

inline constexpr std::array<Animation, 19> animations{{
    {"block-fade-in", 360, Curve::Soft, false},
    {"block-settle", 240, Curve::Soft, false},
    {"panel-fade-in", 220, Curve::Soft, false},
    {"stats-panel-in", 360, Curve::Soft, false},
    {"login-preview-settle", 520, Curve::Soft, false},
    {"editor-focus-panel-breathe", 30000, Curve::InOut, true},
    {"editor-work-area-calm", 28000, Curve::InOut, true},
    {"editor-work-area-haze", 32000, Curve::InOut, true},
    {"skeleton-shimmer", 1600, Curve::Soft, true},
    {"editor-skeleton-shimmer", 1900, Curve::Soft, true},
    {"orbit-spin", 1200, Curve::Linear, true},
    {"orbit-pulse", 1500, Curve::Soft, true},
    {"mood-glyph-sink", 520, Curve::Soft, false},
    {"mood-glyph-sway", 560, Curve::Soft, false},
    {"mood-glyph-breathe", 520, Curve::Soft, false},
    {"mood-glyph-rise", 560, Curve::Soft, false},
    {"mood-glyph-bloom", 620, Curve::Soft, false},
    {"mood-glyph-spark", 620, Curve::Soft, false},
    // Hover, focus and swipe changes of fill, border, offset and shadow.
    {"soft-transition", 220, Curve::Soft, false},
}};

/// Duration under reduced motion: every animation runs 1 ms, at most once.
inline constexpr int reducedMotionDurationMs = 1;

}  // namespace kiv::theme
