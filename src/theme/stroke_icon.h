#pragma once

#include <QtQml/qqmlregistration.h>
#include <QColor>
#include <QImage>
#include <QQuickItem>

namespace kiv {

/// The pixels of stroke drawing `path` (SVG path data on a 24-unit grid), drawn with round caps
/// and joins in `color` at `strokeWidth` units, antialiased, on a transparent `pixels` x
/// `pixels` image. An empty image for an empty path.
[[nodiscard]] QImage strokeIconPixels(const QString& path, const QColor& color, double strokeWidth,
                                      int pixels);

/// A stroke drawing filling the item, rasterised once per look into a texture: no offscreen
/// pass and no multisampling per frame. Scaled like the layer it replaces: sampled without
/// smoothing.
class StrokeIcon : public QQuickItem {
    Q_OBJECT
    QML_ELEMENT

    /// SVG path data on a 24-unit grid.
    Q_PROPERTY(QString path READ path WRITE setPath NOTIFY lookChanged)
    Q_PROPERTY(QColor color READ color WRITE setColor NOTIFY lookChanged)
    Q_PROPERTY(qreal strokeWidth READ strokeWidth WRITE setStrokeWidth NOTIFY lookChanged)

public:
    explicit StrokeIcon(QQuickItem* parent = nullptr);

    [[nodiscard]] QString path() const { return m_path; }
    void setPath(const QString& path);
    [[nodiscard]] QColor color() const { return m_color; }
    void setColor(const QColor& color);
    [[nodiscard]] qreal strokeWidth() const { return m_strokeWidth; }
    void setStrokeWidth(qreal width);

Q_SIGNALS:
    void lookChanged();

protected:
    QSGNode* updatePaintNode(QSGNode* old, UpdatePaintNodeData* data) override;
    void geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry) override;

private:
    void changeLook();

    QString m_path;
    QColor m_color = Qt::black;
    qreal m_strokeWidth = 2;
    bool m_imageDirty = true;
    int m_pixelsFor = 0;
};

}  // namespace kiv
