#pragma once

#include <QIcon>
#include <QPixmap>
#include <QSize>
#include <QString>

// The program's named images: our own artwork in the resources, and the country flags of the
// installed flag set, looked up by ISO 3166 code. A missing name gives a null result.
class Images final {
public:
    Images() = delete;

    static bool exists(const QString &name);
    static QIcon icon(const QString &name);
    // One icon for a checkable button: `off` while unchecked, `on` while checked. Drawn from
    // the vector images at the screen's scale.
    static QIcon toggleIcon(const QString &off, const QString &on);
    // Rendered at `size` for the device pixel ratio; the aspect ratio is kept.
    static QPixmap pixmap(const QString &name, const QSize &size, qreal devicePixelRatio = 1.0);

    // The flag of a country code ("DE", "de"); a code that is not two letters gives none.
    static QString flagPath(const QString &countryCode);
    static QIcon flag(const QString &countryCode);
    static QPixmap flagPixmap(const QString &countryCode, const QSize &size,
                              qreal devicePixelRatio = 1.0);
    // Where the flag set is installed; tests may point elsewhere.
    static void setFlagDirectory(const QString &directory);
    static QString flagDirectory();
};
