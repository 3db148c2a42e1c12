#pragma once

#include "app/banner/BannerServices.h"
#include "app/banner/Banners.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QStringList>

class BannerProcess;

// The service's banners as web pages, each shown by a banner process of its own, so that
// this program never loads the web engine. Each moment starts a new process, which ends with
// its banner. Banner processes still running when this goes (the program quits) end with it.
class WebBanners final : public QObject, public Banners {
    Q_OBJECT

public:
    explicit WebBanners(BannerServices services, QObject *parent = nullptr);
    ~WebBanners() override;
    WebBanners(const WebBanners &) = delete;
    WebBanners &operator=(const WebBanners &) = delete;

    // The close callback runs exactly once: with the banner's own result; with "timeout" when
    // its process ends without one or takes too long to show it; with "ok" when no process
    // could show it at all.
    void show(BannerZone zone, CloseCallback onClose) override;

    // Whether the web engine can start for this user: its renderer refuses to run as root
    // without its sandbox. Turning the sandbox off (QTWEBENGINE_DISABLE_SANDBOX) is left to
    // tests.
    static bool webEngineCanRun();

    // The banner program beside this program's own binary.
    static QString installedProgram();
    // For tests only: another banner program, with its arguments.
    void setProgram(const QString &program, const QStringList &arguments = {});

    // The process ids of the banners not yet ended, oldest first.
    QList<qint64> runningProcessIds() const;

signals:
    // A banner asked to take the VPN connection down, without waiting for it.
    void disconnectRequested();
    // A banner is coming up: the popover's next close should be refused once, so that it stays
    // up as the banner window comes up.
    void keepPopoverOpenRequested();
    // The start-up banner's window closed: the popover may open now.
    void startupBannerClosed();

private:
    BannerServices m_services;
    QString m_program;
    QStringList m_arguments;
    QList<QPointer<BannerProcess>> m_open;
};
