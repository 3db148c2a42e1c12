#pragma once

#include "app/core/settings/Hotspot.h"

#include <optional>

// The Wi-Fi network the computer is on, with its rule. The Wi-Fi monitor comes later; until
// then no network is reported, so no rule acts.
class HotspotStatusHelper {
public:
    virtual ~HotspotStatusHelper();
    virtual std::optional<Hotspot> getCurrentHotspot() const;
};
