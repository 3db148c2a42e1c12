#include "platform/linux/LinuxPlatform.h"

#include "platform/secretstore/LibsecretSecretStore.h"
#include "platform/secretstore/SecretStore.h"
#include "platform/vpn/StrongSwanVpnManager.h"
#include "platform/vpn/SystemVpnManager.h"

namespace LinuxPlatform {

void install() {
    // Never destroyed: the Secret Service connection and charon's socket may still be in use
    // while the process exits.
    static SecretStore *secretStore = new LibsecretSecretStore();
    SecretStore::setShared(secretStore);

    static SystemVpnManager *vpnManager = new StrongSwanVpnManager();
    SystemVpnManager::setShared(vpnManager);
}

}  // namespace LinuxPlatform
