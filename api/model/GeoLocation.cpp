/*
 * Reads a place from its JSON keys and writes it back. Text that is absent or not a string becomes
 * empty, and a coordinate that cannot be read becomes 0.
 */
#include "api/model/GeoLocation.h"

#include "api/model/KeyedDecodingContainer.h"

std::shared_ptr<GeoLocation> GeoLocation::decode(const KeyedDecodingContainer &container) {
    auto place = std::make_shared<GeoLocation>();
    place->countrycode = container.decodeString("countrycode").value_or(QString());
    place->city = container.decodeString("city").value_or(QString());
    // Unlike the reads around it, this one throws on a value of the wrong kind.
    place->language = container.optionalText("language");
    place->latitude = container.decodeDouble("latitude").value_or(0);
    place->longitude = container.decodeDouble("longitude").value_or(0);
    place->mapX = container.decodeDouble("mapx").value_or(0);
    place->mapY = container.decodeDouble("mapy").value_or(0);
    return place;
}

nlohmann::ordered_json GeoLocation::encode() const {
    // The ordered type keeps insertion order, so moving an assignment below moves its key in the
    // output.
    nlohmann::ordered_json json = nlohmann::ordered_json::object();
    json["city"] = city.toStdString();
    json["countrycode"] = countrycode.toStdString();
    if (language) json["language"] = language->toStdString();
    json["latitude"] = latitude;
    json["longitude"] = longitude;
    json["mapx"] = mapX;
    json["mapy"] = mapY;
    return json;
}
