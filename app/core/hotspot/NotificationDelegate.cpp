#include "app/core/hotspot/NotificationDelegate.h"

#include "platform/log/Log.h"

static const Log logger("NotificationDelegate");

NotificationDelegate::~NotificationDelegate() = default;

void NotificationDelegate::removeAllDeliveredNotifications() {
    logger.trace();
}
