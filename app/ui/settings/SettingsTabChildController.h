#pragma once

#include "app/models/ScreenModels.h"

#include <QWidget>

class SettingsTabViewController;

// The common base of the General, Account and Debug tabs: each is a page of the settings
// window's tab controller and reaches the program through the models (null when there are
// none, as in some tests).
class SettingsTabChildController : public QWidget {
    Q_OBJECT

public:
    SettingsTabChildController(const ScreenModels &models, SettingsTabViewController *tabs,
                               QWidget *parent = nullptr)
        : QWidget(parent), m_models(models), m_tabs(tabs) {}

protected:
    ScreenModels m_models;
    SettingsTabViewController *m_tabs;
};
