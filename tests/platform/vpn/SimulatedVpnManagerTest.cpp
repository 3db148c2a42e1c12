/*
 * Checks the simulated VPN manager that other tests can use in place of a real one: its scripted
 * starts, its one-time failures and its on-demand restarts. The fixture records the status at each
 * notification, and the tests compare that list with the expected order. Time moves only when a
 * test advances the manual scheduler, so delays are exact and cost no real waiting. A profile has
 * to be saved before a start can succeed.
 */
#include "support/SimulatedVpnManager.h"

#include "platform/runtime/NotificationCenter.h"
#include "support/ManualScheduler.h"
#include "support/TestHome.h"

#include <gtest/gtest.h>

namespace {

using S = SystemVpnStatus;

class SimulatedVpn : public ::testing::Test {
protected:
    SimulatedVpn() {
        m_observer = NotificationCenter::defaultCenter().addObserver(
            SystemVpnManager::statusDidChangeNotification,
            [this](const Notification &) { statuses.push_back(vpn.status()); }, vpn.connection());
    }
    ~SimulatedVpn() override { NotificationCenter::defaultCenter().removeObserver(m_observer); }

    void saveProfile(bool onDemand = false) {
        SystemVpnProfile profile;
        profile.isEnabled = true;
        profile.isOnDemandEnabled = onDemand;
        profile.protocolConfiguration = VpnIkev2Protocol{};
        vpn.profile() = profile;
        // The outer optional tells whether the callback ran, the inner one holds its error.
        // `*result` is therefore false exactly when the save succeeded.
        std::optional<std::optional<SystemVpnError>> result;
        vpn.saveToPreferences([&](std::optional<SystemVpnError> e) { result = e; });
        ASSERT_TRUE(waitUntil([&] { return result.has_value(); }));
        ASSERT_FALSE(*result);
    }

    // Declared before `vpn`, which keeps a pointer to it, so it is destroyed after `vpn`.
    ManualScheduler scheduler;
    SimulatedVpnManager vpn{&scheduler};
    std::vector<S> statuses;
    NotificationCenter::ObserverId m_observer;
};

TEST_F(SimulatedVpn, PlaysTheStartAndStopScripts) {
    saveProfile();
    vpn.setStartScript({{S::connecting, 0}, {S::connected, 2}});
    ASSERT_FALSE(vpn.startVpnTunnel());
    scheduler.advance(0);
    EXPECT_EQ(vpn.status(), S::connecting);
    // 1.9 s is just short of the 2 s step; the next 0.1 s reaches it.
    scheduler.advance(1.9);
    EXPECT_EQ(vpn.status(), S::connecting);
    scheduler.advance(0.1);
    EXPECT_EQ(vpn.status(), S::connected);
    EXPECT_TRUE(vpn.connectedDate());
    vpn.stopVpnTunnel();
    scheduler.advance(0);
    // The list isn't cleared after saveProfile(), so it opens with the disconnected posted before
    // the script's first step.
    EXPECT_EQ(statuses, (std::vector<S>{S::disconnected, S::connecting, S::connected,
                                        S::disconnecting, S::disconnected}));
    EXPECT_FALSE(vpn.connectedDate());
    EXPECT_EQ(vpn.startCount(), 1);
    EXPECT_EQ(vpn.stopCount(), 1);
}

TEST_F(SimulatedVpn, FailsScriptedOperationsOnce) {
    const SystemVpnError error{SystemVpnErrorCode::configurationReadWriteFailed, "disk"};
    vpn.failNextSave(error);
    vpn.profile().protocolConfiguration = VpnIkev2Protocol{};
    std::optional<SystemVpnError> saveError;
    bool saved = false;
    vpn.saveToPreferences([&](std::optional<SystemVpnError> e) {
        saveError = e;
        saved = true;
    });
    ASSERT_TRUE(waitUntil([&] { return saved; }));
    EXPECT_EQ(saveError, error);
    EXPECT_FALSE(vpn.storedProfile());

    // The same kind of save now passes, which shows the scripted failure was used up. The two
    // starts below show the same for failNextStart().
    saveProfile();
    vpn.failNextStart({SystemVpnErrorCode::connectionFailed, {}});
    EXPECT_EQ(vpn.startVpnTunnel()->code, SystemVpnErrorCode::connectionFailed);
    EXPECT_FALSE(vpn.startVpnTunnel());

    vpn.setServiceAvailable(false);
    EXPECT_EQ(vpn.status(), S::invalid);
    EXPECT_EQ(vpn.startVpnTunnel()->code, SystemVpnErrorCode::connectionFailed);
}

TEST_F(SimulatedVpn, DropRestartsOnlyWithOnDemand) {
    for (const bool onDemand : {false, true}) {
        saveProfile(onDemand);
        vpn.setOnDemandDelay(3);
        vpn.emitStatus(S::connected);
        // Drops the connected just emitted, so the list holds only what follows the drop.
        statuses.clear();
        vpn.drop();
        // Exactly the on-demand delay: the restart has to come by then, or, without on-demand, not
        // at all.
        scheduler.advance(3);
        const std::vector<S> expected =
            onDemand ? std::vector<S>{S::disconnected, S::connecting, S::connected}
                     : std::vector<S>{S::disconnected};
        EXPECT_EQ(statuses, expected) << onDemand;
    }
}

}  // namespace
