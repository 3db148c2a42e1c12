#pragma once

#include <QWidget>

class AppDelegate;
class SettingsTabViewController;

// The common base of the General, Account and Debug tabs: each is a page of the settings
// window's tab controller and reaches the program through the application's delegate (null
// when there is none, as in some tests).
class SettingsTabChildController : public QWidget {
    Q_OBJECT

public:
    SettingsTabChildController(AppDelegate *app, SettingsTabViewController *tabs,
                               QWidget *parent = nullptr)
        : QWidget(parent), m_app(app), m_tabs(tabs) {}

protected:
    AppDelegate *m_app;
    SettingsTabViewController *m_tabs;
};
