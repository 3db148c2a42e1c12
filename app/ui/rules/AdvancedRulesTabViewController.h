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

    using AddFavoriteAction = LocationSelectionPopupButton::AddFavoriteAction;

    AdvancedRulesTabViewController(Settings &settings, UserDefaults &defaults,
                                   FeatureToggled featureToggled,
                                   AddFavoriteAction addFavorite = {}, QWidget *parent = nullptr);
};

// The rules pane for its name ("AdvancedWifiRulesViewController") over the shared settings,
// reporting to the two hooks; null for any other name.
QWidget *makeRulesPane(const QString &identifier,
                       AdvancedRulesTabViewController::FeatureToggled featureToggled,
                       AdvancedRulesTabViewController::AddFavoriteAction addFavorite,
                       QWidget *parent);
