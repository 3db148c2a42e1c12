#pragma once

#include "app/core/settings/Hotspot.h"

// Acts on a joined Wi-Fi network by its rule. The rules come later; until then it only logs.
class HotspotActionController {
public:
    virtual ~HotspotActionController();
    virtual void performAction(const Hotspot &hotspot);
};
