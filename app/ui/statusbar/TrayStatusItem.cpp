/*
 * Wraps a QSystemTrayIcon: passes on its activations by reason and enabled flag, and remembers the
 * last plausible icon place for geometry() to fall back on.
 */
#include "app/ui/statusbar/TrayStatusItem.h"

#include "app/core/support/MVConstants.h"
#include "app/ui/controls/Images.h"

#include <QMenu>
#include <QSystemTrayIcon>

TrayStatusItem::TrayStatusItem(QObject *parent)
    : StatusItem(parent), m_tray(new QSystemTrayIcon(this)) {
    m_tray->setToolTip(MVConstants::appName());
    connect(m_tray, &QSystemTrayIcon::activated, this,
            [this](QSystemTrayIcon::ActivationReason reason) {
                const QRect place = m_tray->geometry();
                // A side of 1 or less, or a corner at exactly 0,0, counts as no real place and
                // keeps the earlier one.
                if (place.width() > 1 && place.height() > 1 && !place.topLeft().isNull()) {
                    m_lastGeometry = place;
                }
                // Tested after the place is stored, so a click on a disabled item still updates
                // it.
                if (m_enabled && (reason == QSystemTrayIcon::Trigger ||
                                  reason == QSystemTrayIcon::DoubleClick)) {
                    emit activated();
                }
            });
}

TrayStatusItem::~TrayStatusItem() = default;

bool TrayStatusItem::isTrayAvailable() const {
    return QSystemTrayIcon::isSystemTrayAvailable();
}

void TrayStatusItem::show() {
    m_tray->show();
}

void TrayStatusItem::setImage(const QString &name) {
    m_imageName = name;
    m_tray->setIcon(Images::icon(name));
}

QRect TrayStatusItem::geometry() const {
    const QRect place = m_tray->geometry();
    if (place.width() > 1 && place.height() > 1 && !place.topLeft().isNull()) {
        return place;
    }
    // Empty until an activation has brought a real place.
    return m_lastGeometry;
}

void TrayStatusItem::setMenu(QMenu *menu) {
    m_tray->setContextMenu(menu);
}
