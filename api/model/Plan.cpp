/*
 * Decodes a plan with strict reads, so the first missing or mistyped member throws.
 */
#include "api/model/Plan.h"

#include "api/model/KeyedDecodingContainer.h"

Plan Plan::decode(const KeyedDecodingContainer &container) {
    Plan plan;
    plan.id = container.requiredInteger("id");
    plan.features = container.requiredArray<Feature>("features");
    plan.featureIds = container.requiredIntegerArray("features_ids");
    plan.maxDevices = container.requiredInteger("max_devices");
    // Just 1 means free: 0 or 2 gives false, and a JSON true throws.
    plan.isFree = container.requiredInteger("free") == 1;
    return plan;
}
