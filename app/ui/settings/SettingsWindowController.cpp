#include "app/ui/settings/SettingsWindowController.h"

#include "app/core/support/LocalizedString.h"
#include "app/core/support/MVConstants.h"

#include <QLabel>
#include <QTabWidget>
#include <QVBoxLayout>

SettingsWindowController::SettingsWindowController(QWidget *parent) : QWidget(parent, Qt::Window) {
    setWindowTitle(localizedString("SettingsWindowTitle", "%@ Settings")
                       .replace(QStringLiteral("%@"), MVConstants::appName()));
    auto *layout = new QVBoxLayout(this);
    m_tabs = new QTabWidget(this);
    const std::pair<const char *, const char *> tabs[] = {
        {"SettingsTabGeneral", "General"},
        {"SettingsTabAccount", "Account"},
        {"SettingsTabDebug", "Debug"},
        {"SettingsTabConnection", "Connection"},
    };
    for (const auto &[key, title] : tabs) {
        auto *page = new QLabel(m_tabs);
        page->setAlignment(Qt::AlignCenter);
        m_tabs->addTab(page, localizedString(key, title));
    }
    layout->addWidget(m_tabs);
    resize(560, 400);
}

void SettingsWindowController::setActiveTab(SettingsTab tab) {
    m_activeTab = tab;
    m_tabs->setCurrentIndex(int(tab));
}
