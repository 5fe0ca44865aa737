#pragma once

// Shared by the surface's files (not for other users): the body type scale, text conversions,
// CSS colour texts, the theme's font families with their fallbacks, soft shadows, the soft
// easing and key names as the input controller expects them.

#include "editor/core/params.h"
#include "editor/surface/qt_scheduler.h"
#include "editor/surface/selection_mapping.h"
#include "model/document/catalogs.h"
#include "model/document/queries.h"
#include "model/format/welcome.h"
#include "model/text/utf.h"
#include "theme/theme.h"
#include "theme/theme_tokens.h"

#include <QClipboard>
#include <QCursor>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <QQuickWindow>
#include <QStyleHints>
#include <QTextBoundaryFinder>

#include <algorithm>
#include <cmath>

namespace kiv::surface_detail {

inline constexpr double kBodyPx = theme::editorBodyPx;
inline constexpr double kBodyLine = theme::editorBodyLine;
inline constexpr double kBlockGap = 8;

inline QString qs(const std::u16string& s) {
    return QString::fromUtf16(s.data(), static_cast<qsizetype>(s.size()));
}

inline std::u16string u16s(const QString& s) {
    return std::u16string(reinterpret_cast<const char16_t*>(s.utf16()),
                          static_cast<std::size_t>(s.size()));
}

inline QColor css(std::string_view text) {
    // "rgba(r, g, b, a)" or "#rrggbb".
    std::string s(text);
    if (s.rfind("rgba(", 0) == 0) {
        double r = 0, g = 0, b = 0, a = 1;
        std::sscanf(s.c_str(), "rgba(%lf,%lf,%lf,%lf)", &r, &g, &b, &a);
        return QColor::fromRgbF(static_cast<float>(r / 255), static_cast<float>(g / 255),
                                static_cast<float>(b / 255), static_cast<float>(a));
    }
    return QColor(QString::fromStdString(s));
}

inline QColor rgba(int r, int g, int b, double a) {
    QColor c(r, g, b);
    c.setAlphaF(static_cast<float>(a));
    return c;
}

inline QString family(const QString& preferred, const QStringList& fallbacks) {
    static const QStringList available = QFontDatabase::families();
    QStringList candidates{preferred};
    candidates += fallbacks;
    return Theme::pickFamily(candidates, available);
}

inline QFont sansFont(double px) {
    QFont f(family(QStringLiteral("Manrope"),
                   {QStringLiteral("DejaVu Sans"), QStringLiteral("Sans Serif")}));
    f.setPixelSize(static_cast<int>(std::lround(px)));
    return f;
}

inline QFont displayFont(double px) {
    QFont f(
        family(QStringLiteral("Sora"), {QStringLiteral("Manrope"), QStringLiteral("DejaVu Sans")}));
    f.setPixelSize(static_cast<int>(std::lround(px)));
    f.setWeight(QFont::DemiBold);
    return f;
}

inline QFont monoFont(double px) {
    QFont f(family(QStringLiteral("JetBrains Mono"),
                   {QStringLiteral("Fira Code"), QStringLiteral("Cascadia Code"),
                    QStringLiteral("DejaVu Sans Mono")}));
    f.setPixelSize(static_cast<int>(std::lround(px)));
    f.setStyleHint(QFont::Monospace);
    return f;
}

inline QColor entityColour(const std::string& type, const QColor& text) {
    for (const theme::EntityLook& e : theme::entityColours)
        if (e.type == type) return e.colour.toQColor();
    return text;
}

inline void softShadow(QPainter* p, const QRectF& r, double radius, double dy, double blur,
                       QColor colour) {
    // A few widening translucent layers stand in for a blurred shadow.
    const int layers = 4;
    QColor c = colour;
    c.setAlphaF(colour.alphaF() / layers);
    p->save();
    p->setPen(Qt::NoPen);
    p->setBrush(c);
    for (int i = 1; i <= layers; ++i) {
        const double grow = blur * i / (layers * 2.0);
        p->drawRoundedRect(
            r.translated(0, dy * 0.6).adjusted(-grow / 2, -grow / 3, grow / 2, grow / 2),
            radius + grow / 2, radius + grow / 2);
    }
    p->restore();
}

inline double easeSoft(double t) {
    QEasingCurve curve = theme::toEasingCurve(theme::easeSoft);
    return curve.valueForProgress(std::clamp(t, 0.0, 1.0));
}

inline std::string keyName(const QKeyEvent* e) {
    switch (e->key()) {
        case Qt::Key_Left:
            return "ArrowLeft";
        case Qt::Key_Right:
            return "ArrowRight";
        case Qt::Key_Up:
            return "ArrowUp";
        case Qt::Key_Down:
            return "ArrowDown";
        case Qt::Key_Return:
        case Qt::Key_Enter:
            return "Enter";
        case Qt::Key_Backspace:
            return "Backspace";
        case Qt::Key_Delete:
            return "Delete";
        case Qt::Key_Tab:
            return "Tab";
        case Qt::Key_Escape:
            return "Escape";
        case Qt::Key_Home:
            return "Home";
        case Qt::Key_End:
            return "End";
        case Qt::Key_PageUp:
            return "PageUp";
        case Qt::Key_PageDown:
            return "PageDown";
        case Qt::Key_Period:
            return ".";
        default:
            break;
    }
    if (e->key() >= Qt::Key_A && e->key() <= Qt::Key_Z) {
        char c = static_cast<char>('a' + (e->key() - Qt::Key_A));
        if (e->modifiers() & Qt::ShiftModifier) c = static_cast<char>(c - 'a' + 'A');
        return std::string(1, c);
    }
    return e->text().toStdString();
}

inline std::string keyCode(const QKeyEvent* e) {
    if (e->key() >= Qt::Key_A && e->key() <= Qt::Key_Z)
        return "Key" + std::string(1, static_cast<char>('A' + (e->key() - Qt::Key_A)));
    if (e->key() >= Qt::Key_0 && e->key() <= Qt::Key_9)
        return "Digit" + std::string(1, static_cast<char>('0' + (e->key() - Qt::Key_0)));
    if (e->key() == Qt::Key_Period) return "Period";
    if (e->key() == Qt::Key_Space) return "Space";
    return keyName(e);
}

}  // namespace kiv::surface_detail
