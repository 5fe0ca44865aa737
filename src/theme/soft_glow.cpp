/*
 * Draws a soft glow around an item as a nine-patch, so a large glow needs only a small image.
 * Property changes mark the look dirty and schedule an update; updatePaintNode then derives the
 * ramp and image size, has glowPixels fill the image when needed, and fits the node to the bounds.
 * The image is kept while look, size and ramp stay the same, so resizing a large enough item only
 * stretches the middle.
 */
#include "theme/soft_glow.h"

#include <QQuickWindow>
#include <QSGNinePatchNode>

#include <algorithm>
#include <cmath>
#include <vector>

namespace kiv {

namespace {

double smoothStep(double t) {
    t = std::clamp(t, 0.0, 1.0);
    return t * t * (3 - 2 * t);
}

/// The smooth-step strength of each pixel of a row `length` long, by its distance (from its
/// centre) to the nearer end.
std::vector<double> rampAlong(int length, double ramp) {
    std::vector<double> out(static_cast<std::size_t>(std::max(0, length)));
    for (int i = 0; i < length; ++i) {
        // Pixel centres keep the row symmetric: length 5 gives distances 0.5, 1.5, 2.5, 1.5, 0.5,
        // and a ramp of 2 turns them into about 0.16, 0.84, 1, 0.84, 0.16. A zero ramp means full
        // strength throughout and avoids the division.
        const double distance = std::min(i + 0.5, length - i - 0.5);
        out[static_cast<std::size_t>(i)] = ramp > 0 ? smoothStep(distance / ramp) : 1.0;
    }
    return out;
}

}  // namespace

QImage glowPixels(int width, int height, double ramp, double spread, const QColor& color) {
    QImage image(std::max(1, width), std::max(1, height), QImage::Format_ARGB32_Premultiplied);
    const std::vector<double> xs = rampAlong(image.width(), ramp);
    const std::vector<double> ys = rampAlong(image.height(), ramp);
    const double edge = std::clamp(spread, 0.0, 1.0) / 2;
    const double span = std::max(1e-6, 1 - 2 * edge);
    const double r = color.redF() * color.alphaF();
    const double g = color.greenF() * color.alphaF();
    const double b = color.blueF() * color.alphaF();
    const double a = color.alphaF();
    const auto channel = [](double v) { return static_cast<int>(std::lround(v * 255)); };
    for (int y = 0; y < image.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            const double strength =
                xs[static_cast<std::size_t>(x)] * ys[static_cast<std::size_t>(y)];
            const double m = std::clamp((strength - edge) / span, 0.0, 1.0);
            const double k = m * m;
            line[x] = qRgba(channel(r * k), channel(g * k), channel(b * k), channel(a * k));
        }
    }
    return image;
}

SoftGlow::SoftGlow(QQuickItem* parent) : QQuickItem(parent) {
    setFlag(ItemHasContents, true);
}

void SoftGlow::setGlowRadius(qreal radius) {
    if (qFuzzyCompare(radius, m_glowRadius)) return;
    m_glowRadius = radius;
    changeLook();
    Q_EMIT glowRadiusChanged();
}

void SoftGlow::setSpread(qreal spread) {
    if (qFuzzyCompare(spread, m_spread)) return;
    m_spread = spread;
    changeLook();
    Q_EMIT spreadChanged();
}

void SoftGlow::setColor(const QColor& color) {
    if (color == m_color) return;
    m_color = color;
    changeLook();
    Q_EMIT colorChanged();
}

void SoftGlow::setCornerRadius(qreal radius) {
    if (qFuzzyCompare(radius, m_cornerRadius)) return;
    m_cornerRadius = radius;
    changeLook();
    Q_EMIT cornerRadiusChanged();
}

// A new colour or spread can leave image size and ramp unchanged, so the flag is what forces the
// texture to be rebuilt.
void SoftGlow::changeLook() {
    m_imageDirty = true;
    update();
}

void SoftGlow::geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry) {
    QQuickItem::geometryChange(newGeometry, oldGeometry);
    if (newGeometry.size() != oldGeometry.size()) update();
}

QSGNode* SoftGlow::updatePaintNode(QSGNode* old, UpdatePaintNodeData*) {
    const double w = width();
    const double h = height();
    const double glow = std::max(0.0, m_glowRadius);
    // The glowing rectangle reaches `glow + corner` beyond the item; its strength ramps up over
    // `ramp` px from there, the same in both directions.
    const double corner = std::clamp(m_cornerRadius, 0.0, std::min(w, h) / 2 + glow);
    // With glow 20, corner 10 and spread 0, reach is 30 and ramp 20 + 20 = 40; spread 0.5 shortens
    // the ramp to 5 + 20 = 25.
    const double reach = glow + corner;
    const double inverseSpread = 1 - m_spread;
    const double ramp = inverseSpread * inverseSpread * glow + 2 * corner;
    const QRectF bounds(-reach, -reach, w + 2 * reach, h + 2 * reach);
    if (m_color.alpha() == 0 || bounds.width() <= 0 || bounds.height() <= 0 || !window()) {
        delete old;
        return nullptr;
    }
    const double dpr = window()->effectiveDevicePixelRatio();
    // A nine-patch: the ramp, one pixel of full strength, the ramp back. An area too small to
    // hold it is drawn whole.
    const int border = static_cast<int>(std::ceil(ramp * dpr));
    // A ramp of 40 at a pixel ratio of 1.5 gives border 60 and side 121. Both directions must hold
    // that side, otherwise the image follows the item's size and is rebuilt when it changes.
    const int side = 2 * border + 1;
    const QSize whole(static_cast<int>(std::lround(bounds.width() * dpr)),
                      static_cast<int>(std::lround(bounds.height() * dpr)));
    const bool patched = whole.width() >= side && whole.height() >= side;
    const QSize imageSize = patched ? QSize(side, side) : whole;

    auto* node = static_cast<QSGNinePatchNode*>(old);
    // A new node has no texture, while the remembered size and ramp may still match those of a
    // deleted one.
    if (!node) {
        node = window()->createNinePatchNode();
        m_imageDirty = true;
    }
    // Ramps of 39.2 and 39.8 both round up to border 40 at ratio 1, so the image size alone would
    // miss the change.
    if (m_imageDirty || imageSize != m_imageFor || ramp != m_rampFor) {
        node->setTexture(window()->createTextureFromImage(
            glowPixels(imageSize.width(), imageSize.height(), ramp * dpr, m_spread, m_color)));
        m_imageDirty = false;
        m_imageFor = imageSize;
        m_rampFor = ramp;
    }
    const qreal pad = patched ? border / dpr : 0;
    node->setBounds(bounds);
    node->setDevicePixelRatio(dpr);
    node->setPadding(pad, pad, pad, pad);
    node->update();
    return node;
}

}  // namespace kiv
