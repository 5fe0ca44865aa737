#pragma once

// Shared by the surface's files (not for other users): the body type scale, text conversions,
// CSS colour texts, the theme's fonts, soft shadows, pixel snapping, the soft easing and key
// names as the input controller expects them.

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

inline QFont sansFont(double px) {
    QFont f(themeFonts().sans);
    f.setPixelSize(static_cast<int>(std::lround(px)));
    return f;
}

/// The display face at the headings' weight, chosen by its style name where the family has
/// that style (the installed Sora files carry non-standard weight values), by weight otherwise.
inline QFont displayFont(double px) {
    const QString family = themeFonts().display;
    QFont f(family);
    f.setPixelSize(static_cast<int>(std::lround(px)));
    static const QString style =
        QString::fromLatin1(theme::fontDisplayHeadingStyle.data(),
                            static_cast<qsizetype>(theme::fontDisplayHeadingStyle.size()));
    if (QFontDatabase::styles(family).contains(style))
        f.setStyleName(style);
    else
        f.setWeight(static_cast<QFont::Weight>(theme::fontDisplayHeadingWeight));
    return f;
}

inline QFont monoFont(double px) {
    QFont f(themeFonts().mono);
    f.setPixelSize(static_cast<int>(std::lround(px)));
    f.setStyleHint(QFont::Monospace);
    return f;
}

inline QColor entityColour(const std::string& type, const QColor& text) {
    for (const theme::EntityLook& e : theme::entityColours)
        if (e.type == type) return e.colour.toQColor();
    return text;
}

/// The blurred shadow of a rounded rectangle of `radius` for `shadow`, as a nine-patch image:
/// corners of radius + blur, a one pixel wide middle that stretches. Built once per look and
/// device pixel ratio.
inline const QImage& shadowPatch(double radius, const theme::Shadow& shadow, qreal dpr) {
    struct Key {
        double radius, blur;
        QRgb colour;
        qreal dpr;
        bool operator==(const Key&) const = default;
    };
    static std::vector<std::pair<Key, QImage>> cache;
    const Key key{radius, shadow.blur, shadow.color.toQColor().rgba(), dpr};
    for (const auto& [k, image] : cache)
        if (k == key) return image;

    // A CSS blur radius b is a Gaussian of deviation b / 2, reaching about b past the edge.
    const int margin = static_cast<int>(std::ceil(shadow.blur * dpr));
    const int corner = static_cast<int>(std::ceil(radius * dpr)) + margin;
    const int side = 2 * corner + 1;
    QImage mask(side, side, QImage::Format_Alpha8);
    mask.fill(0);
    {
        QPainter mp(&mask);
        mp.setRenderHint(QPainter::Antialiasing);
        mp.setPen(Qt::NoPen);
        mp.setBrush(Qt::black);
        const double inner = side - 2.0 * margin;
        mp.drawRoundedRect(QRectF(margin, margin, inner, inner), radius * dpr, radius * dpr);
    }
    // Three box blurs of width w approximate a Gaussian of deviation sqrt(w² - 1) / 2.
    const double sigma = shadow.blur * dpr / 2;
    const int half =
        std::max(0, static_cast<int>(std::lround(std::sqrt(sigma * sigma + 0.25) - 0.5)));
    std::vector<int> line(static_cast<std::size_t>(side));
    const auto pass = [&](bool horizontal) {
        for (int i = 0; i < side; ++i) {
            auto at = [&](int j) -> uchar& {
                return horizontal ? mask.scanLine(i)[j] : mask.scanLine(j)[i];
            };
            for (int j = 0; j < side; ++j) line[static_cast<std::size_t>(j)] = at(j);
            int sum = 0;
            for (int j = -half; j <= half; ++j)
                sum += j >= 0 && j < side ? line[static_cast<std::size_t>(j)] : 0;
            for (int j = 0; j < side; ++j) {
                at(j) = static_cast<uchar>(sum / (2 * half + 1));
                const int out = j - half;
                const int in = j + half + 1;
                if (out >= 0) sum -= line[static_cast<std::size_t>(out)];
                if (in < side) sum += line[static_cast<std::size_t>(in)];
            }
        }
    };
    for (int k = 0; k < 3 && half > 0; ++k) {
        pass(true);
        pass(false);
    }
    const QColor colour = shadow.color.toQColor();
    QImage patch(side, side, QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < side; ++y) {
        auto* out = reinterpret_cast<QRgb*>(patch.scanLine(y));
        const uchar* in = mask.constScanLine(y);
        for (int x = 0; x < side; ++x) {
            const double a = colour.alphaF() * in[x] / 255.0;
            out[x] = qPremultiply(qRgba(colour.red(), colour.green(), colour.blue(),
                                        static_cast<int>(std::lround(a * 255))));
        }
    }
    patch.setDevicePixelRatio(dpr);
    cache.emplace_back(key, std::move(patch));
    return cache.back().second;
}

/// Draws the soft drop shadow of the rounded rectangle `r` outside of it only, so that a
/// see-through fill drawn afterwards shows the paper beneath rather than the shadow.
inline void softShadow(QPainter* p, const QRectF& r, double radius, const theme::Shadow& shadow) {
    const qreal dpr = p->device() ? p->device()->devicePixelRatioF() : 1.0;
    const QImage& patch = shadowPatch(radius, shadow, dpr);
    const double corner = (patch.width() - 1) / 2.0 / dpr;  // in item pixels
    const double margin = std::ceil(shadow.blur * dpr) / dpr;
    const QRectF at = r.translated(shadow.x, shadow.y).adjusted(-margin, -margin, margin, margin);
    p->save();
    QPainterPath outside;
    outside.setFillRule(Qt::OddEvenFill);
    outside.addRect(at.united(r).adjusted(-1, -1, 1, 1));
    outside.addRoundedRect(r, radius, radius);
    p->setClipPath(outside, Qt::IntersectClip);
    const double c = corner;
    const double w = at.width();
    const double h = at.height();
    const double pc = corner * dpr;  // corner in patch pixels
    const double ps = patch.width();
    const double xs[4] = {0, c, std::max(c, w - c), w};
    const double ys[4] = {0, c, std::max(c, h - c), h};
    const double pxs[4] = {0, pc, pc + 1, ps};
    for (int row = 0; row < 3; ++row)
        for (int col = 0; col < 3; ++col) {
            const QRectF target(at.left() + xs[col], at.top() + ys[row], xs[col + 1] - xs[col],
                                ys[row + 1] - ys[row]);
            if (target.width() <= 0 || target.height() <= 0) continue;
            p->drawImage(
                target, patch,
                QRectF(pxs[col], pxs[row], pxs[col + 1] - pxs[col], pxs[row + 1] - pxs[row]));
        }
    p->restore();
}

/// Inline code and note links are pills with room inside them (6 px each side) that pushes the
/// text around them away; the room is letter spacing after the pill's last character and after
/// the character before it.
inline constexpr double kPillPadH = 6;

/// The caret's width: what the platform themes of this desktop report for a text cursor.
inline constexpr double kCaretWidth = 1;

/// `r` moved to the device pixel grid, so that 1 px borders drawn half a pixel inside it stay
/// sharp.
inline QRectF snapped(const QRectF& r, qreal dpr) {
    const auto snap = [dpr](double v) { return std::round(v * dpr) / dpr; };
    return QRectF(QPointF(snap(r.left()), snap(r.top())),
                  QPointF(snap(r.right()), snap(r.bottom())));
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
