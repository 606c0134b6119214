/*
 * Paints the held image scaled into the item's bounds and cut to rounded corners. Setting an image
 * or a different radius signals QML and schedules a repaint, and each paint works out the geometry
 * again from the item's current size.
 */
#include "features/upload_song/view/widgets/rounded_image.h"

#include <QPainter>
#include <QPainterPath>

namespace ostrel {

RoundedImage::RoundedImage(QQuickItem *parent)
    : QQuickPaintedItem(parent) {
    setAntialiasing(true);
}

void RoundedImage::setImage(const QImage &image) {
    m_image = image;
    Q_EMIT imageChanged();
    update();
}

void RoundedImage::setRadius(qreal radius) {
    if (qFuzzyCompare(radius, m_radius))
        return;
    m_radius = radius;
    Q_EMIT radiusChanged();
    update();
}

QRectF RoundedImage::fittedRect(const QSizeF &imageSize, const QRectF &box) {
    // A null image or an item without area gives an empty rectangle, on which paint() draws
    // nothing.
    if (imageSize.isEmpty() || box.isEmpty())
        return QRectF();
    // A 200x100 image in a 100x100 box becomes 100x50 and starts at y = 25.
    const QSizeF size = imageSize.scaled(box.size(), Qt::KeepAspectRatio);
    return QRectF(box.center() - QPointF(size.width() / 2, size.height() / 2), size);
}

void RoundedImage::paint(QPainter *painter) {
    const QRectF target = fittedRect(m_image.size(), boundingRect());
    if (target.isEmpty())
        return;
    QPainterPath clip;
    clip.addRoundedRect(target, m_radius, m_radius);
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setRenderHint(QPainter::SmoothPixmapTransform);
    painter->setClipPath(clip);
    painter->drawImage(target, m_image);
}

} // namespace ostrel
