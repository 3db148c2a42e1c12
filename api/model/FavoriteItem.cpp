/*
 * Decodes a default favourite leniently, replacing what it cannot read with zero, empty or none.
 */
#include "api/model/FavoriteItem.h"

#include "api/model/KeyedDecodingContainer.h"

FavoriteItem FavoriteItem::decode(const KeyedDecodingContainer &container) {
    FavoriteItem item;
    item.id = container.decodeInt("server_id").value_or(0);
    // Kept optional, since isServer() tests presence and not content.
    item.ip = container.decodeString("ip");
    item.countryCode = container.decodeString("countryCode").value_or(QString());
    item.name = container.decodeString("name");
    item.serviceId = container.decodeInt("content_id");
    const auto type = container.decodeInt("type");
    // Both an absent and an unknown type end in a set section, so decoding never leaves it none.
    item.section = locationSectionFromRawValue(type.value_or(0)).value_or(LocationSection::general);
    return item;
}
