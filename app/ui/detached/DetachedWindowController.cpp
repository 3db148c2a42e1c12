#include "app/ui/detached/DetachedWindowController.h"

#include "app/core/support/LocalizedString.h"
#include "app/core/support/MVConstants.h"

#include <QCloseEvent>
#include <QLabel>
#include <QVBoxLayout>

namespace {

QString paneTitle(ContextItemIdentifier item) {
    switch (item) {
        case ContextItemIdentifier::favorites:
            return localizedString("DetachedSidebarFavorites", "Favorites");
        case ContextItemIdentifier::countryList:
            return localizedString("DetachedSidebarCountries", "All countries");
        case ContextItemIdentifier::serverList:
            return localizedString("DetachedSidebarServers", "Servers");
        case ContextItemIdentifier::downloading:
            return localizedString("DetachedSidebarDownloading", "Downloading");
        case ContextItemIdentifier::streaming:
            return localizedString("DetachedSidebarStreaming", "Streaming");
        case ContextItemIdentifier::contentBlocker:
            return localizedString("DetachedSidebarContentBlocker", "Content blocker");
        case ContextItemIdentifier::smartRules:
            return localizedString("DetachedSidebarSmartRules", "Wi-Fi rules");
        case ContextItemIdentifier::referFriend:
            return {};
    }
    return {};
}

}  // namespace

DetachedWindowController::DetachedWindowController(QWidget *parent) : QWidget(parent, Qt::Window) {
    setWindowTitle(MVConstants::appName());
    auto *layout = new QVBoxLayout(this);
    m_paneLabel = new QLabel(this);
    m_paneLabel->setAlignment(Qt::AlignCenter);
    layout->addWidget(m_paneLabel);
    showContent(ContextItemIdentifier::countryList);
}

void DetachedWindowController::selectItem(ContextItemIdentifier item) {
    showContent(item);
}

void DetachedWindowController::showContent(ContextItemIdentifier item) {
    m_selectedItem = item;
    m_paneLabel->setText(paneTitle(item));
}

void DetachedWindowController::closeEvent(QCloseEvent *event) {
    emit closing();
    QWidget::closeEvent(event);
}
