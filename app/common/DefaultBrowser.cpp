#include "app/common/DefaultBrowser.h"

#include "platform/log/Log.h"

#include <QDesktopServices>

static const Log logger("DefaultBrowser");

DefaultBrowser::~DefaultBrowser() = default;

bool DefaultBrowser::isOpenable(const QUrl &url) {
    const QString scheme = url.scheme().toLower();
    return url.isValid() && !url.host().isEmpty() &&
           (scheme == QLatin1String("https") || scheme == QLatin1String("http"));
}

bool DefaultBrowser::openUrl(const QUrl &url) {
    if (!isOpenable(url)) {
        logger.warning("refused to open " + url.toDisplayString());
        return false;
    }
    return QDesktopServices::openUrl(url);
}

void DefaultBrowser::openPage(ApiPage page, const QVariantMap &) {
    logger.debug(QString("no link for page %1 yet").arg(int(page)));
}
