#include "app/banner/BannerPage.h"

#include "platform/bundle/DeploymentSettings.h"

#include <QStringList>

QString encodedBannerParameters(const QMap<QString, QString> &parameters) {
    QStringList pairs;
    for (auto it = parameters.begin(); it != parameters.end(); ++it) {
        pairs << QString::fromLatin1(QUrl::toPercentEncoding(it.key())) + QLatin1Char('=') +
                     QString::fromLatin1(QUrl::toPercentEncoding(it.value()));
    }
    return QString::fromLatin1(pairs.join(QLatin1Char('&')).toUtf8().toBase64());
}

std::optional<QUrl> bannerPageUrl(int zoneId, const QMap<QString, QString> &parameters) {
    const QString encoded = encodedBannerParameters(parameters);
    QUrl url(QStringLiteral("https://") + DeploymentSettings::shared().bannerHost +
                 QStringLiteral("/html/popup.html"),
             QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty()) return std::nullopt;
    url.setQuery(QStringLiteral("zoneid=%1&params=").arg(zoneId) +
                     QString::fromLatin1(QUrl::toPercentEncoding(encoded)),
                 QUrl::StrictMode);
    if (!url.isValid()) return std::nullopt;
    return url;
}

bool isBannerOrigin(const QUrl &url) {
    const QUrl host(QStringLiteral("https://") + DeploymentSettings::shared().bannerHost,
                    QUrl::StrictMode);
    return url.isValid() && host.isValid() && !host.host().isEmpty() &&
           url.scheme() == QLatin1String("https") &&
           url.host().compare(host.host(), Qt::CaseInsensitive) == 0 &&
           url.port(443) == host.port(443);
}

BannerClosing::BannerClosing(CloseCallback onClose, std::function<void()> disconnect)
    : m_onClose(std::move(onClose)), m_disconnect(std::move(disconnect)) {}

void BannerClosing::closePopup(BannerCloseReason reason) {
    if (m_closed) return;
    if ((reason == BannerCloseReason::cancel || reason == BannerCloseReason::convert) &&
        m_disconnect) {
        m_disconnect();
    }
    finish(reason);
}

void BannerClosing::finish(BannerCloseReason reason) {
    if (m_closed) return;
    m_closed = true;
    // Cleared before the call, so a callback that closes the banner again finds nothing.
    const CloseCallback onClose = std::move(m_onClose);
    m_onClose = nullptr;
    if (onClose) onClose(reason);
}
