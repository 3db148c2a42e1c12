// install() is the one place that picks the Linux implementation of each platform layer: a
// layer it leaves to its own fall-back could be anything a test or an earlier caller set.
#include "platform/desktop/LoginItems.h"
#include "platform/desktop/Workspace.h"
#include "platform/http/SystemReachability.h"
#include "platform/linux/LinuxPlatform.h"
#include "platform/secretstore/InMemorySecretStore.h"
#include "platform/secretstore/MirroredSecretStore.h"
#include "platform/vpn/StrongSwanVpnManager.h"
#include "support/SimulatedVpnManager.h"
#include "support/TestHome.h"

#include <gtest/gtest.h>

namespace {

// Launches nothing and claims success. It only has to be a type other than XdgWorkspace, so that
// the test can see whether it was replaced.
class RecordingWorkspace final : public Workspace {
public:
    bool launchApplication(const QString &) override { return true; }
};

// Keeps no entries; like the workspace above, it serves only to be told apart from the
// implementation that install() picks.
class NoLoginItems final : public LoginItems {
public:
    bool isEnabled(const QString &) const override { return false; }
    bool add(const LoginItemEntry &) override { return true; }
    bool remove(const QString &) override { return true; }
};

TEST(LinuxPlatform, InstallPicksTheLinuxImplementationOfEveryLayer) {
    TestHome home;
    InMemorySecretStore secrets;
    SimulatedVpnManager vpn;
    RecordingWorkspace workspace;
    NoLoginItems loginItems;
    FixedReachability reachability(false);
    // Every layer starts out with an object of another type, so one that install() skipped would
    // still hold it and fail its cast below. These objects are locals, so a layer left unreplaced
    // would also point at a dead object once the test returns.
    SecretStore::setShared(&secrets);
    SystemVpnManager::setShared(&vpn);
    Workspace::setShared(&workspace);
    LoginItems::setShared(&loginItems);
    Reachability::setShared(&reachability);

    LinuxPlatform::install();

    EXPECT_NE(dynamic_cast<MirroredSecretStore *>(&SecretStore::shared()), nullptr);
    // This shared() returns a pointer, so the cast takes it directly; the others return references
    // and need the address.
    EXPECT_NE(dynamic_cast<StrongSwanVpnManager *>(SystemVpnManager::shared()), nullptr);
    EXPECT_NE(dynamic_cast<XdgWorkspace *>(&Workspace::shared()), nullptr);
    EXPECT_NE(dynamic_cast<XdgAutostartLoginItems *>(&LoginItems::shared()), nullptr);
    EXPECT_NE(dynamic_cast<SystemReachability *>(&Reachability::shared()), nullptr);
}

}  // namespace
