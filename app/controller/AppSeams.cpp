#include "app/controller/AppSeams.h"

#include "app/banner/Banners.h"
#include "app/core/rules/HotspotActionController.h"
#include "app/core/rules/HotspotStatusHelper.h"
#include "app/core/rules/NotificationDelegate.h"
#include "app/feedback/FeedbackWindow.h"
#include "app/links/DefaultBrowser.h"
#include "app/tracking/InstallAttribution.h"
#include "app/tracking/UsageAnalytics.h"

AppSeams::AppSeams(UserDefaults &defaults)
    : m_analytics(std::make_unique<UsageAnalytics>(defaults)),
      m_attribution(std::make_unique<InstallAttribution>(defaults)),
      m_banners(std::make_unique<Banners>()),
      m_browser(std::make_unique<DefaultBrowser>()),
      m_feedbackWindow(std::make_unique<FeedbackWindow>()),
      m_wlanStatus(std::make_unique<HotspotStatusHelper>()),
      m_hotspotActions(std::make_unique<HotspotActionController>()),
      m_notificationDelegate(std::make_unique<NotificationDelegate>()) {}

AppSeams::~AppSeams() = default;

void AppSeams::setAnalytics(std::unique_ptr<UsageAnalytics> analytics) {
    m_analytics = std::move(analytics);
}

void AppSeams::setAttribution(std::unique_ptr<InstallAttribution> attribution) {
    m_attribution = std::move(attribution);
}

void AppSeams::setBanners(std::unique_ptr<Banners> banners) {
    m_banners = std::move(banners);
}

void AppSeams::setBrowser(std::unique_ptr<DefaultBrowser> browser) {
    m_browser = std::move(browser);
}

void AppSeams::setFeedbackWindow(std::unique_ptr<FeedbackWindow> window) {
    m_feedbackWindow = std::move(window);
}

void AppSeams::setWlanStatus(std::unique_ptr<HotspotStatusHelper> helper) {
    m_wlanStatus = std::move(helper);
}

void AppSeams::setHotspotActions(std::unique_ptr<HotspotActionController> controller) {
    m_hotspotActions = std::move(controller);
}

void AppSeams::setNotificationDelegate(std::unique_ptr<NotificationDelegate> delegate) {
    m_notificationDelegate = std::move(delegate);
}
