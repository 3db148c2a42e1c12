/*
 * Puts the split view in a top-level window and passes selection, content and move calls on to it.
 * The chosen item is stored in the split view alone, so the window has no second copy to keep in
 * step.
 */
#include "app/ui/detached/DetachedWindowController.h"

#include "app/core/support/MVConstants.h"
#include "app/ui/controls/AppFonts.h"
#include "app/ui/detached/DetachedSplitViewController.h"
#include "platform/log/Log.h"

#include <QCloseEvent>
#include <QVBoxLayout>

namespace {

const Log detachedWindowControllerLog("DetachedWindowController");

}  // namespace

DetachedWindowController::DetachedWindowController(ScreenModels models,
                                                   LocationCatalogue *catalogue, QWidget *parent)
    : QWidget(parent, Qt::Window),
      m_split(new DetachedSplitViewController(models, catalogue, this)) {
    detachedWindowControllerLog.trace();
    // The program's family, also when this is the first window it opens.
    AppFonts::load();
    setWindowTitle(MVConstants::appName());
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_split);
}

void DetachedWindowController::selectItem(ContextItemIdentifier item) {
    // Before the window opens the item is only stored, and the split view's first show event loads
    // it.
    if (m_split->isVisible()) {
        showContent(item);
    } else {
        m_split->setSelectItem(item);
    }
}

std::optional<ContextItemIdentifier> DetachedWindowController::selectedItem() const {
    // Holds a value even before the window opens: countryList unless another item was set.
    return m_split->selectItem();
}

void DetachedWindowController::showContent(ContextItemIdentifier item, const QVariant &object) {
    m_split->showContent(item, object);
}

void DetachedWindowController::windowWillMove() {
    m_split->windowWillMove();
}

void DetachedWindowController::windowDidMove() {
    m_split->windowDidMove();
}

void DetachedWindowController::closeEvent(QCloseEvent *event) {
    detachedWindowControllerLog.trace();
    // Emitted ahead of the base handler, so directly connected slots run while the window still
    // exists.
    emit closing();
    QWidget::closeEvent(event);
}
