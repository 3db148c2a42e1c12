#pragma once

#include "app/models/ScreenModels.h"
#include "app/ui/popover/MainMenu.h"
#include "app/ui/popover/ScreenChoice.h"

#include <QPointer>
#include <QString>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <optional>

class QMenu;
class QAbstractButton;
class QAction;
class ScreenEvents;
struct User;

// The content of the tray popover: shows one screen at a time, chooses it from the
// application's state (updateView) and offers the operations that move the popover to
// another screen. It also holds the popover's settings menu. One per process; the
// composition root makes it with the models and hands it to the Statusbar, and it hands the
// models on to its screens.
//
// Every screen but a shown main screen is made afresh each time it is shown. The container
// chooses again whenever the session model says the choice may have changed, and besides
// watches the application while it is on screen; it chooses again each time it comes on
// screen.
class MainContainerViewController : public QWidget {
    Q_OBJECT

public:
    // Without models (tests) every choice does nothing and every menu item is disabled.
    explicit MainContainerViewController(const ScreenModels &models, QWidget *parent = nullptr);
    ~MainContainerViewController() override;

    // The area that holds the shown screen.
    QWidget *containerView() const { return m_containerView; }
    // The screen shown now, and the last one shown with `saveCurrent`.
    QWidget *shownScreen() const { return m_shownScreen; }
    QWidget *currentViewController() const { return m_currentViewController; }
    std::optional<ContainerScreen> shownScreenKind() const { return m_shownKind; }
    QMenu *settingsMenu() const { return m_settingsMenu; }
    // What the shown screens report; the container follows it with the next screen.
    ScreenEvents *screenEvents() const { return m_screenEvents; }
    QAbstractButton *settingsButton() const { return m_settingsButton; }

    // Chooses and shows the screen for the application's state.
    void updateView();
    // The screen for a signed-in user.
    void showViewFor(const User &user);
    // Starts a login on the new screen when both user name and password are given.
    void showLoginView(const std::optional<QString> &username,
                       const std::optional<QString> &password, bool resetDevices, bool qlImport);
    void showMainView();
    void showActivityView();
    void showUpgradeView(UpgradeMode mode);
    void showUpdateView();
    void showMaximumDevicesView(const QString &username, const QString &password);
    // The account must be migrated first: the screen that repeats the login with the import
    // flag.
    void showCustomUserImportWarningView(const QString &username, const QString &password);
    void showPrivacyView();
    void showConnectionIssueView();
    void showKillswitchView();
    void showInstallVpnProfileView();
    void showAllowKeychainAccessView();
    // Makes the screen and shows it.
    void showScreen(ContainerScreen screen, bool saveCurrent,
                    const std::function<void(QWidget *)> &beforeShowCallback = {});
    // Puts `child` in the container in place of the shown screen; takes ownership.
    void showViewController(QWidget *child, bool saveCurrent,
                            const std::function<void(QWidget *)> &beforeShowCallback = {},
                            std::optional<ContainerScreen> kind = std::nullopt);

    // The status icon from the tunnel status.
    void updateStatusbarIcon();

    // Pops up the gear's menu under the gear.
    void toggleSettings();
    // The gear menu's actions as the container offers them; its items, shared with the tray
    // item's menu, call the models directly.
    void quitAction();
    void showAccountAction();
    void logoutAction();
    void showPreferencesAction();
    void showFaqAction();
    void showHelpAction();
    void sendBetaFeedbackAction();
    // Enables the items and fills "{appName}" in their titles.
    void validateMenuItems();

    // Makes the screen for a kind; exposed for the screenshot program.
    QWidget *makeScreen(ContainerScreen screen);

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    static void focusFirstControl(QWidget &screen);
    // Brings a shown main or blocked-connection screen up to date; false for any other.
    bool refreshShownScreen();
    void followScreenEvents();
    // The end of the profile and keyring screens: the kept connect request goes on, the
    // status icon is normal again and the main screen returns.
    void finishUserStep();
    void showScreenAfterProfile();
    void viewDidAppear();
    void viewDidDisappear();
    ContainerState containerState() const;

    ScreenModels m_models;
    QWidget *m_containerView = nullptr;
    ScreenEvents *m_screenEvents = nullptr;
    QPointer<QWidget> m_shownScreen;
    QPointer<QWidget> m_currentViewController;
    std::optional<ContainerScreen> m_shownKind;
    MainMenu *m_settingsMenu = nullptr;
    QAbstractButton *m_settingsButton = nullptr;
    QAbstractButton *m_sendBetaFeddbackButton = nullptr;
    QList<QMetaObject::Connection> m_observers;
    std::optional<std::uint64_t> m_logoutObserver;
};
