/*
 * Answers with an empty optional, so callers must test before dereferencing.
 */
#include "app/core/hotspot/HotspotStatusHelper.h"

HotspotStatusHelper::~HotspotStatusHelper() = default;

std::optional<Hotspot> HotspotStatusHelper::getCurrentHotspot() const {
    return std::nullopt;
}
