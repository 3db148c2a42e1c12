/*
 * Keeps a small arrow button in its parent's top right corner and switches the detached window
 * with it. A click announces the request, toggles the window through the status bar control and
 * then redraws the arrow from the window's state. The parent's events, watched through an event
 * filter, drive the placement.
 */
#include "app/ui/controls/AdvancedModeButton.h"

#include "app/core/interfaces/StatusbarControl.h"
#include "app/core/support/LocalizedString.h"
#include "app/ui/controls/Images.h"

#include <QEvent>

AdvancedModeButton::AdvancedModeButton(StatusbarControl *statusbar, QWidget *parent)
    : QToolButton(parent), m_statusbar(statusbar) {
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
    emit advancedModeRequested();
    if (m_statusbar) m_statusbar->toggleDetachedWindow();
    updateAdvancedModeButton();
}

void AdvancedModeButton::updateAdvancedModeButton() {
    // Without a status bar control the window counts as closed, which gives the left arrow.
    const bool open = m_statusbar && m_statusbar->isDetachedWindowOpen();
    setIcon(Images::icon(open ? QStringLiteral("button_expand_right")
                              : QStringLiteral("button_expand_left")));
}

bool AdvancedModeButton::eventFilter(QObject *watched, QEvent *event) {
    if (watched == parentWidget() &&
        (event->type() == QEvent::Resize || event->type() == QEvent::Show)) {
        // In a parent 400 wide the 28 pixel button lands at x = 368, leaving 4 pixels free.
        move(parentWidget()->width() - width() - 4, 4);
        raise();
        // The window may have been opened or closed by other means while the parent was hidden.
        if (event->type() == QEvent::Show) updateAdvancedModeButton();
    }
    return QToolButton::eventFilter(watched, event);
}
