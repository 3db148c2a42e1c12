/*
 * Assembles the two rule pages into one tab widget and passes the start-up page's signals
 * outwards, so the hosting window connects to the pane alone and needs no knowledge of its pages.
 * Both pages work on the same settings and defaults, which are held by reference elsewhere and
 * must outlive the pane.
 */
#include "app/ui/rules/AdvancedRulesTabViewController.h"

#include "app/core/settings/Settings.h"
#include "app/core/support/LocalizedString.h"
#include "app/ui/rules/AdvancedWifiRulesViewController.h"
#include "platform/defaults/UserDefaults.h"

AdvancedRulesTabViewController::AdvancedRulesTabViewController(Settings &settings,
                                                               UserDefaults &defaults,
                                                               QWidget *parent)
    : QTabWidget(parent) {
    setObjectName(QStringLiteral("AdvancedRulesTabViewController"));
    addTab(new AdvancedWifiRulesViewController(settings, defaults, this),
           localizedString("RulesTabViewWifiRulesTabName", "Wifi rules"));
    auto *startup = new AdvancedStartupRulesViewController(settings, defaults, this);
    // Signals are connected to signals, so the arguments pass through unchanged and no slot is
    // needed.
    connect(startup, &AdvancedStartupRulesViewController::featureToggled, this,
            &AdvancedRulesTabViewController::featureToggled);
    connect(startup->locationSelectionPopup(), &LocationChooser::addFavoriteRequested, this,
            &AdvancedRulesTabViewController::addFavoriteRequested);
    addTab(startup, localizedString("RulesTabViewStartupRulesTabName", "Startup rules"));
}

// The name is that of the Wi-Fi page, yet it yields the whole pane with both tabs. Callers have to
// test the result for null; otherwise the given parent owns the pane.
AdvancedRulesTabViewController *makeRulesPane(const QString &identifier, QWidget *parent) {
    if (identifier != QLatin1String("AdvancedWifiRulesViewController")) return nullptr;
    return new AdvancedRulesTabViewController(Settings::shared(), UserDefaults::standard(), parent);
}
