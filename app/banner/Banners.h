#pragma once

#include "app/core/interfaces/BannerPresenter.h"
#include "app/core/interfaces/BannerZone.h"

#include <QString>

// "unknown", "ok", "cancel", "timeout", "convert".
QString rawValue(BannerCloseReason reason);

// The service's banner pop-ups by zone. This base shows none, as NoBanners does; the program
// puts in WebBanners.
class Banners : public NoBanners {
public:
    ~Banners() override;
};
