#pragma once

#include "app/core/interfaces/StatusbarControl.h"
#include "app/ui/detached/DetachedWindowController.h"
#include "app/ui/settings/SettingsWindowController.h"

#include <QObject>
#include <QPointF>
#include <QPointer>
#include <QRect>
#include <QSizeF>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

class Popover;
class QMenu;
class QWidget;
class StatusItem;

// The named image of each status-icon state.
QString statusIconImageName(StatusIconState state);

// The frame the detached window grows to: the saved frame when it fits on the screen, else
// the saved size centred on the screen when that fits, else 965 × 540 centred on the screen.
// Screen coordinates with the origin at the top left; the current size plays no part.
QRect expandedDetachedFrame(const QRect &screen, const QSize &currentSize,
                            std::optional<QPointF> savedOrigin, std::optional<QSizeF> savedSize);

// The program's tray item and the windows it leads to: the popover holding the container
// screen, the detached location window and the settings window. One per process; the
// composition root makes it when the application's launch work is done, and screens reach it
// through their actions model, which shows it as a StatusbarControl.
//
// The state of the status icon is shown by its image: setting the state also sets the image.
class Statusbar final : public QObject, public StatusbarControl {
    Q_OBJECT

public:
    // Takes ownership of the container screen (a MainContainerViewController in the program);
    // a null item or popover means the desktop's own (TrayStatusItem, PopoverWindow).
    explicit Statusbar(QWidget *viewController, std::unique_ptr<StatusItem> statusItem = nullptr,
                       std::unique_ptr<Popover> popover = nullptr, QObject *parent = nullptr);
    // Makes the container screen only after the tray item is up (or at the first click that
    // comes earlier): its fonts and artwork would otherwise hold the tray item back.
    explicit Statusbar(std::function<QWidget *()> makeViewController,
                       std::unique_ptr<StatusItem> statusItem = nullptr,
                       std::unique_ptr<Popover> popover = nullptr, QObject *parent = nullptr);
    ~Statusbar() override;
    Statusbar(const Statusbar &) = delete;
    Statusbar &operator=(const Statusbar &) = delete;

    StatusItem &statusItem() { return *m_statusItem; }
    Popover &mainPopover() { return *m_mainPopover; }
    // The detached window's controller while that window exists.
    DetachedWindowController *detachedContainer() const { return m_detachedContainer; }
    SettingsWindowController *preferencesWindowController() const {
        return m_preferencesWindowController;
    }
    // Makes the settings window on its first request; unset, the window has no models.
    void setSettingsWindowFactory(std::function<SettingsWindowController *()> factory) {
        m_settingsWindowFactory = std::move(factory);
    }
    void setDetachedWindowFactory(std::function<DetachedWindowController *()> factory) {
        m_detachedWindowFactory = std::move(factory);
    }

    // False until launch work is done: the popover does not open before.
    bool canShowPopover() const override { return m_canShowPopover; }
    void setCanShowPopover(bool canShow) override { m_canShowPopover = canShow; }
    void setStatusButtonEnabled(bool enabled) override;
    // When true, the next request to close the popover is refused once.
    bool keepOpenOnce() const { return m_keepOpenOnce; }
    void setKeepOpenOnce(bool keepOpen) override { m_keepOpenOnce = keepOpen; }
    bool isPopoverShown() const override;

    StatusIconState statusIconState() const { return m_statusIconState; }
    void setStatusIconState(StatusIconState state) override;

    // The tray item's context menu (the main menu's actions); the caller keeps ownership.
    void setMenu(QMenu *menu);

    // The tray item's action: closes the popover (and the settings window) when it is shown,
    // else brings the detached window forward when there is one, else shows the popover.
    void toggleAppWindow();
    // Shows the popover under the tray item, or as a small window without a tray.
    void showPopover() override;
    void showSettings(SettingsTab tab);
    void showSettings(int tab) override;
    bool isDetachedWindowOpen() const override { return !m_detachedContainer.isNull(); }
    // A second launch: the detached window, or else the popover, comes forward.
    void bringToFront() override;
    // Made on first use while none exists.
    DetachedWindowController *detachedWindowController();
    // From the popover to the detached window, on a pane when one is given.
    void showDetachedWindow(std::optional<ContextItemIdentifier> section = std::nullopt);
    void closeDetachedWindow();
    void toggleDetachedWindow() override;
    void showDetached(ContextItemIdentifier section) override;
    void expandDetachedWindow() override;
    // Keeps the detached window's frame for the next time.
    void saveWindowPosition();

    // Places `window` centred under `anchor` (screen coordinates).
    static void show(QWidget &window, const QRect &anchor);
    // Moves a window, with animation, to its saved or default frame.
    static void expandDetached(QWidget &window);
    static void activateDetachedWindow(QWidget &window);

private:
    bool popoverShouldClose();
    void ensureContent();
    void detachedWindowClosing();

    std::unique_ptr<StatusItem> m_statusItem;
    std::unique_ptr<Popover> m_mainPopover;
    std::function<QWidget *()> m_makeViewController;
    QPointer<DetachedWindowController> m_detachedContainer;
    bool m_canShowPopover = false;
    bool m_keepOpenOnce = false;
    QPointer<SettingsWindowController> m_preferencesWindowController;
    std::function<SettingsWindowController *()> m_settingsWindowFactory;
    std::function<DetachedWindowController *()> m_detachedWindowFactory;
    StatusIconState m_statusIconState = StatusIconState::normal;
};
