/*
 * Draws SVG path data into a square bitmap and shows it as a texture in the Qt Quick scene graph.
 * The setters only mark the bitmap stale and ask for a repaint; updatePaintNode does the work
 * later. It redraws when the look or the size in device pixels has changed, and otherwise just
 * places the node again.
 */
#include "theme/stroke_icon.h"

#include <QPainter>
#include <QQuickWindow>
#include <QSGImageNode>
#include <QSvgRenderer>

#include <cmath>

namespace kiv {

QImage strokeIconPixels(const QString& path, const QColor& color, double strokeWidth, int pixels) {
    if (path.isEmpty() || pixels <= 0) return {};
    QImage image(pixels, pixels, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    // The path is escaped so that a quote in it cannot end the attribute. HexRgb drops the alpha,
    // so opacity goes in separately. Filling all four places in one arg call keeps a "%2" inside
    // the path from being replaced.
    const QString svg =
        QStringLiteral(
            "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 24 24\">"
            "<path d=\"%1\" fill=\"none\" stroke=\"%2\" stroke-opacity=\"%3\" stroke-width=\"%4\" "
            "stroke-linecap=\"round\" stroke-linejoin=\"round\"/></svg>")
            .arg(path.toHtmlEscaped(), color.name(QColor::HexRgb), QString::number(color.alphaF()),
                 QString::number(strokeWidth));
    QSvgRenderer renderer(svg.toUtf8());
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing, true);
    renderer.render(&painter, QRectF(0, 0, pixels, pixels));
    return image;
}

StrokeIcon::StrokeIcon(QQuickItem* parent) : QQuickItem(parent) {
    setFlag(ItemHasContents, true);
}

void StrokeIcon::setPath(const QString& path) {
    if (path == m_path) return;
    m_path = path;
    changeLook();
}

void StrokeIcon::setColor(const QColor& color) {
    if (color == m_color) return;
    m_color = color;
    changeLook();
}

// The comparison is relative, so any change from or to 0 counts, however small.
void StrokeIcon::setStrokeWidth(qreal width) {
    if (qFuzzyCompare(width, m_strokeWidth)) return;
    m_strokeWidth = width;
    changeLook();
}

void StrokeIcon::changeLook() {
    m_imageDirty = true;
    update();
    Q_EMIT lookChanged();
}

void StrokeIcon::geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry) {
    QQuickItem::geometryChange(newGeometry, oldGeometry);
    if (newGeometry.size() != oldGeometry.size()) update();
}

QSGNode* StrokeIcon::updatePaintNode(QSGNode* old, UpdatePaintNodeData*) {
    // Rounded up to whole device pixels: 24 x 20 at a ratio of 1.5 gives 30.
    const int pixels = window() ? static_cast<int>(std::ceil(std::min(width(), height()) *
                                                             window()->effectiveDevicePixelRatio()))
                                : 0;
    if (m_path.isEmpty() || pixels <= 0) {
        delete old;
        return nullptr;
    }
    auto* node = static_cast<QSGImageNode*>(old);
    if (!node) {
        node = window()->createImageNode();
        node->setOwnsTexture(true);
        node->setFiltering(QSGTexture::Nearest);
        // A new node has no texture. Without this, a size going from 30 pixels to 0 and back would
        // match the old m_pixelsFor and skip the upload.
        m_imageDirty = true;
    }
    if (m_imageDirty || pixels != m_pixelsFor) {
        node->setTexture(window()->createTextureFromImage(
            strokeIconPixels(m_path, m_color, m_strokeWidth, pixels)));
        m_imageDirty = false;
        m_pixelsFor = pixels;
    }
    const qreal side = std::min(width(), height());
    // In item units, not device pixels; in an oblong item the square stays at the top left.
    node->setRect(QRectF(0, 0, side, side));
    return node;
}

}  // namespace kiv
