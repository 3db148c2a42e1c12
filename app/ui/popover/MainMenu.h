#pragma once

#include "app/models/ScreenModels.h"
#include "platform/runtime/NotificationCenter.h"

#include <QMenu>
#include <optional>

// Where the main menu is offered. The popover's gear leaves out the update check and the
// feedback, which its own screen and the settings window offer.
enum class MainMenuPlace { tray, gear };

// The program's main menu: the application's menu actions under one title each, for the tray
// item and the popover's gear alike. The account and logout items are offered only while
// someone is signed in; they are checked each time the menu opens and at every sign-out.
// Without models (a container shown on its own) every item is disabled.
class MainMenu final : public QMenu {
    Q_OBJECT

public:
    explicit MainMenu(const ScreenModels &models, MainMenuPlace place = MainMenuPlace::tray,
                      QWidget *parent = nullptr);
    ~MainMenu() override;
    MainMenu(const MainMenu &) = delete;
    MainMenu &operator=(const MainMenu &) = delete;

    // Enables the items as the session allows.
    void validate();

private:
    ScreenModels m_models;
    std::optional<NotificationCenter::ObserverId> m_logoutObserver;
};
