/*
 * Joins a sidebar and a pane container in a splitter and turns the chosen item into the pane on
 * show. storyboardIdentifier maps an item to a string, which is both the key of the pane cache and
 * the name given to the pane factory. Sidebar choices arrive in didChangeContext and program
 * requests in showContent; both end in showRightContent. No pane is made before the first show
 * event, so an item set earlier decides what the view opens on.
 */
#include "app/ui/detached/DetachedSplitViewController.h"

#include "app/core/interfaces/AppAnalytics.h"
#include "app/core/location/LocationCatalogue.h"
#include "app/models/AppActionsModel.h"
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

const Log detachedSplitViewControllerLog("DetachedSplitViewController");

// The rules pane reports to the analytics; its pop-up's add item opens the country list.
void connectRulesPane(AdvancedRulesTabViewController &pane, ScreenModels models) {
    AppActionsModel *actions = models.actions;
    if (!actions) return;
    // Naming `actions` as the context object makes Qt drop the connection once the pane or the
    // model is destroyed, so the captured raw pointer is not used after the model has gone.
    QObject::connect(&pane, &AdvancedRulesTabViewController::featureToggled, actions,
                     [actions](TrackingFeature feature, bool on) {
                         actions->analytics().sendFeatureToggled(feature, on);
                     });
    QObject::connect(
        &pane, &AdvancedRulesTabViewController::addFavoriteRequested, actions, [actions] {
            actions->analytics().sendObjectClicked(ObjectClickedSource::setFavoriteButton);
            actions->showDetached(ContextItemIdentifier::countryList);
        });
}

}  // namespace

QWidget *makeLocationPane(const QString &identifier, ScreenModels models,
                          LocationCatalogue *catalogue, QWidget *parent) {
    if (identifier == storyboardIdentifier(ContextItemIdentifier::favorites)) {
        return new AdvancedFavoritesViewController(models, catalogue, parent);
    }
    if (identifier == storyboardIdentifier(ContextItemIdentifier::countryList)) {
        return new AdvancedCountrySelectionViewController(models, catalogue, parent);
    }
    if (identifier == storyboardIdentifier(ContextItemIdentifier::serverList)) {
        return new AdvancedServerSelectionViewController(models, catalogue, parent);
    }
    if (identifier == storyboardIdentifier(ContextItemIdentifier::downloading)) {
        return new AdvancedDownloadingViewController(models, catalogue, parent);
    }
    if (identifier == storyboardIdentifier(ContextItemIdentifier::streaming)) {
        return new AdvancedStreamingViewController(models, catalogue, parent);
    }
    // Null is an ordinary answer here: showRightContent returns on it, caches nothing and leaves
    // the container as it was.
    return nullptr;
}

// m_splitView is declared before the two views in the class, so it already exists when it is
// passed to them as their parent.
DetachedSplitViewController::DetachedSplitViewController(ScreenModels models,
                                                         LocationCatalogue *catalogue,
                                                         QWidget *parent)
    : QWidget(parent),
      m_splitView(new QSplitter(Qt::Horizontal, this)),
      m_sideViewController(new AdvancedLeftViewController(models, m_splitView)),
      m_contentViewController(new AdvancedRightContainerViewController(m_splitView)),
      m_paneFactory([models, catalogue](const QString &identifier, QWidget *parent) -> QWidget * {
          // The makers are asked in turn and the first non-null pane wins. The rules pane is the
          // one that also needs its signals connected before it is handed out.
          if (auto *rules = makeRulesPane(identifier, parent)) {
              connectRulesPane(*rules, models);
              return rules;
          }
          // The API is passed as a function, so it is read from the catalogue when asked for and
          // not when the factory is set up. The captured catalogue pointer has to stay valid for
          // as long as that function may be called.
          if (QWidget *pane = makeFeaturesPane(
                  identifier, [catalogue] { return catalogue ? catalogue->api() : nullptr; },
                  parent))
              return pane;
          return makeLocationPane(identifier, models, catalogue, parent);
      }) {
    m_splitView->addWidget(m_sideViewController);
    m_splitView->addWidget(m_contentViewController);
    m_splitView->setChildrenCollapsible(false);
    // A hairline between the sidebar and the pane, as the lists draw their own frame.
    m_splitView->setHandleWidth(1);
    m_splitView->setStyleSheet(QStringLiteral("QSplitter::handle { background: #e2e2e2; }"));
    // Extra width goes to the pane: a window made 100 pixels wider leaves the sidebar as it is and
    // gives the pane all 100.
    m_splitView->setStretchFactor(0, 0);
    m_splitView->setStretchFactor(1, 1);
    // These act as proportions when the splitter's real width is not 200 + 765 = 965; QSplitter
    // then spreads the difference.
    m_splitView->setSizes({200, 765});
    m_sideViewController->setMinimumWidth(160);
    m_contentViewController->setSplitController(this);
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_splitView);
    setTabOrder(m_sideViewController->outlineView(), m_contentViewController);
}

