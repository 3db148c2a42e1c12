/*
 * Redraws an image with smooth scaling onto a transparent canvas of exactly the requested size,
 * stretching it when the proportions differ.
 */
#include "app/ui/controls/ImageResizing.h"

#include <QPainter>

std::optional<QImage> resizedImage(const QImage &image, const QSize &size) {
    if (image.isNull() || size.isEmpty()) return std::nullopt;
    QImage resized(size, QImage::Format_ARGB32_Premultiplied);
    resized.fill(Qt::transparent);
    QPainter painter(&resized);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(QRect(QPoint(0, 0), size), image);
    return resized;
}
