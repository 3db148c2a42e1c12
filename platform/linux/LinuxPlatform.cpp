#include "platform/linux/LinuxPlatform.h"

#include "platform/desktop/LoginItems.h"
#include "platform/desktop/LogindSleepWatcher.h"
#include "platform/desktop/Workspace.h"
#include "platform/http/SystemReachability.h"
#include "platform/secretstore/LibsecretSecretStore.h"
#include "platform/secretstore/MirroredSecretStore.h"
#include "platform/vpn/StrongSwanVpnManager.h"
#include "platform/vpn/SystemVpnManager.h"

namespace LinuxPlatform {

namespace {

LogindSleepWatcher *g_sleepWatcher = nullptr;

}  // namespace

LogindSleepWatcher &sleepWatcher() {
    Q_ASSERT(g_sleepWatcher);
    return *g_sleepWatcher;
}

void install() {
    // Never destroyed: the Secret Service connection and charon's socket may still be in use
    // while the process exits.
    // The keyring is read in the background from here on; the program waits for it with
    // Keychain::whenLoaded before it restores the saved token.
    static SecretStore *secretStore =
        new MirroredSecretStore(std::make_unique<LibsecretSecretStore>());
    SecretStore::setShared(secretStore);

    if (!g_sleepWatcher) g_sleepWatcher = new LogindSleepWatcher({});
    StrongSwanVpnManager::Options tunnel;
    tunnel.sleepWatcher = g_sleepWatcher;
    static SystemVpnManager *vpnManager = new StrongSwanVpnManager(tunnel);
    SystemVpnManager::setShared(vpnManager);

    static Workspace *workspace = new XdgWorkspace();
    Workspace::setShared(workspace);

    static LoginItems *loginItems = new XdgAutostartLoginItems();
    LoginItems::setShared(loginItems);

    static Reachability *reachability = new SystemReachability();
    Reachability::setShared(reachability);
}

}  // namespace LinuxPlatform
