#pragma once

#include "app/models/ScreenModels.h"
#include "app/ui/settings/SettingsLooks.h"

#include <QWidget>

class SettingsTabViewController;

// The settings window: made once and kept for the process's life, so debug mode and the
// state of every tab outlive closing it. Its content is the tab controller.
class SettingsWindowController final : public QWidget {
    Q_OBJECT

public:
    explicit SettingsWindowController(const ScreenModels &models = {}, QWidget *parent = nullptr);

    SettingsTabViewController &tabViewController() { return *m_tabs; }
    void setActiveTab(SettingsTab tab);
    // The selected tab; General when none is.
    SettingsTab activeTab() const;

private:
    SettingsTabViewController *m_tabs = nullptr;
};
