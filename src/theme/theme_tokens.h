#pragma once

// The theme's tokens as plain constants, for C++ painting code and for the Theme singleton.
// One warm paper-and-ink theme; every colour, radius, shadow and timing a view uses comes
// from here.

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
        return {r, g, b, static_cast<std::uint8_t>(alpha * 255.0 + 0.5)};
    }
    [[nodiscard]] QColor toQColor() const { return QColor(r, g, b, a); }
    friend constexpr bool operator==(const Rgba&, const Rgba&) = default;
};

// Colours.
inline constexpr Rgba surface{0xfa, 0xf8, 0xf5};
inline constexpr Rgba surface2{0xf0, 0xeb, 0xe3};
inline constexpr Rgba surface3{0xc9, 0xb9, 0x9a};
inline constexpr Rgba paper{0xff, 0xfc, 0xf8};
inline constexpr Rgba chrome{0xff, 0xfc, 0xf8, 0xe0};
inline constexpr Rgba inkStrong{0x43, 0x34, 0x22};
inline constexpr Rgba ink{0x6f, 0x5b, 0x45};
inline constexpr Rgba inkSoft{0x6f, 0x5b, 0x45, 0xb8};
inline constexpr Rgba accent{0x8b, 0x73, 0x55};
inline constexpr Rgba accentSoft{0xe7, 0xdd, 0xd0};
inline constexpr Rgba accentStrong{0x74, 0x5d, 0x43};
inline constexpr Rgba borderDim{0x8b, 0x73, 0x55, 0x38};
inline constexpr Rgba white{0xff, 0xff, 0xff};
/// Text selection: the accent at alpha 0x2e, with ink-strong text.
inline constexpr Rgba selection{0x8b, 0x73, 0x55, 0x2e};

// Alert and neutral tones (sRGB equivalents of the standard red, green, amber and grey scales).
inline constexpr Rgba red50{0xfe, 0xf2, 0xf2};
inline constexpr Rgba red100{0xfe, 0xe2, 0xe2};
inline constexpr Rgba red200{0xfe, 0xca, 0xca};
inline constexpr Rgba red300{0xfc, 0xa5, 0xa5};
inline constexpr Rgba red400{0xf8, 0x71, 0x71};
inline constexpr Rgba red500{0xef, 0x44, 0x44};
inline constexpr Rgba red600{0xdc, 0x26, 0x26};
inline constexpr Rgba red700{0xb9, 0x1c, 0x1c};
inline constexpr Rgba green400{0x4a, 0xde, 0x80};
inline constexpr Rgba amber400{0xfb, 0xbf, 0x24};
inline constexpr std::array<Rgba, 10> gray{{
    {0xf9, 0xfa, 0xfb},
    {0xf3, 0xf4, 0xf6},
    {0xe5, 0xe7, 0xeb},
    {0xd1, 0xd5, 0xdb},
    {0x9c, 0xa3, 0xaf},
    {0x6b, 0x72, 0x80},
    {0x4b, 0x55, 0x63},
    {0x37, 0x41, 0x51},
    {0x1f, 0x29, 0x37},
    {0x11, 0x18, 0x27},
}};  // 50, 100, 200, ..., 900

// RGB triplets used with a separate alpha.
inline constexpr Rgba scrimRgb{67, 52, 34};
inline constexpr Rgba shadowRgb{67, 52, 34};
inline constexpr Rgba skeletonBaseRgb{255, 252, 248};
inline constexpr Rgba skeletonWarmRgb{240, 235, 227};
inline constexpr Rgba skeletonDepthRgb{201, 185, 154};
inline constexpr Rgba skeletonShineRgb{255, 255, 255};
inline constexpr Rgba accentRgb{139, 115, 85};
inline constexpr Rgba pillRgb{47, 45, 42};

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

// The editor's type scale (px at a 16 px root).
inline constexpr double editorBodyPx = 16;
inline constexpr double editorBodyLine = 1.85;
inline constexpr double editorH1Px = 2.2 * 16;
inline constexpr double editorH2Px = 1.7 * 16;
inline constexpr double editorH3Px = 1.28 * 16;
inline constexpr double editorCodePx = 0.875 * 16;

// Type.
inline constexpr std::string_view fontSans = "Manrope";
inline constexpr std::string_view fontDisplay = "Sora";
inline constexpr std::string_view fontMono = "JetBrains Mono";
/// Fallback chains, in order, after the family itself.
inline constexpr std::array<std::string_view, 1> fontSansFallbacks{"sans-serif"};
inline constexpr std::array<std::string_view, 2> fontDisplayFallbacks{"Manrope", "sans-serif"};
inline constexpr std::array<std::string_view, 3> fontMonoFallbacks{"Fira Code", "Cascadia Code",
                                                                   "monospace"};
inline constexpr double lineHeight = 1.5;

// Shape (logical pixels; 1rem = 16px).
inline constexpr double radius = 12;
inline constexpr double radiusXs = 4;
inline constexpr double radiusSm = 6;
inline constexpr double radiusMd = 8;
inline constexpr double radiusLg = 12;
inline constexpr double radiusPanel = 22;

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

// Motion.
/// A cubic Bezier timing curve through (0,0), (x1,y1), (x2,y2), (1,1).
struct CubicBezier {
    double x1, y1, x2, y2;
};
inline constexpr CubicBezier easeSoft{0.22, 1, 0.36, 1};
inline constexpr CubicBezier easeOut{0, 0, 0.2, 1};
inline constexpr CubicBezier easeInOut{0.42, 0, 0.58, 1};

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

inline constexpr std::array<Animation, 18> animations{{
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
}};

/// Duration under reduced motion: every animation runs 1 ms, at most once.
inline constexpr int reducedMotionDurationMs = 1;

}  // namespace kiv::theme
