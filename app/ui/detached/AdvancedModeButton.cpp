/*
 * Keeps no open or closed state of its own: a click toggles the window through the status bar, and
 * the icon is then read back from it. The button watches its parent's events so that it stays in
 * the corner and refreshes its arrow on each show.
 */
#include "app/ui/detached/AdvancedModeButton.h"

#include "app/controller/AppDelegate.h"
#include "app/controller/AppSeams.h"
#include "app/core/support/LocalizedString.h"
#include "app/tracking/UsageAnalytics.h"
#include "app/ui/controls/Images.h"
#include "app/ui/statusbar/Statusbar.h"

#include <QEvent>

namespace {

Statusbar *statusbarOf(AppDelegate *app) {
    // Null without an app, or when its status bar is of another type; callers then toggle nothing
    // and show the closed icon.
    return app ? dynamic_cast<Statusbar *>(app->appStatusbar()) : nullptr;
}

}  // namespace

AdvancedModeButton::AdvancedModeButton(AppDelegate *app, QWidget *parent)
    : QToolButton(parent), m_app(app) {
    setAutoRaise(true);
    setIconSize(QSize(20, 20));
    setFixedSize(28, 28);
    setCursor(Qt::PointingHandCursor);
    setAccessibleName(localizedString("MainViewControllerAdvancedMode", "All locations"));
    setToolTip(accessibleName());
    connect(this, &QToolButton::clicked, this, &AdvancedModeButton::advancedModeToggle);
    if (parent) parent->installEventFilter(this);
    updateAdvancedModeButton();
}

void AdvancedModeButton::advancedModeToggle() {
    if (m_app) m_app->seams().analytics().sendObjectClicked(ObjectClickedSource::expandButton);
    if (Statusbar *statusbar = statusbarOf(m_app)) statusbar->toggleDetachedWindow();
    updateAdvancedModeButton();
}

void AdvancedModeButton::updateAdvancedModeButton() {
    const Statusbar *statusbar = statusbarOf(m_app);
    const bool open = statusbar && statusbar->detachedContainer();
    setIcon(Images::icon(open ? QStringLiteral("button_expand_right")
                              : QStringLiteral("button_expand_left")));
}

bool AdvancedModeButton::eventFilter(QObject *watched, QEvent *event) {
    if (watched == parentWidget() &&
        (event->type() == QEvent::Resize || event->type() == QEvent::Show)) {
        // In a parent 320 wide the left edge lands at 320 - 28 - 4 = 288. raise() puts the button
        // above its siblings.
        move(parentWidget()->width() - width() - 4, 4);
        raise();
        if (event->type() == QEvent::Show) updateAdvancedModeButton();
    }
    return QToolButton::eventFilter(watched, event);
}
