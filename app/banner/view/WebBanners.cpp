/*
 * Makes a window for each banner and keeps guarded pointers to them, which turn null when a window
 * deletes itself.
 */
#include "app/banner/view/WebBanners.h"

#include "app/banner/view/BannerWindow.h"

#include <unistd.h>

#include <QtGlobal>

WebBanners::WebBanners(BannerServices services, QObject *parent)
    : QObject(parent), m_services(std::move(services)) {}

WebBanners::~WebBanners() {
    // The windows have no parent that would delete them; deleting a null pointer does nothing.
    for (const QPointer<BannerWindow> &banner : std::as_const(m_open)) delete banner.data();
}

void WebBanners::show(BannerZone zone, CloseCallback onClose) {
    m_open.removeAll(nullptr);
    auto *banner = new BannerWindow(m_services);
    m_open.append(banner);
    // Announced before loading starts, so a listener can connect in time for the first signals.
    emit bannerOpened(banner);
    banner->show(zone, std::move(onClose));
}

QList<BannerWindow *> WebBanners::openBanners() const {
    QList<BannerWindow *> open;
    for (const QPointer<BannerWindow> &banner : m_open) {
        if (banner) open.append(banner.data());
    }
    return open;
}

bool WebBanners::webEngineCanRun() {
    return geteuid() != 0 || qEnvironmentVariableIsSet("QTWEBENGINE_DISABLE_SANDBOX");
}
