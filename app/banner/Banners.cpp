/*
 * Gives each close reason its text; bannerCloseReasonFromRawValue() compares against these same
 * texts to go the other way, so changing one changes what is parsed as well.
 */
#include "app/banner/Banners.h"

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
