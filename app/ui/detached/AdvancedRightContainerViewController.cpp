/*
 * Swaps one pane at a time in a box layout. A location list's requests for countries or servers
 * become calls on the split controller: first the selected item, then the sidebar's quiet
 * selection, then the content. Window moves are passed to the current pane if it takes them.
 */
#include "app/ui/detached/AdvancedRightContainerViewController.h"

#include "app/ui/controls/AdvancedRightViewController.h"
#include "app/ui/detached/DetachedSplitViewController.h"
#include "app/ui/locations/LocationListViewController.h"
#include "platform/log/Log.h"

#include <QVBoxLayout>

namespace {

const Log advancedRightContainerViewControllerLog("AdvancedRightContainerViewController");

}  // namespace

AdvancedRightContainerViewController::AdvancedRightContainerViewController(QWidget *parent)
    : QWidget(parent), m_stackView(new QVBoxLayout(this)) {
    // Every pane stands clear of the window's edges and of the sidebar by the same margin.
    m_stackView->setContentsMargins(12, 12, 12, 12);
}

DetachedSplitViewController *AdvancedRightContainerViewController::splitController() const {
    return m_splitController;
}

void AdvancedRightContainerViewController::setSplitController(DetachedSplitViewController *split) {
    m_splitController = split;
}

void AdvancedRightContainerViewController::showViewController(QWidget *controller) {
    advancedRightContainerViewControllerLog.trace();
    // The pane already shown goes and comes back too: a list shown again fetches afresh (the
    // add-favourite item asks for the country list while it may be on screen).
    if (m_currentSubviewController) {
        // removeWidget() only takes the pane out of the layout; without hide() it would stay
        // visible beside or under the next one.
        m_currentSubviewController->hide();
        m_stackView->removeWidget(m_currentSubviewController);
        // Panes can come back, and a list left connected would then be connected twice and answer
        // one request with two.
        for (const QMetaObject::Connection &connection : m_paneRequests) disconnect(connection);
        m_paneRequests.clear();
        m_currentSubviewController = nullptr;
    }
    if (!controller) return;
    // From here the container deletes the pane with itself, unless the pane is given another
    // parent. Changing parent hides a widget, hence the show() below.
    controller->setParent(this);
    m_stackView->addWidget(controller);
    if (auto *list = qobject_cast<LocationListViewController *>(controller)) {
        m_paneRequests = {
            connect(list, &LocationListViewController::serverSelectionRequested, this,
                    &AdvancedRightContainerViewController::showServerSelection),
            connect(list, &LocationListViewController::countrySelectionRequested, this,
                    &AdvancedRightContainerViewController::showCountrySelection),
        };
    }
    controller->show();
    m_currentSubviewController = controller;
}

void AdvancedRightContainerViewController::showCountrySelection() {
    advancedRightContainerViewControllerLog.trace();
    DetachedSplitViewController *split = m_splitController;
    if (!split) return;
    // The sidebar is moved quietly because this method requests the content itself; a delegate
    // that was told could request it a second time.
    split->setSelectItem(ContextItemIdentifier::countryList);
    if (split->sideViewController()) {
        split->sideViewController()->selectItemQuietly(ContextItemIdentifier::countryList);
    }
    split->showRightContent(storyboardIdentifier(ContextItemIdentifier::countryList), {});
}

void AdvancedRightContainerViewController::showServerSelection(
    const std::shared_ptr<LocationItem> &country) {
    advancedRightContainerViewControllerLog.trace();
    DetachedSplitViewController *split = m_splitController;
    if (!split) return;
    split->setSelectItem(ContextItemIdentifier::serverList);
    if (split->sideViewController()) {
        // The sidebar has no entry for serverList, so this leaves its highlight where it is, on
        // the country list for instance.
        split->sideViewController()->selectItemQuietly(ContextItemIdentifier::serverList);
    }
    split->showRightContent(storyboardIdentifier(ContextItemIdentifier::serverList),
                            QVariant::fromValue(country));
}

void AdvancedRightContainerViewController::windowWillMove() {
    advancedRightContainerViewControllerLog.trace();
    // The QPointer is null once a pane is destroyed, and the cast gives null for that and for a
    // pane without move handling.
    if (auto *pane =
            dynamic_cast<AdvancedRightViewController *>(m_currentSubviewController.data())) {
        pane->windowWillMove();
    }
}

void AdvancedRightContainerViewController::windowDidMove() {
    advancedRightContainerViewControllerLog.trace();
    if (auto *pane =
            dynamic_cast<AdvancedRightViewController *>(m_currentSubviewController.data())) {
        pane->windowDidMove();
    }
}
