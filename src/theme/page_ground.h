#pragma once

#include <QtQml/qqmlregistration.h>
#include <QQuickPaintedItem>

namespace kiv {

/// The page background: a vertical paper gradient with warm glows at the top corners and a
/// fixed light layer above it. Only soft gradients, so it is painted at a quarter of the
/// item's resolution and stretched smoothly: cheap to make at start and on every resize.
/// It ignores the pointer.
class PageGround : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT

public:
    explicit PageGround(QQuickItem* parent = nullptr);

    void paint(QPainter* painter) override;

protected:
    void geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry) override;
};

}  // namespace kiv
