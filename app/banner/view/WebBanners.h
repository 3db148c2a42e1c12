#pragma once

#include "app/banner/view/BannerServices.h"
#include "app/common/Banners.h"

#include <QList>
#include <QObject>
#include <QPointer>

class BannerWindow;

// The service's banners as web pages: each moment makes a new banner window, which lives
// until its banner ends. Banners still open when this goes (the program quits) go with it.
class WebBanners final : public QObject, public Banners {
    Q_OBJECT

public:
    explicit WebBanners(BannerServices services, QObject *parent = nullptr);
    ~WebBanners() override;

    void show(BannerZone zone, CloseCallback onClose) override;

    // Whether the web engine can start in this process: its renderer refuses to run as root
    // without its sandbox, and would take the whole program down with it. Turning the sandbox
    // off (QTWEBENGINE_DISABLE_SANDBOX) is left to tests.
    static bool webEngineCanRun();

    // The banners not yet closed, oldest first.
    QList<BannerWindow *> openBanners() const;

signals:
    void bannerOpened(BannerWindow *banner);

private:
    BannerServices m_services;
    QList<QPointer<BannerWindow>> m_open;
};
