#include "app/delegate/AppComposition.h"

#include "api/client/MarrowvaneApi.h"
#include "app/banner/WebBanners.h"
#include "app/controller/AppDelegate.h"
#include "app/controller/AppSeams.h"
#include "app/core/settings/LoginItem.h"
#include "app/core/settings/Settings.h"
#include "app/core/support/MVConstants.h"
#include "app/delegate/HotspotProtection.h"
#include "app/delegate/TerminationSignals.h"
#include "app/delegate/UpdateDialog.h"
#include "app/links/DefaultBrowser.h"
#include "app/models/AppModels.h"
#include "app/tracking/InstallAttribution.h"
#include "app/tracking/UsageAnalytics.h"
#include "app/ui/feedback/FeedbackWindowOpener.h"
#include "app/ui/popover/MainContainerViewController.h"
#include "app/ui/popover/MainMenu.h"
#include "app/ui/settings/SettingsWindowController.h"
#include "app/ui/statusbar/Popover.h"
#include "app/ui/statusbar/StatusItem.h"
#include "app/ui/statusbar/Statusbar.h"
#include "app/ui/statusbar/TrayStatusItem.h"
#include "platform/bundle/Bundle.h"
#include "platform/bundle/DeploymentSettings.h"
#include "platform/crash/SignalCrashReporter.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/desktop/LogindSleepWatcher.h"
#include "platform/desktop/SingleInstanceLocalSocket.h"
#include "platform/linux/LinuxPlatform.h"
#include "platform/log/Log.h"
#include "platform/secretstore/SecretStore.h"
#include "platform/updater/FeedUpdater.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QMenu>
#include <QSessionManager>
#include <QTimer>
#include <QWindow>

static const Log appCompositionLog("AppComposition");

namespace {

// The regular feed; the beta feed is the delegate's choice.
QUrl regularUpdateFeed() {
    return QUrl(QStringLiteral("https://") + DeploymentSettings::shared().updateHost +
                QStringLiteral("/appcast.xml"));
}

// A tray host that takes longer than this to embed the icon does not hold the launch back.
constexpr int iconExposeWaitMs = 500;

// Runs `work` once, on the event loop, after one of `windows` has been exposed and drawn
// (the tray host embedded the icon), or after the wait when none is. Without such a window
// (no tray, or an icon that lives in the host over D-Bus) it runs at the next turn.
void afterFirstExpose(const QList<QWindow *> &windows, QObject *context,
                      std::function<void()> work) {
    class Watch final : public QObject {
    public:
        Watch(QObject *context, std::function<void()> work)
            : QObject(context), m_work(std::move(work)) {}
        void fire() {
            if (!m_work) return;
            // Queued: the window paints in the handling of the very event that fired this.
            QTimer::singleShot(0, parent(), std::exchange(m_work, nullptr));
            deleteLater();
        }

    protected:
        bool eventFilter(QObject *watched, QEvent *event) override {
            if (event->type() == QEvent::Expose && static_cast<QWindow *>(watched)->isExposed()) {
                fire();
            }
            return false;
        }

    private:
        std::function<void()> m_work;
    };

    auto *watch = new Watch(context, std::move(work));
    if (windows.isEmpty()) {
        watch->fire();
        return;
    }
    for (QWindow *window : windows) window->installEventFilter(watch);
    QTimer::singleShot(iconExposeWaitMs, watch, [watch] { watch->fire(); });
}

}  // namespace

AppComposition::AppComposition()
    : m_singleInstance(std::make_unique<SingleInstanceLocalSocket>()) {}

