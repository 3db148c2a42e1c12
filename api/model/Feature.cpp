/*
 * Builds a plan feature from required keys, read in order; the first one absent, null or mistyped
 * ends decoding with an error.
 */
#include "api/model/Feature.h"

#include "api/model/KeyedDecodingContainer.h"

Feature Feature::decode(const KeyedDecodingContainer &container) {
    Feature feature;
    feature.id = container.requiredInteger("id");
    feature.isEnabled = container.requiredInteger("enabled") == 1;
    feature.isVisible = container.requiredInteger("visible") == 1;
    feature.name = container.requiredText("internal_name");
    return feature;
}
