#pragma once

#include "platform/http/Reachability.h"

// Reachability from the system: loopback hosts are always reachable; otherwise only a
// NetworkManager that says "disconnected" on a machine without any running, addressed
// interface besides loopback makes a URL unreachable. No backend, or a backend that does not
// know, counts as reachable. (GLib's monitor is not used: it calls a network without a
// default route disconnected, which would cut off a machine that reaches the service
// through a local route.)
class SystemReachability final : public Reachability {
public:
    bool isReachable(const QUrl &url) const override;

    static bool isLoopbackHost(const QString &host);
    static bool hasAddressedInterface();
};
