/*
 * Ties one tray item to the popover, the detached window and the settings window. A click enters
 * at toggleAppWindow, which closes the popover, raises the detached window or goes on to
 * showPopover. showDetachedWindow swaps the popover for the detached window, and
 * detachedWindowClosing stores that window's frame and clears m_detachedContainer. That pointer
 * being null is what lets the next click reach the popover again.
 */
#include "app/ui/statusbar/Statusbar.h"

#include "app/core/settings/Settings.h"
#include "app/ui/controls/Backgrounds.h"
#include "app/ui/controls/ThemeColor.h"
#include "app/ui/statusbar/PopoverWindow.h"
#include "app/ui/statusbar/TrayStatusItem.h"
#include "platform/defaults/PropertyList.h"
#include "platform/defaults/UserDefaultKeys.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/log/Log.h"

#include <QGuiApplication>
#include <QMenu>
#include <QPropertyAnimation>
#include <QScreen>
#include <QTimer>

namespace {

const Log statusbarLog("Statusbar");
constexpr QSize defaultDetachedSize(965, 540);
// Long enough for the tray host to embed and draw the item before the container is built.
constexpr int contentDelayMs = 300;

}  // namespace

QString statusIconImageName(StatusIconState state) {
    switch (state) {
        case StatusIconState::normal:
            return QStringLiteral("statusbar_icon_normal");
        case StatusIconState::connected:
            return QStringLiteral("statusbar_icon_connected");
        case StatusIconState::connectedError:
            return QStringLiteral("statusbar_icon_connected_error");
        case StatusIconState::error:
            return QStringLiteral("statusbar_icon_normal_error_black");
    }
    // Reached when no case matches; the caller then gets an empty name.
    return {};
}

// On a 1920 × 1080 screen at 0,0 the centre is 960,540, so the default frame starts at 478,270
// (960 - 482, 540 - 270).
QRect expandedDetachedFrame(const QRect &screen, const QSize &, std::optional<QPointF> savedOrigin,
                            std::optional<QSizeF> savedSize) {
    // midX/midY of the screen; QRect::center() is one short for even sizes.
    const QPoint centre(screen.x() + screen.width() / 2, screen.y() + screen.height() / 2);
    // Centred with the size it ends with, not the size it starts from.
    QRect frame(QPoint(centre.x() - defaultDetachedSize.width() / 2,
                       centre.y() - defaultDetachedSize.height() / 2),
                defaultDetachedSize);
    // Both values are needed: an origin without a size, or the reverse, leaves the default frame.
    if (savedOrigin && savedSize) {
        const QPoint origin = savedOrigin->toPoint();
        const QSize size = savedSize->toSize();
        // The comparison is strict: on a screen 1920 wide, a saved x of 1000 with a width of 920
        // reaches 1920 exactly and counts as not fitting.
        if (screen.width() > origin.x() + size.width() &&
            screen.height() > origin.y() + size.height()) {
            frame = QRect(origin, size);
        } else if (screen.width() > size.width() && screen.height() > size.height()) {
            // That same width of 920 is below 1920, so the size is kept and centred: x becomes 960
            // - 460 = 500.
            frame =
                QRect(QPoint(centre.x() - size.width() / 2, centre.y() - size.height() / 2), size);
        }
    }
    return frame;
}

Statusbar::Statusbar(QWidget *viewController, std::unique_ptr<StatusItem> statusItem,
                     std::unique_ptr<Popover> popover, QObject *parent)
    : QObject(parent),
      m_statusItem(statusItem ? std::move(statusItem) : std::make_unique<TrayStatusItem>()),
      m_mainPopover(popover ? std::move(popover) : std::make_unique<PopoverWindow>()) {
    statusbarLog.trace();
    m_mainPopover->setContent(viewController);
    m_mainPopover->shouldClose = [this] { return popoverShouldClose(); };
    m_statusItem->setImage(statusIconImageName(StatusIconState::normal));
    // Starts disabled, as m_canShowPopover is false here. The two switches stay separate
    // afterwards: setCanShowPopover does not enable the item, and setStatusButtonEnabled does not
    // let showPopover through.
    m_statusItem->setEnabled(m_canShowPopover);
    connect(m_statusItem.get(), &StatusItem::activated, this, &Statusbar::toggleAppWindow);
    m_statusItem->show();
}

Statusbar::Statusbar(std::function<QWidget *()> makeViewController,
                     std::unique_ptr<StatusItem> statusItem, std::unique_ptr<Popover> popover,
                     QObject *parent)
    : Statusbar(static_cast<QWidget *>(nullptr), std::move(statusItem), std::move(popover),
                parent) {
    // The delegated constructor has already shown the item with null content by now; ensureContent
    // replaces that content later.
    m_makeViewController = std::move(makeViewController);
    // With this object as the timer's context, the call is dropped if the Statusbar is destroyed
    // first.
    QTimer::singleShot(contentDelayMs, this, &Statusbar::ensureContent);
}

