#pragma once

#include "app/ui/statusbar/StatusItem.h"

#include <QMenu>
#include <QPointer>

// A status item for tests: it records what it is given, and click() plays the user's click.
class TestStatusItem final : public StatusItem {
    Q_OBJECT

public:
    explicit TestStatusItem(bool trayAvailable = true, QObject *parent = nullptr)
        : StatusItem(parent), m_trayAvailable(trayAvailable) {}

    bool isTrayAvailable() const override { return m_trayAvailable; }
    void show() override { m_shown = true; }
    bool isShown() const { return m_shown; }
    void setImage(const QString &name) override { m_imageName = name; }
    QString imageName() const override { return m_imageName; }
    void setEnabled(bool enabled) override { m_enabled = enabled; }
    bool isEnabled() const override { return m_enabled; }
    QRect geometry() const override { return m_geometry; }
    void setGeometry(const QRect &geometry) { m_geometry = geometry; }
    void setMenu(QMenu *menu) override { m_menu = menu; }
    QMenu *menu() const { return m_menu; }

    // A primary click: an enabled item reports its activation.
    void click() {
        if (m_enabled) {
            emit activated();
        }
    }

private:
    bool m_trayAvailable;
    bool m_shown = false;
    QString m_imageName;
    bool m_enabled = true;
    QRect m_geometry;
    QPointer<QMenu> m_menu;
};
