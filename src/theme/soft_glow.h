#pragma once

#include <QtQml/qqmlregistration.h>
#include <QColor>
#include <QImage>
#include <QQuickItem>

namespace kiv {

/// The pixels of a glow `width` x `height` device pixels large: full strength where every
/// edge is at least `ramp` pixels away, fading with a smooth step towards the edges (the two
/// directions multiply), then narrowed by `spread` (0..1) and painted in `color`. Premultiplied
/// ARGB. O(width * height).
[[nodiscard]] QImage glowPixels(int width, int height, double ramp, double spread,
                                const QColor& color);

/// A blurred, coloured rounded rectangle behind the item's area, reaching `glowRadius` px
/// beyond it. Drawn as a nine-patch of a small image made once per look, so a shadow costs one
/// textured quad set per frame and no offscreen pass.
class SoftGlow : public QQuickItem {
    Q_OBJECT
    QML_ELEMENT

    /// How far the glow reaches beyond the item, in px.
    Q_PROPERTY(qreal glowRadius READ glowRadius WRITE setGlowRadius NOTIFY glowRadiusChanged)
    /// How much of the glow keeps full strength near the item's edges (0..1).
    Q_PROPERTY(qreal spread READ spread WRITE setSpread NOTIFY spreadChanged)
    Q_PROPERTY(QColor color READ color WRITE setColor NOTIFY colorChanged)
    /// The corner rounding of the glowing rectangle, in px (limited by the item's size).
    Q_PROPERTY(
        qreal cornerRadius READ cornerRadius WRITE setCornerRadius NOTIFY cornerRadiusChanged)

public:
    explicit SoftGlow(QQuickItem* parent = nullptr);

    [[nodiscard]] qreal glowRadius() const { return m_glowRadius; }
    void setGlowRadius(qreal radius);
    [[nodiscard]] qreal spread() const { return m_spread; }
    void setSpread(qreal spread);
    [[nodiscard]] QColor color() const { return m_color; }
    void setColor(const QColor& color);
    [[nodiscard]] qreal cornerRadius() const { return m_cornerRadius; }
    void setCornerRadius(qreal radius);

Q_SIGNALS:
    // One signal each: a binding of one look property on another (the corner on the glow's
    // reach) must not hear its own change.
    void glowRadiusChanged();
    void spreadChanged();
    void colorChanged();
    void cornerRadiusChanged();

protected:
    QSGNode* updatePaintNode(QSGNode* old, UpdatePaintNodeData* data) override;
    void geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry) override;

private:
    void changeLook();

    qreal m_glowRadius = 0;
    qreal m_spread = 0;
    QColor m_color = Qt::white;
    qreal m_cornerRadius = 0;
    /// The node's image is out of date, or was made for this size and ramp.
    bool m_imageDirty = true;
    QSize m_imageFor;
    double m_rampFor = 0;
};

}  // namespace kiv