void AppComposition::compose() {
    m_crashReporter = std::make_unique<SignalCrashReporter>();
    m_browser = std::make_unique<DefaultBrowser>();
    m_updateDialog = std::make_unique<UpdateDialog>(*m_browser);
    LinuxPlatform::install();
    m_updater =
        std::make_unique<FeedUpdater>(regularUpdateFeed(), Bundle::version(), *m_updateDialog);

    AppDelegate::Services services;
    services.updater = m_updater.get();
    services.crashReporter = m_crashReporter.get();
    services.whenSecretsLoaded = [](std::function<void()> work) {
        SecretStore::shared().whenLoaded(
            [work = std::move(work)](const SecretOutcome &) { work(); });
    };
    m_seams = std::make_unique<AppSeams>(UserDefaults::standard());
    m_seams->setAnalytics(std::make_unique<UsageAnalytics>(UserDefaults::standard()));
    m_seams->setAttribution(std::make_unique<InstallAttribution>(UserDefaults::standard()));
    auto pages = std::make_unique<DefaultBrowser>();
    DefaultBrowser *browser = pages.get();
    m_seams->setBrowser(std::move(pages));
    installBanners(*browser);
    services.seams = m_seams.get();
    services.makeStatusbar = [this](AppDelegate &app) -> std::unique_ptr<StatusbarControl> {
        const ScreenModels models = m_models->screens();
        auto statusbar =
            std::make_unique<Statusbar>(std::function<QWidget *()>([models] {
                                            return new MainContainerViewController(models);
                                        }),
                                        std::move(m_statusItem));
        m_mainMenu = makeMainMenu();
        statusbar->setMenu(m_mainMenu.get());
        statusbar->setSettingsWindowFactory(
            [models] { return new SettingsWindowController(models); });
        statusbar->setDetachedWindowFactory([models, &app] {
            return new DetachedWindowController(models, &app.locationCatalogue());
        });
        return statusbar;
    };
    m_delegate = std::make_unique<AppDelegate>(std::move(services));
    // The delegate was given no settings of its own: it keeps the process's.
    m_models = std::make_unique<AppModels>(*m_delegate, Settings::shared());

    AppDelegate *app = m_delegate.get();
    HotspotProtection::install(*app, Settings::shared(), QDBusConnection::systemBus(),
                               QDBusConnection::sessionBus());
    app->seams().setFeedbackWindow(std::make_unique<FeedbackWindowOpener>(m_models->screens()));
    // Signed-in pages ask the launch's API facade for their token.
    browser->setApiSource([app] { return app->api(); });
    connect(m_singleInstance.get(), &SingleInstance::activationRequested, app, [app] {
        if (app->appStatusbar()) app->appStatusbar()->bringToFront();
    });

    m_signals = std::make_unique<TerminationSignals>();
    connect(m_signals.get(), &TerminationSignals::terminationRequested, app,
            [app] { app->applicationShouldTerminate(); });
    // The end of the desktop session goes the same way as the quit action.
    connect(qGuiApp, &QGuiApplication::commitDataRequest, app,
            [app](QSessionManager &) { app->applicationShouldTerminate(); });
    connect(qGuiApp, &QGuiApplication::applicationStateChanged, app,
            [app](Qt::ApplicationState state) {
                if (state == Qt::ApplicationActive) {
                    app->applicationDidBecomeActive();
                } else if (state == Qt::ApplicationInactive) {
                    app->applicationDidResignActive();
                }
            });
    connect(qGuiApp, &QCoreApplication::aboutToQuit, this, [] { Log::flush(); });
}

AppComposition::~AppComposition() = default;

bool AppComposition::claimInstance() {
    return m_singleInstance->claim();
}

void AppComposition::launch() {
    auto item = std::make_unique<TrayStatusItem>();
    // As the status bar sets it up, which takes the item over later.
    item->setImage(statusIconImageName(StatusIconState::normal));
    item->setEnabled(false);
    const QList<QWindow *> before = QGuiApplication::allWindows();
    item->show();
    QList<QWindow *> iconWindows = QGuiApplication::allWindows();
    iconWindows.removeIf([&before](QWindow *window) { return before.contains(window); });
    m_statusItem = std::move(item);
    afterFirstExpose(iconWindows, this, [this] {
        compose();
        AppDelegate *app = m_delegate.get();
        app->applicationDidFinishLaunching();
        // After the launch's first step, which sets up the log.
        appCompositionLog.debug(QStringLiteral("display platform: ") +
                                QGuiApplication::platformName());
        // The tunnel's watcher: the one that holds sleep back tells the delegate too.
        connect(&LinuxPlatform::sleepWatcher(), &LogindSleepWatcher::sleepingChanged, app,
                [app](bool sleeping) {
                    if (sleeping) {
                        app->willEnterSleep();
                    } else {
                        app->didWakeFromSleep();
                    }
                });
    });
}

void AppComposition::installBanners(DefaultBrowser &browser) {
    BannerServices banners;
    banners.browser = &browser;
    banners.currentUser = [this]() -> const User * {
        MarrowvaneApi *api = m_delegate ? m_delegate->api() : nullptr;
        return api && api->currentUser() ? &*api->currentUser() : nullptr;
    };
    auto web = std::make_unique<WebBanners>(std::move(banners));
    connect(web.get(), &WebBanners::disconnectRequested, this, [this] {
        if (m_delegate) m_delegate->performDisconnectUnlessHeld(QStringLiteral("a banner"));
    });
    connect(web.get(), &WebBanners::keepPopoverOpenRequested, this, [this] {
        StatusbarControl *statusbar = m_delegate ? m_delegate->appStatusbar() : nullptr;
        // Only a shown popover is about to close as the banner comes up.
        if (statusbar && !statusbar->isDetachedWindowOpen() && statusbar->isPopoverShown()) {
            statusbar->setKeepOpenOnce(true);
        }
    });
    connect(web.get(), &WebBanners::startupBannerClosed, this, [this] {
        StatusbarControl *statusbar = m_delegate ? m_delegate->appStatusbar() : nullptr;
        if (!statusbar) return;
        statusbar->setCanShowPopover(true);
        statusbar->setStatusButtonEnabled(true);
        const bool signedIn = m_delegate->api() && m_delegate->api()->currentUser();
        if (!(LoginItem::isEnabled() && signedIn)) statusbar->showPopover();
    });
    m_seams->setBanners(std::move(web));
}

std::unique_ptr<QMenu> AppComposition::makeMainMenu() {
    return std::make_unique<MainMenu>(m_models->screens());
}
