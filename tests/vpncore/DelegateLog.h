/*
 * Keeps the reports in the order they came, each status with its date at the same index of a
 * second list, so that tests can compare whole sequences.
 */
#pragma once

#include "vpncore/VpnConnectionDelegate.h"

#include <vector>

// Records what a tunnel manager reports.
class DelegateLog final : public VpnConnectionDelegate {
public:
    void didChangeStatus(VpnConnectionStatus status,
                         std::optional<QDateTime> connectedDate) override {
        statuses.push_back(status);
        dates.push_back(connectedDate);
    }
    void didFinishInitializing() override { ++initialized; }

    // Also invalid when nothing was reported; a test that must tell the two apart looks at
    // statuses.
    VpnConnectionStatus last() const {
        return statuses.empty() ? VpnConnectionStatus::invalid : statuses.back();
    }

    std::vector<VpnConnectionStatus> statuses;
    std::vector<std::optional<QDateTime>> dates;
    int initialized = 0;
};
