#include <gtest/gtest.h>

#include <QApplication>
#include <QCloseEvent>
#include <QTemporaryDir>
#include <QTimer>
#include <QWidget>

#include "app/controller/AppDelegate.h"
#include "app/core/settings/Settings.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/secretstore/InMemorySecretStore.h"
#include "support/ManualScheduler.h"
#include "support/SimulatedVpnManager.h"

namespace {

// A window that turns down every close, as the popover does (it hides instead).
class DecliningWindow final : public QWidget {
protected:
    void closeEvent(QCloseEvent *event) override { event->ignore(); }
};

}  // namespace

// The delegate has disconnected and confirmed the termination: the event loop ends, whatever
// the program's windows say to being closed.
TEST(AppDelegateQuit, ConfirmedTerminationEndsTheLoopEvenWhenAWindowDeclinesToClose) {
    QTemporaryDir folder;
    UserDefaults defaults(folder.filePath("settings.plist"));
    Settings settings(defaults);
    Settings::setShared(&settings);
    ManualScheduler scheduler;
    InMemorySecretStore secrets;
    SecretStore::setShared(&secrets);
    SimulatedVpnManager vpn;
    SystemVpnManager::setShared(&vpn);
    {
        AppDelegate::Services services;
        services.settings = &settings;
        services.defaults = &defaults;
        services.scheduler = &scheduler;
        services.connection.scheduler = &scheduler;
        AppDelegate app(std::move(services));

        DecliningWindow declining;
        declining.show();
        QWidget other;
        other.show();
        QTimer::singleShot(0, &app, [&app] { app.replyToApplicationShouldTerminate(true); });
        // Only a watchdog: without it a failure would hang the test until ctest's time-out.
        QTimer::singleShot(30000, [] { QCoreApplication::exit(2); });
        EXPECT_EQ(QApplication::exec(), 0);
    }
    SystemVpnManager::setShared(nullptr);
    SecretStore::setShared(nullptr);
    Settings::setShared(nullptr);
}
