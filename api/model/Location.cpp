/*
 * Builds a location from a JSON object: the address and both country texts must be present, while
 * the city and coordinates stay none when absent or null.
 */
#include "api/model/Location.h"

#include "api/model/KeyedDecodingContainer.h"

Location::Location(QString ip, QString country, QString countryCode, std::optional<QString> city,
                   std::optional<double> latitude, std::optional<double> longitude)
    : ip(std::move(ip)),
      country(std::move(country)),
      countryCode(std::move(countryCode)),
      city(std::move(city)),
      latitude(latitude),
      longitude(longitude) {}

Location Location::decode(const KeyedDecodingContainer &container) {
    Location location;
    location.ip = container.requiredText("ip");
    location.country = container.requiredText("countryname");
    location.countryCode = container.requiredText("countrycode");
    // A coordinate sent as a text such as "52.1" throws here, because this strict read takes JSON
    // numbers only.
    location.latitude = container.optionalReal("latitude");
    location.longitude = container.optionalReal("longitude");
    location.city = container.optionalText("city");
    return location;
}