// Null also for a pane that was made and has since been destroyed, because the cache holds
// QPointers. Looking up a missing name adds no entry.
QWidget *DetachedSplitViewController::cachedController(const QString &identifier) const {
    return m_contentControllerCache.value(identifier);
}

void DetachedSplitViewController::showEvent(QShowEvent *event) {
    QWidget::showEvent(event);
    // Qt sends a show event at each showing, but the delegate and the first pane are set up only
    // once.
    if (m_appeared) return;
    m_appeared = true;
    m_sideViewController->setContextSelectionDelegate(this);
    m_sideViewController->setInitialSelection(m_selectItem);
    // The pane is shown once: the sidebar's selection follows without showing it again.
    m_sideViewController->selectItemQuietly(m_selectItem);
    showRightContent(storyboardIdentifier(m_selectItem), {});
}

// The sidebar has to move quietly: a selection that reported back would run didChangeContext,
// which passes an empty object in place of `object`.
void DetachedSplitViewController::showContent(ContextItemIdentifier item, const QVariant &object) {
    m_selectItem = item;
    m_sideViewController->selectItemQuietly(item);
    showRightContent(storyboardIdentifier(item), object);
}

void DetachedSplitViewController::showRightContent(const QString &identifier,
                                                   const QVariant &object) {
    detachedSplitViewControllerLog.trace();
    detachedSplitViewControllerLog.debug(QStringLiteral("showRightContent with identifier: ") +
                                         identifier);
    if (identifier.isEmpty()) return;
    // A destroyed pane reads as null just like a missing one, so it is made anew and the insert
    // below replaces the dead entry.
    QWidget *controller = m_contentControllerCache.value(identifier);
    if (!controller) {
        controller = m_paneFactory ? m_paneFactory(identifier, m_contentViewController) : nullptr;
        if (!controller) return;
        // An explicit hide keeps the new child from appearing along with its parent before the
        // container is told to show it.
        controller->hide();
        m_contentControllerCache.insert(identifier, controller);
    }
    m_contentViewController->showViewController(controller);
    // Cached panes get their data again too, so a sidebar choice hands over an empty object after
    // an earlier showContent passed a real one. A pane of another type is shown without data.
    if (auto *pane = dynamic_cast<AdvancedRightViewController *>(controller)) {
        pane->setData(object);
    }
}

// The change came from the sidebar, so unlike showContent this does not set the selection there
// again.
void DetachedSplitViewController::didChangeContext(ContextItemIdentifier item) {
    detachedSplitViewControllerLog.trace();
    m_selectItem = item;
    showRightContent(storyboardIdentifier(item), {});
}

void DetachedSplitViewController::windowWillMove() {
    detachedSplitViewControllerLog.trace();
    m_contentViewController->windowWillMove();
}

void DetachedSplitViewController::windowDidMove() {
    detachedSplitViewControllerLog.trace();
    m_contentViewController->windowDidMove();
}
