#pragma once

#include "app/ui/rules/AdvancedStartupRulesViewController.h"

#include <QTabWidget>

class Settings;
class UserDefaults;

// The rules pane of the detached window: the Wi-Fi rules tab and the start-up rules tab.
class AdvancedRulesTabViewController final : public QTabWidget {
    Q_OBJECT
public:
    AdvancedRulesTabViewController(Settings &settings, UserDefaults &defaults,
                                   QWidget *parent = nullptr);

signals:
    // The start-up tab's rule switched on or off.
    void featureToggled(TrackingFeature feature, bool on);
    // The start-up location pop-up's add item: the window that hosts the pane opens the
    // country list.
    void addFavoriteRequested();
};

// The rules pane for its name ("AdvancedWifiRulesViewController") over the shared settings;
// null for any other name.
AdvancedRulesTabViewController *makeRulesPane(const QString &identifier, QWidget *parent);
