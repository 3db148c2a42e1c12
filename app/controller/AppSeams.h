#pragma once

#include <memory>

class Banners;
class DefaultBrowser;
class FeedbackWindow;
class HotspotActionController;
class HotspotStatusHelper;
class InstallAttribution;
class NotificationDelegate;
class UsageAnalytics;
class UserDefaults;

// The services the controller calls: analytics, install attribution, banners, links, the
// feedback window, the hot-spot monitor and the notification delegate. Each default does
// nothing harmful, so the controller runs without the program around it; the composition root
// and tests replace single members.
class AppSeams final {
public:
    // The harmless default of each part.
    explicit AppSeams(UserDefaults &defaults);
    ~AppSeams();
    AppSeams(const AppSeams &) = delete;
    AppSeams &operator=(const AppSeams &) = delete;

    UsageAnalytics &analytics() { return *m_analytics; }
    InstallAttribution &attribution() { return *m_attribution; }
    Banners &banners() { return *m_banners; }
    DefaultBrowser &browser() { return *m_browser; }
    FeedbackWindow &feedbackWindow() { return *m_feedbackWindow; }
    HotspotStatusHelper &wlanStatus() { return *m_wlanStatus; }
    HotspotActionController &hotspotActions() { return *m_hotspotActions; }
    NotificationDelegate &notificationDelegate() { return *m_notificationDelegate; }

    void setAnalytics(std::unique_ptr<UsageAnalytics> analytics);
    void setAttribution(std::unique_ptr<InstallAttribution> attribution);
    void setBanners(std::unique_ptr<Banners> banners);
    void setBrowser(std::unique_ptr<DefaultBrowser> browser);
    void setFeedbackWindow(std::unique_ptr<FeedbackWindow> window);
    void setWlanStatus(std::unique_ptr<HotspotStatusHelper> helper);
    void setHotspotActions(std::unique_ptr<HotspotActionController> controller);
    void setNotificationDelegate(std::unique_ptr<NotificationDelegate> delegate);

private:
    std::unique_ptr<UsageAnalytics> m_analytics;
    std::unique_ptr<InstallAttribution> m_attribution;
    std::unique_ptr<Banners> m_banners;
    std::unique_ptr<DefaultBrowser> m_browser;
    std::unique_ptr<FeedbackWindow> m_feedbackWindow;
    std::unique_ptr<HotspotStatusHelper> m_wlanStatus;
    std::unique_ptr<HotspotActionController> m_hotspotActions;
    std::unique_ptr<NotificationDelegate> m_notificationDelegate;
};
