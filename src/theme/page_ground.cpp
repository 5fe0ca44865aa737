/*
 * Paints the page background into a small texture that is stretched over the item. A change of
 * size picks the texture size and asks for a repaint; paint then works in item coordinates, laying
 * the full-area gradient first and blending the glows over it in call order.
 */
#include "theme/page_ground.h"

#include "theme/theme_tokens.h"

#include <QPainter>
#include <QRadialGradient>

#include <cmath>

namespace kiv {

namespace {

/// How much smaller than the item the ground is painted.
constexpr double kGroundScale = 4;

/// A glow of `tint` at (`cx`, `cy`) fading out to nothing at `reach`, over the whole item.
void glow(QPainter* p, const QRectF& area, double cx, double cy, double reach, QColor tint) {
    if (reach <= 0) return;
    QRadialGradient gradient(QPointF(cx, cy), reach);
    gradient.setColorAt(0, tint);
    // The far stop keeps the tint's own hue at zero alpha, so the fade does not drift towards
    // black. Past the reach the gradient repeats this stop and adds nothing.
    tint.setAlphaF(0);
    gradient.setColorAt(1, tint);
    p->fillRect(area, gradient);
}

QColor tinted(theme::Rgba rgb, double alpha) {
    QColor c = rgb.toQColor();
    c.setAlphaF(static_cast<float>(alpha));
    return c;
}

}  // namespace

PageGround::PageGround(QQuickItem* parent) : QQuickPaintedItem(parent) {
    setOpaquePainting(true);
    setSmooth(true);
}

void PageGround::geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry) {
    QQuickPaintedItem::geometryChange(newGeometry, oldGeometry);
    if (newGeometry.size() == oldGeometry.size()) return;
    // A width of 1001 gives ceil(250.25) = 251 texels; the minimum of 1 keeps an item without size
    // from asking for an empty texture.
    setTextureSize(QSize(std::max(1, static_cast<int>(std::ceil(width() / kGroundScale))),
                         std::max(1, static_cast<int>(std::ceil(height() / kGroundScale)))));
    update();
}

void PageGround::paint(QPainter* p) {
    const double w = width();
    const double h = height();
    const QRectF area(0, 0, w, h);
    p->setRenderHint(QPainter::Antialiasing, false);

    QLinearGradient paper(0, 0, 0, h);
    paper.setColorAt(0, theme::surface.toQColor());
    paper.setColorAt(0.52, QColor(0xf5, 0xef, 0xe7));
    paper.setColorAt(1, theme::surface2.toQColor());
    p->fillRect(area, paper);

    // Reaches are fractions of the distance from a glow's centre to the farthest corner: the full
    // diagonal from a corner, hypot(0.8w, 0.82h) from (0.2w, 0.18h).
    const double diagonal = std::hypot(w, h);
    glow(p, area, 0, 0, diagonal * 0.34, tinted(theme::skeletonDepthRgb, 0.32));
    glow(p, area, w, 0, diagonal * 0.36, tinted(theme::skeletonWarmRgb, 0.9));

    // The light layer.
    p->setOpacity(0.9);
    glow(p, area, w * 0.2, h * 0.18, std::hypot(w * 0.8, h * 0.82) * 0.18,
         tinted(theme::skeletonShineRgb, 0.72));
    glow(p, area, w * 0.82, h * 0.12, std::hypot(w * 0.82, h * 0.88) * 0.24,
         tinted(theme::skeletonDepthRgb, 0.16));
}

}  // namespace kiv
