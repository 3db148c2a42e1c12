/*
 * Opens the feedback window on demand and holds at most one, through a QPointer that turns null
 * once the window has closed and deleted itself.
 */
#include "app/ui/feedback/FeedbackWindowOpener.h"

#include "app/ui/feedback/SendFeedbackWindowController.h"
#include "platform/log/Log.h"

static const Log feedbackWindowOpenerLog("FeedbackWindowOpener");

FeedbackWindowOpener::FeedbackWindowOpener(const ScreenModels &models) : m_models(models) {}

FeedbackWindowOpener::~FeedbackWindowOpener() {
    // The window has no parent to delete it, so one still open goes here; deleting null does
    // nothing.
    delete m_controller.data();
}

void FeedbackWindowOpener::show() {
    feedbackWindowOpenerLog.trace();
    if (!m_controller) m_controller = new SendFeedbackWindowController(m_models);
    m_controller->show();
    m_controller->raise();
    m_controller->activateWindow();
}

SendFeedbackWindowController *FeedbackWindowOpener::feedBackWindowController() const {
    return m_controller.data();
}
