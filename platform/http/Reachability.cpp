#include "platform/http/Reachability.h"

#include "platform/http/SystemReachability.h"

namespace {
Reachability *g_sharedReachability = nullptr;
}  // namespace

Reachability &Reachability::shared() {
    if (g_sharedReachability) return *g_sharedReachability;
    // Never destroyed, like the network information backend it reads.
    static SystemReachability *system = new SystemReachability();
    return *system;
}

void Reachability::setShared(Reachability *reachability) {
    g_sharedReachability = reachability;
}
