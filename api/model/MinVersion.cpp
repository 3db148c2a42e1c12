/*
 * Reads the minimum client version from one required text member.
 */
#include "api/model/MinVersion.h"

#include "api/model/KeyedDecodingContainer.h"

MinVersion MinVersion::decode(const KeyedDecodingContainer &container) {
    return {ClientVersion::fromText(container.requiredText("mac_7"))};
}
