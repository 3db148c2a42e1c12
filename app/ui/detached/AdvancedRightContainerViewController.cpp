#include "app/ui/detached/AdvancedRightContainerViewController.h"

#include "app/ui/detached/AdvancedRightViewController.h"
#include "app/ui/detached/DetachedSplitViewController.h"
#include "app/ui/detached/LocationListViewController.h"
#include "platform/log/Log.h"

#include <QVBoxLayout>

namespace {

const Log logger("AdvancedRightContainerViewController");

}  // namespace

AdvancedRightContainerViewController::AdvancedRightContainerViewController(QWidget *parent)
    : QWidget(parent), m_stackView(new QVBoxLayout(this)) {
    m_stackView->setContentsMargins(0, 0, 0, 0);
}

DetachedSplitViewController *AdvancedRightContainerViewController::splitController() const {
    return m_splitController;
}

void AdvancedRightContainerViewController::setSplitController(DetachedSplitViewController *split) {
    m_splitController = split;
}

void AdvancedRightContainerViewController::showViewController(QWidget *controller) {
    logger.trace();
    if (m_currentSubviewController == controller) return;
    if (m_currentSubviewController) {
        m_currentSubviewController->hide();
        m_stackView->removeWidget(m_currentSubviewController);
        if (auto *list = qobject_cast<LocationListViewController *>(m_currentSubviewController)) {
            list->setParentContainer(nullptr);
        }
    }
    if (!controller) return;
    controller->setParent(this);
    m_stackView->addWidget(controller);
    if (auto *list = qobject_cast<LocationListViewController *>(controller)) {
        list->setParentContainer(this);
    }
    controller->show();
    m_currentSubviewController = controller;
}

void AdvancedRightContainerViewController::showCountrySelection() {
    logger.trace();
    DetachedSplitViewController *split = m_splitController;
    if (!split) return;
    split->setSelectItem(ContextItemIdentifier::countryList);
    if (split->sideViewController()) {
        split->sideViewController()->selectItem(ContextItemIdentifier::countryList);
    }
    split->showRightContent(storyboardIdentifier(ContextItemIdentifier::countryList), {});
}

void AdvancedRightContainerViewController::showServerSelection(
    const std::shared_ptr<LocationItem> &country) {
    logger.trace();
    DetachedSplitViewController *split = m_splitController;
    if (!split) return;
    split->setSelectItem(ContextItemIdentifier::serverList);
    if (split->sideViewController()) {
        split->sideViewController()->selectItem(ContextItemIdentifier::serverList);
    }
    split->showRightContent(storyboardIdentifier(ContextItemIdentifier::serverList),
                            QVariant::fromValue(country));
}

void AdvancedRightContainerViewController::windowWillMove() {
    logger.trace();
    if (auto *pane =
            dynamic_cast<AdvancedRightViewController *>(m_currentSubviewController.data())) {
        pane->windowWillMove();
    }
}

void AdvancedRightContainerViewController::windowDidMove() {
    logger.trace();
    if (auto *pane =
            dynamic_cast<AdvancedRightViewController *>(m_currentSubviewController.data())) {
        pane->windowDidMove();
    }
}
