#include "app/banner/Banners.h"

#include "platform/log/Log.h"
#include "platform/runtime/MainQueue.h"

static const Log logger("Banners");

QString rawValue(BannerCloseReason reason) {
    switch (reason) {
        case BannerCloseReason::unknown:
            return QStringLiteral("unknown");
        case BannerCloseReason::ok:
            return QStringLiteral("ok");
        case BannerCloseReason::cancel:
            return QStringLiteral("cancel");
        case BannerCloseReason::timeout:
            return QStringLiteral("timeout");
        case BannerCloseReason::convert:
            return QStringLiteral("convert");
    }
    return {};
}

Banners::~Banners() = default;

void Banners::show(BannerZone zone, CloseCallback onClose) {
    logger.debug(QString("no banner for zone %1").arg(int(zone)));
    if (onClose) MainQueue::async([onClose] { onClose(BannerCloseReason::ok); });
}
