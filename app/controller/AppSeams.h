#pragma once

#include <memory>

class AppAnalytics;
class AttributionService;
class BannerPresenter;
class FeedbackPresenter;
class HotspotActionController;
class HotspotStatusHelper;
class NotificationDelegate;
class PageOpener;
class UserDefaults;

// The services the controller calls: analytics, install attribution, banners, links, the
// feedback window, the hot-spot monitor and the notification delegate. Each default does
// nothing harmful (no analytics, no attribution request, no banner, no browser, no window),
// so the controller runs without the program around it; the composition root puts in the
// program's services and tests replace single members.
class AppSeams final {
public:
    // The harmless default of each part.
    explicit AppSeams(UserDefaults &defaults);
    ~AppSeams();
    AppSeams(const AppSeams &) = delete;
    AppSeams &operator=(const AppSeams &) = delete;

    AppAnalytics &analytics() { return *m_analytics; }
    AttributionService &attribution() { return *m_attribution; }
    BannerPresenter &banners() { return *m_banners; }
    PageOpener &browser() { return *m_browser; }
    FeedbackPresenter &feedbackWindow() { return *m_feedbackWindow; }
    HotspotStatusHelper &wlanStatus() { return *m_wlanStatus; }
    HotspotActionController &hotspotActions() { return *m_hotspotActions; }
    NotificationDelegate &notificationDelegate() { return *m_notificationDelegate; }

    void setAnalytics(std::unique_ptr<AppAnalytics> analytics);
    void setAttribution(std::unique_ptr<AttributionService> attribution);
    void setBanners(std::unique_ptr<BannerPresenter> banners);
    void setBrowser(std::unique_ptr<PageOpener> browser);
    void setFeedbackWindow(std::unique_ptr<FeedbackPresenter> window);
    void setWlanStatus(std::unique_ptr<HotspotStatusHelper> helper);
    void setHotspotActions(std::unique_ptr<HotspotActionController> controller);
    void setNotificationDelegate(std::unique_ptr<NotificationDelegate> delegate);

private:
    std::unique_ptr<AppAnalytics> m_analytics;
    std::unique_ptr<AttributionService> m_attribution;
    std::unique_ptr<BannerPresenter> m_banners;
    std::unique_ptr<PageOpener> m_browser;
    std::unique_ptr<FeedbackPresenter> m_feedbackWindow;
    std::unique_ptr<HotspotStatusHelper> m_wlanStatus;
    std::unique_ptr<HotspotActionController> m_hotspotActions;
    std::unique_ptr<NotificationDelegate> m_notificationDelegate;
};
