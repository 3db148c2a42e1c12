#pragma once

// Where the screen pictures go, and how a screen with the windows it opened over it (a menu,
// a message box) becomes one picture. A picture test that writes through here lets the same
// program write the 100 % set and, run again on a screen of device pixel ratio 2, the 200 %
// set beside it.

#include <gtest/gtest.h>
#include <QDir>
#include <QList>
#include <QPainter>
#include <QPixmap>
#include <QWidget>
#include <algorithm>

// The folder the test's registration names (QUORLIN_SCREENSHOTS_DIR: screenshots/ of the
// build folder, screenshots@2x/ for the run at 200 %), else screenshots/ here.
inline QDir screenshotFolder() {
    const QByteArray named = qgetenv("QUORLIN_SCREENSHOTS_DIR");
    QDir dir(named.isEmpty() ? QDir::current().filePath(QStringLiteral("screenshots"))
                             : QString::fromLocal8Bit(named));
    dir.mkpath(QStringLiteral("."));
    return dir;
}

// Writes `<name>.png`; the picture keeps the device pixels it was drawn with.
inline void saveScreenshot(const QPixmap &picture, const QString &name) {
    ASSERT_FALSE(picture.isNull()) << name.toStdString();
    const QString path = screenshotFolder().filePath(name + QStringLiteral(".png"));
    ASSERT_TRUE(picture.save(path, "PNG")) << path.toStdString();
}

inline void saveScreenshot(QWidget &widget, const QString &name) {
    saveScreenshot(widget.grab(), name);
}

// The windows as the screen shows them: each drawn at its place on the screen, later ones
// over earlier ones, cut to the area they cover together. The offscreen platform keeps no
// screen of its own to grab.
inline QPixmap screenOf(const QList<QWidget *> &windows) {
    QRect area;
    qreal ratio = 1.0;
    for (QWidget *window : windows) {
        area |= window->frameGeometry();
        ratio = std::max(ratio, window->devicePixelRatioF());
    }
    QPixmap picture(area.size() * ratio);
    picture.setDevicePixelRatio(ratio);
    picture.fill(Qt::transparent);
    QPainter painter(&picture);
    for (QWidget *window : windows) {
        painter.drawPixmap(window->geometry().topLeft() - area.topLeft(), window->grab());
    }
    return picture;
}
