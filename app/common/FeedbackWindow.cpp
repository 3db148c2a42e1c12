/*
 * Writes a debug line for each show() and has no other effect.
 */
#include "app/common/FeedbackWindow.h"

#include "platform/log/Log.h"

static const Log logger("FeedbackWindow");

FeedbackWindow::~FeedbackWindow() = default;

void FeedbackWindow::show() {
    logger.debug("feedback form asked for; it comes later");
}
