/*
 * Writes one debug line per call and ignores the hotspot passed in, whatever its rule says.
 */
#include "app/core/hotspot/HotspotActionController.h"

#include "platform/log/Log.h"

static const Log logger("HotspotActionController");

HotspotActionController::~HotspotActionController() = default;

void HotspotActionController::performAction(const Hotspot &) {
    logger.debug("Wi-Fi rules come later; nothing done");
}
