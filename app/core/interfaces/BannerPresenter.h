#pragma once

#include "app/core/interfaces/BannerZone.h"

#include <functional>

// How a banner ended.
enum class BannerCloseReason { unknown, ok, cancel, timeout, convert };

// Shows the service's banner of a zone.
class BannerPresenter {
public:
    using CloseCallback = std::function<void(BannerCloseReason reason)>;

    virtual ~BannerPresenter() = default;

    // The callback, when given, runs once, after the current event: a caller that waits for
    // the banner goes on from there.
    virtual void show(BannerZone zone, CloseCallback onClose) = 0;
    // For callers that do not wait for the banner to close.
    void showBanner(BannerZone zone) { show(zone, {}); }
};

// Shows no banner: a caller that waits for one hears "ok" after the current event, so a
// connect behind a banner goes ahead. The default wherever no banner pages are put in.
class NoBanners : public BannerPresenter {
public:
    void show(BannerZone zone, CloseCallback onClose) override;
};
