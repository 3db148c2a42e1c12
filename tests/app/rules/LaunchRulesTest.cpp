// The rules the launch applies, through the real delegate against the fake service and the
// simulated tunnel: connect on start-up with the application launched once connected, else
// the current Wi-Fi network's rule, once.
#include "app/controller/AppSeams.h"
#include "app/core/rules/HotspotActionController.h"
#include "app/core/rules/HotspotStatusHelper.h"
#include "platform/desktop/Workspace.h"
#include "support/DelegateBench.h"
#include "support/TestHome.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {

// Drives a real AppDelegate through start-up and checks how the stored start-up rules and the
// current Wi-Fi network decide what happens. SetUp clears the relevant keys in the standard
// defaults, prepares the bench and puts doubles for the network and the hotspot actions into the
// program seams. A test then puts its rules and network in place and calls launch(), which builds
// the delegate, installs the profile and waits for sign-in. The outcome is read from the lists the
// doubles fill, or, for a real desktop entry, from a file its program creates.
struct RecordingWorkspace final : Workspace {
    bool launchApplication(const QString &bundleIdentifier) override {
        launched.push_back(bundleIdentifier);
        return true;
    }
    std::vector<QString> launched;
};

// The computer on one Wi-Fi network.
struct OnNetwork final : HotspotStatusHelper {
    std::optional<Hotspot> getCurrentHotspot() const override { return current; }
    // Stays empty unless a test fills it, as in the desktop entry test, where the helper then
    // reports no current network.
    std::optional<Hotspot> current;
};

struct RecordingActions final : HotspotActionController {
    void performAction(const Hotspot &hotspot) override { applied.push_back(hotspot); }
    std::vector<Hotspot> applied;
};

class LaunchRules : public ::testing::Test, protected DelegateBench {
protected:
    void SetUp() override {
        // The standard defaults live as long as the process: no rule of an earlier test stays.
        for (const char *key : {"connectOnStartUp", "autoAppLaunch", "startUpDefaultNetwork",
                                "savedStartupApplication"}) {
            UserDefaults::standard().removeObject(QString::fromLatin1(key));
        }
        // The bench uses the same standard defaults that the seams below are built from, so a rule
        // written there by a test is the one the launch reads.
        ASSERT_TRUE(setUpBench({.defaults = Defaults::standard}));
        StoredSession::storeInKeychain();
        seams = makeProgramSeams(UserDefaults::standard());
        auto network = std::make_unique<OnNetwork>();
        // The plain pointer has to be taken before the move, which leaves the unique_ptr empty;
        // the seams own the object from then on.
        onNetwork = network.get();
        seams->setWlanStatus(std::move(network));
        auto recording = std::make_unique<RecordingActions>();
        actions = recording.get();
        seams->setHotspotActions(std::move(recording));
    }
    void TearDown() override { tearDownBench(); }

    // Call this after the rules and the network are in place, since they are applied during
    // start-up. A failing ASSERT in here only leaves launch(), not the test that called it.
    void launch() {
        AppDelegate::Services services = quietServices();
        services.seams = seams.get();
        services.makeStatusbar = nullptr;
        services.connection.workspace = workspaceInUse;
        app = std::make_unique<AppDelegate>(std::move(services));
        ASSERT_TRUE(installProfile());
        app->applicationDidFinishLaunching();
        ASSERT_TRUE(waitFor([&] { return signedIn(); }));
    }

    TestHome home;
    RecordingWorkspace workspace;
    // launch() copies this pointer into the services, so a test that wants another workspace has
    // to change it before launching.
    Workspace *workspaceInUse = &workspace;
    std::unique_ptr<AppSeams> seams;
    OnNetwork *onNetwork = nullptr;
    RecordingActions *actions = nullptr;
};

