// What the program costs while it sits connected: CPU time of every thread and wake-ups
// (voluntary and involuntary context switches) over a stretch of idle time, with the popover
// closed and then open. The main screen is driven connected through the real delegate, the
// fake service and the simulated tunnel, as the main screen's tests do. It prints figures and
// judges nothing.
//
//   app_idle_benchmark [--seconds N]     (30 by default; each phase lasts N seconds)
//
// It runs on the offscreen platform unless QT_QPA_PLATFORM says otherwise, in a private home;
// at 200 %, QT_QPA_PLATFORM=offscreen:configfile=tests/support/offscreen-200.json.
// Left out: a real display server and tray host (offscreen drawing has no compositor to feed,
// and its backing store is never sent anywhere, so a frame's cost ends at the painting),
// charon and the tunnel (simulated), and the core's scheduled work (status poll, list refresh),
// which the benchmark's scheduler does not advance. There is no anchor: the goals are absolute
// (wake-ups per second, share of a core).

#include "MainScreenBench.h"
#include "bench/support/IdleCost.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QTemporaryDir>

namespace {

int seconds = 30;

// Lets the event loop run by itself and prints what it cost.
void measure(const char *phase) {
    const IdleCost::Usage before = IdleCost::ownUsage();
    IdleCost::idle(seconds * 1000);
    IdleCost::report(phase, "program", seconds, before, IdleCost::ownUsage());
}

class Idle : public ::testing::Test, protected MainScreenBench {
protected:
    void SetUp() override { setUpMainScreen(); }
    void TearDown() override { tearDownMainScreen(); }
};

TEST_F(Idle, Connected) {
    network.answer("198.51.100.31", 0);
    launch();
    pressSwitch();
    ASSERT_TRUE(waitFor([&] { return app->vpnStatus() == VpnConnectionStatus::connected; }));
    settle();

    container->hide();
    measure("connected, popover closed");
    container->show();
    measure("connected, popover open");

    app->performDisconnect();
    ASSERT_TRUE(waitFor([&] { return app->vpnStatus() == VpnConnectionStatus::disconnected; }));
}

}  // namespace

int main(int argc, char **argv) {
    seconds = IdleCost::secondsFromArguments(argc, argv);
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    // Never the user's own settings or keyring files.
    QTemporaryDir home;
    qputenv("HOME", home.path().toUtf8());
    qputenv("XDG_CONFIG_HOME", (home.path() + "/.config").toUtf8());
    qputenv("XDG_STATE_HOME", (home.path() + "/.local/state").toUtf8());
    qputenv("XDG_DATA_HOME", (home.path() + "/.local/share").toUtf8());
    qputenv("XDG_CACHE_HOME", (home.path() + "/.cache").toUtf8());
    ::testing::InitGoogleTest(&argc, argv);
    QApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
