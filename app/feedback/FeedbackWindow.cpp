/*
 * Gives the presenter a default that opens no window and writes a debug line.
 */
#include "app/feedback/FeedbackWindow.h"

#include "platform/log/Log.h"

static const Log feedbackWindowLog("FeedbackWindow");

FeedbackWindow::~FeedbackWindow() = default;

void FeedbackWindow::show() {
    feedbackWindowLog.debug("feedback window asked for; this build has none");
}
