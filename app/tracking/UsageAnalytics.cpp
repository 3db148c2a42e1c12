#include "app/tracking/UsageAnalytics.h"

#include "app/tracking/NamedTrackingEvent.h"
#include "platform/bundle/Bundle.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/log/Log.h"

static const Log logger("UsageAnalytics");

UsageAnalytics::UsageAnalytics(UserDefaults &defaults) : m_defaults(defaults) {}

UsageAnalytics::~UsageAnalytics() = default;

void UsageAnalytics::start(AppEnvironment environment) {
    logger.debug(
        QString("analytics for environment %1: nothing is sent yet").arg(rawValue(environment)));
}

void UsageAnalytics::identify() {
    logger.trace();
}

void UsageAnalytics::consumeInstallerData() {
    logger.trace();
}

void UsageAnalytics::addDeviceToken(const QByteArray &) {
    logger.trace();
}

void UsageAnalytics::removeObsoleteHotspotCounters() {
    m_defaults.removeObject(QStringLiteral("totalSecureHotspotsProtected"));
    m_defaults.removeObject(QStringLiteral("totalUnsecureHotspotsProtected"));
}

void UsageAnalytics::setEnabledFeatures(const std::vector<qint64> &) {
    logger.trace();
}

std::shared_ptr<MixpanelTrackingEvent> UsageAnalytics::clientFirstStartEvent(
    MixpanelTrackingEvent::Completion completion) {
    return std::make_shared<NamedTrackingEvent>(QStringLiteral("Client first start"),
                                                std::move(completion));
}

void UsageAnalytics::sendApplicationLaunched() {
    NamedTrackingEvent(QStringLiteral("Application launched")).send();
}

void UsageAnalytics::sendAppUpdated() {
    NamedTrackingEvent(QStringLiteral("App updated")).send();
}

void UsageAnalytics::sendObjectClicked(ObjectClickedSource source) {
    NamedTrackingEvent(source == ObjectClickedSource::settings
                           ? QStringLiteral("Object clicked: settings")
                           : QStringLiteral("Object clicked: myAccount"))
        .send();
}

void UsageAnalytics::sendAutomaticConnectionAttempt() {
    NamedTrackingEvent(QStringLiteral("Connection attempt: automatic, autostart")).send();
}

void UsageAnalytics::sendSignup() {
    NamedTrackingEvent(QStringLiteral("Signup")).send();
}

void UsageAnalytics::sendInitialTrackingConsent(bool consent) {
    NamedTrackingEvent(consent ? QStringLiteral("Initial tracking consent: true")
                               : QStringLiteral("Initial tracking consent: false"))
        .send();
}

void UsageAnalytics::resetSignupFailedAttempts() {}

bool UsageAnalytics::appWasUpdated() const {
    if (m_defaults.boolForKey(QStringLiteral("clientFirstStart"))) return false;
    const QString version = Bundle::version();
    if (version.isEmpty()) return true;
    return m_defaults.stringForKey(QStringLiteral("appVersion")) != version;
}

void UsageAnalytics::send(const ConnectionTrackingEvent &event) {
    logger.debug(QString("connection event %1 %2").arg(int(event.kind)).arg(event.error));
}
