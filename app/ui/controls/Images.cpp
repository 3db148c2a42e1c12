/*
 * Turns image names and country codes into icons and pixmaps. Names map to SVG files in the
 * resources, codes to files in a flag directory that can be replaced at run time; both are checked
 * for existence first, so an unknown one gives a null result. The pixmap calls then share one
 * renderer, which keeps its results in the application-wide pixmap cache, while the icon calls
 * hand the file path to QIcon and leave the drawing to it.
 */
#include "app/ui/controls/Images.h"

#include <QDir>
#include <QFileInfo>
#include <QPainter>
#include <QPixmapCache>
#include <QRegularExpression>
#include <QSvgRenderer>

#ifndef QUORLIN_FLAG_DIRECTORY
#define QUORLIN_FLAG_DIRECTORY ""
#endif

namespace {

QString resourcePath(const QString &name) {
    return QStringLiteral(":/images/%1.svg").arg(name);
}

// A function-local static is built on first use, so the override works whatever the order of
// static initialisation.
QString &flagDirectoryOverride() {
    static QString directory;
    return directory;
}

// The key holds all that affects the drawing, so another size or pixel ratio is a separate cache
// entry. An unreadable file or empty size returns before the insert and is tried again on the next
// call.
QPixmap render(const QString &path, const QSize &size, qreal devicePixelRatio) {
    // Screens ask for the same artwork each time they are shown; drawing the larger pieces
    // again would cost the popover its first frame.
    const QString key = QStringLiteral("svg:%1:%2x%3@%4")
                            .arg(path)
                            .arg(size.width())
                            .arg(size.height())
                            .arg(devicePixelRatio);
    QPixmap cached;
    if (QPixmapCache::find(key, &cached)) {
        return cached;
    }
    QSvgRenderer renderer(path);
    if (!renderer.isValid() || size.isEmpty()) {
        return {};
    }
    // Fits the artwork into the size, then allocates device pixels: a 40 × 20 drawing asked for at
    // 20 × 20 with ratio 2 gets a target of 20 × 10 and a pixmap of 40 × 20. The painter works in
    // logical units, so drawing to the target fills the pixmap.
    QSizeF target = renderer.defaultSize();
    target.scale(size, Qt::KeepAspectRatio);
    QPixmap pixmap((target * devicePixelRatio).toSize());
    pixmap.setDevicePixelRatio(devicePixelRatio);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    renderer.render(&painter, QRectF(QPointF(0, 0), target));
    painter.end();
    QPixmapCache::insert(key, pixmap);
    return pixmap;
}

}  // namespace

bool Images::exists(const QString &name) {
    return !name.isEmpty() && QFileInfo::exists(resourcePath(name));
}

QIcon Images::icon(const QString &name) {
    return exists(name) ? QIcon(resourcePath(name)) : QIcon();
}

QIcon Images::toggleIcon(const QString &off, const QString &on) {
    if (!exists(off) || !exists(on)) {
        return {};
    }
    QIcon icon;
    icon.addFile(resourcePath(off), QSize(), QIcon::Normal, QIcon::Off);
    icon.addFile(resourcePath(on), QSize(), QIcon::Normal, QIcon::On);
    return icon;
}

QPixmap Images::pixmap(const QString &name, const QSize &size, qreal devicePixelRatio) {
    return exists(name) ? render(resourcePath(name), size, devicePixelRatio) : QPixmap();
}

QString Images::flagDirectory() {
    const QString &set = flagDirectoryOverride();
    return set.isEmpty() ? QStringLiteral(QUORLIN_FLAG_DIRECTORY) : set;
}

void Images::setFlagDirectory(const QString &directory) {
    flagDirectoryOverride() = directory;
}

QString Images::flagPath(const QString &countryCode) {
    // Only two letters reach the file system: a code never names another file.
    static const QRegularExpression twoLetters(QStringLiteral("^[A-Za-z]{2}$"));
    if (!twoLetters.match(countryCode).hasMatch() || flagDirectory().isEmpty()) {
        return {};
    }
    const QString path =
        QDir(flagDirectory()).filePath(countryCode.toLower() + QStringLiteral(".svg"));
    return QFileInfo::exists(path) ? path : QString();
}

QIcon Images::flag(const QString &countryCode) {
    const QString path = flagPath(countryCode);
    return path.isEmpty() ? QIcon() : QIcon(path);
}

QPixmap Images::flagPixmap(const QString &countryCode, const QSize &size, qreal devicePixelRatio) {
    const QString path = flagPath(countryCode);
    return path.isEmpty() ? QPixmap() : render(path, size, devicePixelRatio);
}
