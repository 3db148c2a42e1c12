/*
 * Wraps the Wi-Fi rules in a tab widget and builds that pane by name. The page belongs to the
 * widget, while the settings and defaults are only passed on by reference.
 */
#include "app/ui/detached/AdvancedRulesTabViewController.h"

#include "app/core/settings/Settings.h"
#include "app/core/support/LocalizedString.h"
#include "app/ui/detached/AdvancedWifiRulesViewController.h"
#include "platform/defaults/UserDefaults.h"

AdvancedRulesTabViewController::AdvancedRulesTabViewController(Settings &settings,
                                                               UserDefaults &defaults,
                                                               QWidget *parent)
    : QTabWidget(parent) {
    setObjectName(QStringLiteral("AdvancedRulesTabViewController"));
    addTab(new AdvancedWifiRulesViewController(settings, defaults, this),
           localizedString("RulesTabViewWifiRulesTabName", "Wifi rules"));
}

QWidget *makeRulesPane(const QString &identifier, QWidget *parent) {
    // The name asked for is the inner page's, but the caller gets the whole tab widget around it.
    if (identifier != QLatin1String("AdvancedWifiRulesViewController")) return nullptr;
    return new AdvancedRulesTabViewController(Settings::shared(), UserDefaults::standard(), parent);
}
