#include "app/feedback/FeedbackWindow.h"

#include "platform/log/Log.h"

static const Log logger("FeedbackWindow");

FeedbackWindow::~FeedbackWindow() = default;

void FeedbackWindow::show() {
    logger.debug("feedback window asked for; this build has none");
}
