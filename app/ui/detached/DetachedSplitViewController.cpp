#include "app/ui/detached/DetachedSplitViewController.h"

#include "app/core/location/LocationCatalogue.h"
#include "app/ui/controls/AdvancedRightViewController.h"
#include "app/ui/locations/AdvancedFavoritesViewController.h"
#include "app/ui/locations/AdvancedServerSelectionViewController.h"
#include "app/ui/locations/CountryListViewController.h"
#include "app/ui/rules/AdvancedRulesTabViewController.h"
#include "app/ui/settings/FeaturesSettingsViewController.h"
#include "platform/log/Log.h"

#include <QHBoxLayout>
#include <QSplitter>

namespace {

const Log logger("DetachedSplitViewController");

}  // namespace

QWidget *makeLocationPane(const QString &identifier, const DetachedContext &program,
                          QWidget *parent) {
    if (identifier == storyboardIdentifier(ContextItemIdentifier::favorites)) {
        return new AdvancedFavoritesViewController(program, parent);
    }
    if (identifier == storyboardIdentifier(ContextItemIdentifier::countryList)) {
        return new AdvancedCountrySelectionViewController(program, parent);
    }
    if (identifier == storyboardIdentifier(ContextItemIdentifier::serverList)) {
        return new AdvancedServerSelectionViewController(program, parent);
    }
    if (identifier == storyboardIdentifier(ContextItemIdentifier::downloading)) {
        return new AdvancedDownloadingViewController(program, parent);
    }
    if (identifier == storyboardIdentifier(ContextItemIdentifier::streaming)) {
        return new AdvancedStreamingViewController(program, parent);
    }
    return nullptr;
}

DetachedSplitViewController::DetachedSplitViewController(const DetachedContext &program,
                                                         QWidget *parent)
    : QWidget(parent),
      m_splitView(new QSplitter(Qt::Horizontal, this)),
      m_sideViewController(new AdvancedLeftViewController(program, m_splitView)),
      m_contentViewController(new AdvancedRightContainerViewController(m_splitView)),
      m_paneFactory([program](const QString &identifier, QWidget *parent) {
          QWidget *pane =
              makeRulesPane(identifier, program.featureToggled, program.addFavorite, parent);
          if (!pane)
              pane = makeFeaturesPane(
                  identifier,
                  [catalogue = program.catalogue] {
                      return catalogue ? catalogue->api() : nullptr;
                  },
                  parent);
          return pane ? pane : makeLocationPane(identifier, program, parent);
      }) {
    m_splitView->addWidget(m_sideViewController);
    m_splitView->addWidget(m_contentViewController);
    m_splitView->setChildrenCollapsible(false);
    // A hairline between the sidebar and the pane, as the lists draw their own frame.
    m_splitView->setHandleWidth(1);
    m_splitView->setStyleSheet(QStringLiteral("QSplitter::handle { background: #e2e2e2; }"));
    m_splitView->setStretchFactor(0, 0);
    m_splitView->setStretchFactor(1, 1);
    m_splitView->setSizes({200, 765});
    m_sideViewController->setMinimumWidth(160);
    m_contentViewController->setSplitController(this);
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_splitView);
    setTabOrder(m_sideViewController->outlineView(), m_contentViewController);
}

QWidget *DetachedSplitViewController::cachedController(const QString &identifier) const {
    return m_contentControllerCache.value(identifier);
}

void DetachedSplitViewController::showEvent(QShowEvent *event) {
    QWidget::showEvent(event);
    if (m_appeared) return;
    m_appeared = true;
    m_sideViewController->setContextSelectionDelegate(this);
    m_sideViewController->setInitialSelection(m_selectItem);
    // The pane is shown once: the sidebar's selection follows without showing it again.
    m_sideViewController->selectItemQuietly(m_selectItem);
    showRightContent(storyboardIdentifier(m_selectItem), {});
}

void DetachedSplitViewController::showContent(ContextItemIdentifier item, const QVariant &object) {
    m_selectItem = item;
    m_sideViewController->selectItemQuietly(item);
    showRightContent(storyboardIdentifier(item), object);
}

void DetachedSplitViewController::showRightContent(const QString &identifier,
                                                   const QVariant &object) {
    logger.trace();
    logger.debug(QStringLiteral("showRightContent with identifier: ") + identifier);
    if (identifier.isEmpty()) return;
    QWidget *controller = m_contentControllerCache.value(identifier);
    if (!controller) {
        controller = m_paneFactory ? m_paneFactory(identifier, m_contentViewController) : nullptr;
        if (!controller) return;
        controller->hide();
        m_contentControllerCache.insert(identifier, controller);
    }
    m_contentViewController->showViewController(controller);
    if (auto *pane = dynamic_cast<AdvancedRightViewController *>(controller)) {
        pane->setData(object);
    }
}

void DetachedSplitViewController::didChangeContext(ContextItemIdentifier item) {
    logger.trace();
    m_selectItem = item;
    showRightContent(storyboardIdentifier(item), {});
}

void DetachedSplitViewController::windowWillMove() {
    logger.trace();
    m_contentViewController->windowWillMove();
}

void DetachedSplitViewController::windowDidMove() {
    logger.trace();
    m_contentViewController->windowDidMove();
}
