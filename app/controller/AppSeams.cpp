#include "app/controller/AppSeams.h"

#include "app/core/interfaces/AppAnalytics.h"
#include "app/core/interfaces/AttributionService.h"
#include "app/core/interfaces/BannerPresenter.h"
#include "app/core/interfaces/FeedbackPresenter.h"
#include "app/core/interfaces/PageOpener.h"
#include "app/core/rules/HotspotActionController.h"
#include "app/core/rules/HotspotStatusHelper.h"
#include "app/core/rules/NotificationDelegate.h"
#include "platform/log/Log.h"
#include "platform/runtime/MainQueue.h"

static const Log appSeamsLog("AppSeams");

namespace {

// Completions still run after the current event, as the program's own services run them, so
// that a caller never sees its continuation before its call returns.
void later(std::function<void()> work) {
    if (work) MainQueue::async(std::move(work));
}

class QuietEvent final : public MixpanelTrackingEvent {
public:
    explicit QuietEvent(Completion completion) : MixpanelTrackingEvent(std::move(completion)) {}
    void send() override { complete(); }
};

class QuietAnalytics final : public AppAnalytics {
public:
    void send(const ConnectionTrackingEvent &) override {}
    void start(AppEnvironment) override {}
    void identify() override {}
    void consumeInstallerData() override {}
    void removeObsoleteHotspotCounters() override {}
    void setEnabledFeatures(const std::vector<qint64> &) override {}
    void setApi(const MarrowvaneApi *) override {}
    void flush(std::function<void()> completion) override { later(std::move(completion)); }
    bool appWasUpdated() const override { return false; }
    std::shared_ptr<MixpanelTrackingEvent> clientFirstStartEvent(
        MixpanelTrackingEvent::Completion completion) override {
        return std::make_shared<QuietEvent>(std::move(completion));
    }
    void sendApplicationLaunched() override {}
    void sendAppUpdated() override {}
    void sendObjectClicked(ObjectClickedSource) override {}
    void sendAutomaticConnectionAttempt() override {}
    void sendSignup() override {}
    void resetSignupFailedAttempts() override {}
    void sendConnectionAttempt(ConnectionType, ConnectionSource) override {}
    void sendServerFull(ConnectionType, ConnectionSource) override {}
    void sendFeatureToggled(TrackingFeature, bool) override {}
};

class QuietAttribution final : public AttributionService {
public:
    void request(double, Continuation continuation) override { later(std::move(continuation)); }
    void reportConversion(const QString &) override {}
};

class NoBrowser final : public PageOpener {
public:
    bool openUrl(const QUrl &url) override {
        appSeamsLog.debug("no browser to open " + url.toString());
        return false;
    }
    void openPage(ApiPage, const std::optional<QVariantMap> &) override {}
    void openPageAuthenticated(ApiPage, const std::optional<QVariantMap> &) override {}
    QString directLinkUrl(ApiPage) const override { return {}; }
};

class NoFeedbackWindow final : public FeedbackPresenter {
public:
    void show() override { appSeamsLog.debug("feedback window asked for; this build has none"); }
};

}  // namespace

AppSeams::AppSeams(UserDefaults &)
    : m_analytics(std::make_unique<QuietAnalytics>()),
      m_attribution(std::make_unique<QuietAttribution>()),
      m_banners(std::make_unique<NoBanners>()),
      m_browser(std::make_unique<NoBrowser>()),
      m_feedbackWindow(std::make_unique<NoFeedbackWindow>()),
      m_wlanStatus(std::make_unique<HotspotStatusHelper>()),
      m_hotspotActions(std::make_unique<HotspotActionController>()),
      m_notificationDelegate(std::make_unique<NotificationDelegate>()) {}

AppSeams::~AppSeams() = default;

void AppSeams::setAnalytics(std::unique_ptr<AppAnalytics> analytics) {
    m_analytics = std::move(analytics);
}

void AppSeams::setAttribution(std::unique_ptr<AttributionService> attribution) {
    m_attribution = std::move(attribution);
}

void AppSeams::setBanners(std::unique_ptr<BannerPresenter> banners) {
    m_banners = std::move(banners);
}

void AppSeams::setBrowser(std::unique_ptr<PageOpener> browser) {
    m_browser = std::move(browser);
}

void AppSeams::setFeedbackWindow(std::unique_ptr<FeedbackPresenter> window) {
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
