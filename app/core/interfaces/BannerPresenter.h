#pragma once

#include "app/core/interfaces/BannerZone.h"

// Shows the banner of a zone; the connection manager does not wait for it to close.
class BannerPresenter {
public:
    virtual ~BannerPresenter() = default;

    virtual void showBanner(BannerZone zone) = 0;
};
