#include "app/ui/rules/AdvancedRulesTabViewController.h"

#include "app/core/settings/Settings.h"
#include "app/core/support/LocalizedString.h"
#include "app/ui/rules/AdvancedWifiRulesViewController.h"
#include "platform/defaults/UserDefaults.h"

namespace {

AdvancedRulesTabViewController::FeatureToggled &programFeatureToggled() {
    static AdvancedRulesTabViewController::FeatureToggled sink;
    return sink;
}

}  // namespace

AdvancedRulesTabViewController::AdvancedRulesTabViewController(Settings &settings,
                                                               UserDefaults &defaults,
                                                               FeatureToggled featureToggled,
                                                               QWidget *parent)
    : QTabWidget(parent) {
    setObjectName(QStringLiteral("AdvancedRulesTabViewController"));
    addTab(new AdvancedWifiRulesViewController(settings, defaults, this),
           localizedString("RulesTabViewWifiRulesTabName", "Wifi rules"));
    addTab(
        new AdvancedStartupRulesViewController(settings, defaults, std::move(featureToggled), this),
        localizedString("RulesTabViewStartupRulesTabName", "Startup rules"));
}

void AdvancedRulesTabViewController::setFeatureToggled(FeatureToggled featureToggled) {
    programFeatureToggled() = std::move(featureToggled);
}

QWidget *makeRulesPane(const QString &identifier, QWidget *parent) {
    if (identifier != QLatin1String("AdvancedWifiRulesViewController")) return nullptr;
    return new AdvancedRulesTabViewController(
        Settings::shared(), UserDefaults::standard(),
        [](TrackingFeature feature, bool on) {
            if (programFeatureToggled()) programFeatureToggled()(feature, on);
        },
        parent);
}