void Statusbar::ensureContent() {
    if (!m_makeViewController) return;
    // The factory is emptied before it is called, so the timer and an early showPopover build the
    // content once between them, even if make() leads back here.
    const auto make = std::exchange(m_makeViewController, nullptr);
    m_mainPopover->setContent(make());
}

// These two windows are held by QPointer, which does not own them, so they are deleted by hand. A
// window already destroyed elsewhere reads as null, and deleting null does nothing.
Statusbar::~Statusbar() {
    delete m_detachedContainer.data();
    delete m_preferencesWindowController.data();
}

void Statusbar::setStatusIconState(StatusIconState state) {
    m_statusIconState = state;
    m_statusItem->setImage(statusIconImageName(state));
}

void Statusbar::setStatusButtonEnabled(bool enabled) {
    m_statusItem->setEnabled(enabled);
}

void Statusbar::setMenu(QMenu *menu) {
    m_statusItem->setMenu(menu);
}

bool Statusbar::popoverShouldClose() {
    if (m_keepOpenOnce) {
        m_keepOpenOnce = false;
        return false;
    }
    return true;
}

void Statusbar::toggleAppWindow() {
    statusbarLog.trace();
    // On the desktop the click on the tray item first takes the focus from the popover,
    // which closes it: that click meant to close it.
    if (m_mainPopover->isShown() || m_mainPopover->closedByDeactivationJustNow()) {
        m_mainPopover->performClose();
        if (m_preferencesWindowController) {
            m_preferencesWindowController->close();
        }
        return;
    }
    // There is no return here: the settings window is raised and the click still goes on to the
    // detached window or the popover.
    if (m_preferencesWindowController && m_preferencesWindowController->isVisible()) {
        m_preferencesWindowController->raise();
    }
    if (m_detachedContainer) {
        // Raising alone would leave a minimized window minimized.
        if (m_detachedContainer->isMinimized()) {
            m_detachedContainer->showNormal();
        }
        m_detachedContainer->raise();
        m_detachedContainer->activateWindow();
        return;
    }
    showPopover();
}

void Statusbar::showPopover() {
    statusbarLog.trace();
    if (m_mainPopover->isShown() || !m_canShowPopover) {
        return;
    }
    // A click that beats the content timer builds the container here, so the popover does not open
    // empty.
    ensureContent();
    if (m_detachedContainer) {
        m_detachedContainer->close();
    }
    if (m_statusItem->isTrayAvailable()) {
        m_mainPopover->showAnchored(m_statusItem->geometry());
    } else {
        m_mainPopover->showAsWindow();
    }
}

// Unlike toggleAppWindow, this leaves an open popover open. With neither window up it ends in
// showPopover, which still refuses while m_canShowPopover is false.
void Statusbar::bringToFront() {
    statusbarLog.trace();
    if (m_detachedContainer) {
        if (m_detachedContainer->isMinimized()) {
            m_detachedContainer->showNormal();
        }
        activateDetachedWindow(*m_detachedContainer);
        return;
    }
    if (m_mainPopover->isShown()) {
        // Shown again: raised and given the focus.
        if (m_statusItem->isTrayAvailable()) {
            m_mainPopover->showAnchored(m_statusItem->geometry());
        } else {
            m_mainPopover->showAsWindow();
        }
        return;
    }
    showPopover();
}

bool Statusbar::isPopoverShown() const {
    return m_mainPopover->isShown();
}

void Statusbar::showSettings(SettingsTab tab) {
    if (!m_preferencesWindowController) {
        m_preferencesWindowController =
            m_settingsWindowFactory ? m_settingsWindowFactory() : new SettingsWindowController();
    }
    m_preferencesWindowController->show();
    m_preferencesWindowController->raise();
    m_preferencesWindowController->activateWindow();
    // Set on every request, so a settings window that is already open switches tabs too.
    m_preferencesWindowController->setActiveTab(tab);
}

void Statusbar::showSettings(int tab) {
    // 0 to 3 are cast to a tab; -1 or 4 gives the general tab.
    showSettings(tab >= 0 && tab <= 3 ? SettingsTab(tab) : SettingsTab::general);
}

DetachedWindowController *Statusbar::detachedWindowController() {
    statusbarLog.trace();
    if (!m_detachedContainer) {
        m_detachedContainer = m_detachedWindowFactory ? m_detachedWindowFactory()
                                                      : new DetachedWindowController({}, nullptr);
        // Connected where the window is created, so each one gets a single connection, whichever
        // factory made it.
        connect(m_detachedContainer, &DetachedWindowController::closing, this,
                &Statusbar::detachedWindowClosing);
    }
    return m_detachedContainer;
}

