#pragma once

#include "app/ui/statusbar/StatusItem.h"

#include <QPointer>

class QSystemTrayIcon;

// The status item on the desktop's tray (StatusNotifierItem over D-Bus where a watcher runs,
// XEmbed otherwise). A primary click on an enabled item is its activation; the context menu
// holds the main menu's actions.
class TrayStatusItem final : public StatusItem {
    Q_OBJECT

public:
    explicit TrayStatusItem(QObject *parent = nullptr);
    ~TrayStatusItem() override;

    bool isTrayAvailable() const override;
    void show() override;
    void setImage(const QString &name) override;
    QString imageName() const override { return m_imageName; }
    void setEnabled(bool enabled) override { m_enabled = enabled; }
    bool isEnabled() const override { return m_enabled; }
    QRect geometry() const override;
    void setMenu(QMenu *menu) override;

private:
    QSystemTrayIcon *m_tray = nullptr;
    QString m_imageName;
    bool m_enabled = true;
    // The place read at the last activation: right after show() the tray reports a
    // placeholder, the real place only once the host has embedded the icon.
    QRect m_lastGeometry;
};
