/*
 * Logs the zone and reports an immediate "ok" in place of showing a banner.
 */
#include "app/core/interfaces/BannerPresenter.h"

#include "platform/log/Log.h"
#include "platform/runtime/MainQueue.h"

#include <QString>

static const Log bannerPresenterLog("Banners");

void NoBanners::show(BannerZone zone, CloseCallback onClose) {
    bannerPresenterLog.debug(QString("no banner for zone %1").arg(int(zone)));
    // The queued task holds its own copy of the callback; an empty one queues nothing.
    if (onClose) MainQueue::async([onClose] { onClose(BannerCloseReason::ok); });
}
