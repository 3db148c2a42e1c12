#include "app/ui/rules/AdvancedRulesTabViewController.h"

#include "app/core/settings/Settings.h"
#include "app/core/support/LocalizedString.h"
#include "app/ui/rules/AdvancedWifiRulesViewController.h"
#include "platform/defaults/UserDefaults.h"

AdvancedRulesTabViewController::AdvancedRulesTabViewController(Settings &settings,
                                                               UserDefaults &defaults,
                                                               FeatureToggled featureToggled,
                                                               AddFavoriteAction addFavorite,
                                                               QWidget *parent)
    : QTabWidget(parent) {
    setObjectName(QStringLiteral("AdvancedRulesTabViewController"));
    addTab(new AdvancedWifiRulesViewController(settings, defaults, this),
           localizedString("RulesTabViewWifiRulesTabName", "Wifi rules"));
    auto *startup =
        new AdvancedStartupRulesViewController(settings, defaults, std::move(featureToggled), this);
    if (addFavorite)
        startup->locationSelectionPopup()->setAddFavoriteAction(std::move(addFavorite));
    addTab(startup, localizedString("RulesTabViewStartupRulesTabName", "Startup rules"));
}

QWidget *makeRulesPane(const QString &identifier,
                       AdvancedRulesTabViewController::FeatureToggled featureToggled,
                       AdvancedRulesTabViewController::AddFavoriteAction addFavorite,
                       QWidget *parent) {
    if (identifier != QLatin1String("AdvancedWifiRulesViewController")) return nullptr;
    return new AdvancedRulesTabViewController(Settings::shared(), UserDefaults::standard(),
                                              std::move(featureToggled), std::move(addFavorite),
                                              parent);
}
