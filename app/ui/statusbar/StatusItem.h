#pragma once

#include <QObject>
#include <QRect>
#include <QString>

class QMenu;

// The program's item in the desktop's tray: an image by name, an enabled flag, its place on
// the screen and the user's activation. The desktop's implementation sits on
// QSystemTrayIcon; tests use TestStatusItem.
class StatusItem : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;
    ~StatusItem() override = default;

    // Whether the desktop has a tray to put the item in.
    virtual bool isTrayAvailable() const = 0;
    virtual void show() = 0;

    // The image is one of the named images (Images).
    virtual void setImage(const QString &name) = 0;
    virtual QString imageName() const = 0;

    // A disabled item ignores clicks.
    virtual void setEnabled(bool enabled) = 0;
    virtual bool isEnabled() const = 0;

    // The item's place in screen coordinates, or an empty rectangle where the desktop does
    // not tell (StatusNotifierItem).
    virtual QRect geometry() const = 0;

    // The context menu; the caller keeps ownership.
    virtual void setMenu(QMenu *menu) = 0;

signals:
    // A primary click on an enabled item.
    void activated();
};
