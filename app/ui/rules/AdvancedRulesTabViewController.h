#pragma once

#include "app/ui/rules/AdvancedStartupRulesViewController.h"

#include <QTabWidget>

class Settings;
class UserDefaults;

// The rules pane of the detached window: the Wi-Fi rules tab and the start-up rules tab.
class AdvancedRulesTabViewController final : public QTabWidget {
    Q_OBJECT
public:
    using FeatureToggled = AdvancedStartupRulesViewController::FeatureToggled;

    AdvancedRulesTabViewController(Settings &settings, UserDefaults &defaults,
                                   FeatureToggled featureToggled, QWidget *parent = nullptr);

    // Where the program's rules panes report a rule switched on or off.
    static void setFeatureToggled(FeatureToggled featureToggled);
};

// The rules pane for its name ("AdvancedWifiRulesViewController") over the shared settings;
// null for any other name.
QWidget *makeRulesPane(const QString &identifier, QWidget *parent);
