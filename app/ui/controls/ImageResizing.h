#pragma once

#include <QImage>
#include <QSize>
#include <optional>

// An image redrawn at a given size, for menus and lists (an application's icon at 18 × 18,
// an add-location image at 20 × 20); none for an image with nothing to draw, so the caller
// picks its own fallback.
std::optional<QImage> resizedImage(const QImage &image, const QSize &size);