TEST_F(LaunchRules, ConnectsToTheStartUpLocationAndThenLaunchesTheApplication) {
    UserDefaults &defaults = UserDefaults::standard();
    defaults.set(true, "connectOnStartUp");
    defaults.set(true, "autoAppLaunch");
    defaults.set(*frankfurtServer().data(), "startUpDefaultNetwork");
    settings->setSavedStartupApplication(SavedApplication{"Editor", "org.example.Editor", {}});
    // This network has a connect rule of its own, so if the Wi-Fi rule ran as well it would show
    // up in actions->applied.
    onNetwork->current = Hotspot{"Cafe", HotspotSecurity::none, WifiJoinAction::connect};
    launch();
    ASSERT_TRUE(waitFor([&] { return app->vpnStatus() == VpnConnectionStatus::connected; }));
    ASSERT_TRUE(waitFor([&] { return !workspace.launched.empty(); }));
    settle();
    // Comparing the whole list after settle() also catches a second launch of the same
    // application, not just a missing one.
    EXPECT_EQ(workspace.launched, std::vector<QString>{"org.example.Editor"});
    EXPECT_EQ(settings->selectedLocation()->ip, "10.9.0.7");
    // Connecting on start-up takes the place of the Wi-Fi rule.
    EXPECT_TRUE(actions->applied.empty());
}

TEST_F(LaunchRules, WithoutConnectOnStartUpTheCurrentNetworksRuleIsAppliedOnce) {
    const Hotspot cafe{"Cafe", HotspotSecurity::none, WifiJoinAction::disconnect};
    onNetwork->current = cafe;
    launch();
    settle();
    // The exact count is the point: two entries would mean the rule was applied twice. It is an
    // ASSERT because the next line reads element 0.
    ASSERT_EQ(actions->applied.size(), 1u);
    EXPECT_EQ(actions->applied[0], cafe);
    // SetUp removed autoAppLaunch and this test doesn't set it, so nothing may be launched.
    EXPECT_TRUE(workspace.launched.empty());
}

TEST_F(LaunchRules, TheSavedDesktopEntryStartsOnlyOnceTheTunnelIsUp) {
    // A real desktop entry, started by the desktop's own rules: its program leaves a mark.
    const QString applications = home.path() + "/.local/share/applications";
    const QString mark = home.path() + "/launched";
    ASSERT_TRUE(QDir().mkpath(applications));
    QFile entry(applications + "/org.example.Marker.desktop");
    ASSERT_TRUE(entry.open(QIODevice::WriteOnly));
    // The entry runs touch on the mark, so the existence of that file is the proof that the
    // program was started.
    entry.write("[Desktop Entry]\nType=Application\nName=Marker\nExec=touch " + mark.toUtf8() +
                "\n");
    entry.close();
    XdgWorkspace desktop;
    workspaceInUse = &desktop;

    UserDefaults &defaults = UserDefaults::standard();
    defaults.set(true, "connectOnStartUp");
    defaults.set(true, "autoAppLaunch");
    defaults.set(*frankfurtServer().data(), "startUpDefaultNetwork");
    settings->setSavedStartupApplication(
        SavedApplication{"Marker", "org.example.Marker.desktop", {}});
    // The tunnel takes five seconds to come up.
    vpn.setStartScript({{SystemVpnStatus::connecting, 0}, {SystemVpnStatus::connected, 5}});
    launch();
    ASSERT_TRUE(waitFor([&] { return app->vpnStatus() == VpnConnectionStatus::connecting; }));
    // Gives a premature launch the chance to happen before the mark is looked for; without it the
    // next check could pass too early.
    settle();
    EXPECT_FALSE(QFileInfo::exists(mark)) << "started before the tunnel was up";
    // Moves the simulated clock by the five seconds of the script, which makes its connected step
    // due.
    scheduler.advance(5);
    ASSERT_TRUE(waitFor([&] { return app->vpnStatus() == VpnConnectionStatus::connected; }));
    // The program runs as a process of its own, so the mark may appear a little after the tunnel
    // is up and has to be waited for.
    EXPECT_TRUE(waitUntil([&] { return QFileInfo::exists(mark); }));
    EXPECT_EQ(settings->selectedLocation()->ip, "10.9.0.7");
}

}  // namespace