// Does nothing unless the popover is shown, so toggleDetachedWindow and showDetached also have no
// effect when both windows are absent.
void Statusbar::showDetachedWindow(std::optional<ContextItemIdentifier> section) {
    statusbarLog.trace();
    if (!m_mainPopover->isShown()) {
        return;
    }
    DetachedWindowController *window = detachedWindowController();
    setLayerBackgroundColor(*window, ThemeColor::windowBackground());
    m_mainPopover->close();
    if (section) {
        window->selectItem(*section);
    }
    // Raises each side to a minimum on its own: 200 × 300 becomes 320 × 300.
    window->resize(window->size().expandedTo(QSize(320, 240)));
    // Placed before it is shown, so the window appears under the tray item and expandDetached then
    // grows it from there.
    show(*window, m_statusItem->geometry());
    window->show();
    expandDetached(*window);
    activateDetachedWindow(*window);
}

void Statusbar::closeDetachedWindow() {
    statusbarLog.trace();
    if (m_detachedContainer) {
        m_detachedContainer->close();
    }
}

void Statusbar::toggleDetachedWindow() {
    statusbarLog.trace();
    if (m_detachedContainer) {
        // Closing comes first: once detachedWindowClosing has cleared the pointer, toggleAppWindow
        // gets past its detached branch and opens the popover.
        closeDetachedWindow();
        toggleAppWindow();
    } else {
        showDetachedWindow();
    }
}

void Statusbar::showDetached(ContextItemIdentifier section) {
    if (!m_detachedContainer) {
        showDetachedWindow(section);
    } else {
        m_detachedContainer->showContent(section);
    }
}

void Statusbar::expandDetachedWindow() {
    if (m_detachedContainer) {
        expandDetached(*m_detachedContainer);
    }
}

void Statusbar::show(QWidget &window, const QRect &anchor) {
    statusbarLog.trace();
    // Without a known tray place the window stays where it is.
    if (anchor.isEmpty()) {
        return;
    }
    // QRect::bottom() is the last row inside, hence the + 1. For an anchor at 1000,0 of 24 × 24
    // and a window 320 wide, the result is 851,24 (1011 - 160, 23 + 1).
    window.move(anchor.center().x() - window.width() / 2, anchor.bottom() + 1);
}

void Statusbar::expandDetached(QWidget &window) {
    statusbarLog.trace();
    QScreen *screen = QGuiApplication::primaryScreen();
    if (!screen) {
        return;
    }
    const Settings &settings = Settings::shared();
    const QRect frame = expandedDetachedFrame(screen->availableGeometry(), window.size(),
                                              settings.windowOrigin(), settings.windowSize());
    statusbarLog.debug(QStringLiteral("detached window frame: %1,%2 %3x%4")
                           .arg(frame.x())
                           .arg(frame.y())
                           .arg(frame.width())
                           .arg(frame.height()));
    // Null for a plain QWidget, which is then animated without the two move notifications.
    auto *controller = qobject_cast<DetachedWindowController *>(&window);
    if (controller) {
        controller->windowWillMove();
    }
    // Owned by the window, so it ends with it. No start value is set, so it runs from the geometry
    // the window has when the animation starts.
    auto *animation = new QPropertyAnimation(&window, "geometry", &window);
    animation->setDuration(500);
    animation->setEndValue(frame);
    QPointer<DetachedWindowController> target(controller);
    connect(animation, &QAbstractAnimation::finished, &window, [target] {
        if (target) {
            target->windowDidMove();
        }
    });
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}

// The delay lets a window that was just shown settle before it asks for the focus; the timer is
// dropped if the window goes first.
void Statusbar::activateDetachedWindow(QWidget &window) {
    QPointer<QWidget> target(&window);
    QTimer::singleShot(200, &window, [target] {
        if (target) {
            target->raise();
            target->activateWindow();
        }
    });
}

void Statusbar::saveWindowPosition() {
    statusbarLog.trace();
    if (!m_detachedContainer) {
        return;
    }
    // geometry() leaves out the window decoration, as does the property expandDetached animates,
    // so both speak of the same rectangle.
    const QRect frame = m_detachedContainer->geometry();
    UserDefaults &defaults = UserDefaults::standard();
    defaults.set(PropertyList::archivePoint(frame.topLeft()),
                 rawValue(UserDefaultKeys::windowOrigin));
    defaults.set(PropertyList::archiveSize(frame.size()), rawValue(UserDefaultKeys::windowSize));
    defaults.synchronize();
}

void Statusbar::detachedWindowClosing() {
    statusbarLog.trace();
    // Must come before the pointer is cleared, as saveWindowPosition returns early without a
    // window.
    saveWindowPosition();
    if (m_detachedContainer) {
        // The window is still emitting its closing signal, so it is deleted later from the event
        // loop. Clearing the pointer at once makes isDetachedWindowOpen false already and lets a
        // new window be made.
        m_detachedContainer->deleteLater();
        m_detachedContainer = nullptr;
    }
}
