#pragma once

#include "platform/runtime/NotificationCenter.h"

#include <QMenu>
#include <optional>

class AppDelegate;

// The tray item's menu, the program's main menu: the delegate's menu actions under the titles
// the popover's settings menu uses too. The account and logout items are offered only while
// someone is signed in; they are checked each time the menu opens and at every sign-out.
class MainMenu final : public QMenu {
    Q_OBJECT

public:
    explicit MainMenu(AppDelegate &app, QWidget *parent = nullptr);
    ~MainMenu() override;
    MainMenu(const MainMenu &) = delete;
    MainMenu &operator=(const MainMenu &) = delete;

    // Enables the items as the session allows.
    void validate();

private:
    AppDelegate &m_app;
    std::optional<NotificationCenter::ObserverId> m_logoutObserver;
};
