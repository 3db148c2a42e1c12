/*
 * Decodes a favourite country, throwing only for the code or a non-text name.
 */
#include "api/model/FavoriteCountry.h"

#include "api/model/KeyedDecodingContainer.h"

FavoriteCountry FavoriteCountry::decode(const KeyedDecodingContainer &container) {
    FavoriteCountry country;
    country.countryCode = container.requiredText("countryCode");
    country.serviceName = container.optionalText("name");
    country.serviceId = container.decodeInt("content_id");
    // An absent type leaves the section none, with no fallback to general.
    if (const auto type = container.decodeInt("type")) {
        country.type = locationSectionFromRawValue(*type);
    }
    return country;
}
