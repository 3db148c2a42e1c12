#pragma once

#include "app/core/interfaces/BannerPresenter.h"
#include "app/core/interfaces/BannerZone.h"

#include <QString>

// "unknown", "ok", "cancel", "timeout", "convert".
QString rawValue(BannerCloseReason reason);

// The service's banner pop-ups by zone. This default shows no banner: a caller that waits for
// one hears at once that nothing held the user back ("ok"), so a connect behind a banner goes
// ahead. The program puts in WebBanners.
class Banners : public BannerPresenter {
public:
    ~Banners() override;

    void show(BannerZone zone, CloseCallback onClose) override;
};
