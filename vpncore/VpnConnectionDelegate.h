#pragma once

#include "vpncore/VpnConnectionStatus.h"

#include <QDateTime>
#include <optional>

// What the application implements to follow the tunnel. Managers don't own their delegate:
// the delegate owns the facade (the connection manager creates it) and so outlives it, or
// clears it before going.
class VpnConnectionDelegate {
public:
    virtual ~VpnConnectionDelegate() = default;
    // `connectedDate` is the moment the current connection was established; none without one.
    virtual void didChangeStatus(VpnConnectionStatus status,
                                 std::optional<QDateTime> connectedDate) = 0;
    virtual void didFinishInitializing() = 0;
    // The kill switch started or stopped holding the machine's traffic back.
    virtual void didChangeBlocking(bool blocking) { (void)blocking; }
};
