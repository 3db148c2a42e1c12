/*
 * Hosts the settings tabs in a window of their own, passing tab requests down to them and reading
 * the selection back.
 */
#include "app/ui/settings/SettingsWindowController.h"

#include "app/core/support/LocalizedString.h"
#include "app/core/support/MVConstants.h"
#include "app/ui/controls/AppFonts.h"
#include "app/ui/settings/SettingsTabViewController.h"

#include <QVBoxLayout>

// Qt::Window makes this a separate window even when a parent is given.
SettingsWindowController::SettingsWindowController(const ScreenModels &models, QWidget *parent)
    : QWidget(parent, Qt::Window) {
    // The program's family, also when this is the first window it opens.
    AppFonts::load();
    setObjectName(QStringLiteral("settingsWindow"));
    // The name is put in after the text was localized, so a translation can place %@ wherever its
    // grammar needs it.
    setWindowTitle(localizedString("SettingsWindowControllerWindow", "%@ VPN Settings")
                       .replace(QStringLiteral("%@"), MVConstants::appName()));
    auto *layout = new QVBoxLayout(this);
    m_tabs = new SettingsTabViewController(models, this);
    layout->addWidget(m_tabs);
    resize(600, 520);
}

void SettingsWindowController::setActiveTab(SettingsTab tab) {
    m_tabs->setActiveTab(tab);
}

SettingsTab SettingsWindowController::activeTab() const {
    return m_tabs->selectedTab().value_or(SettingsTab::general);
}
