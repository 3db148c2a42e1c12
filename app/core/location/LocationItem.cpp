/*
 * Holds the part of a location row that its kinds share: construction from plain values, the
 * common keys of the stored form, and the reading of those keys in two groups. A subclass's
 * decoder calls the groups it needs on one reader, reads its remaining fields itself and then
 * checks that reader for failure.
 */
#include "app/core/location/LocationItem.h"

#include "app/core/settings/KeyedReader.h"

// City, address and service are not parameters and start absent; a subclass that has them sets
// them afterwards.
LocationItem::LocationItem(LocationType kind, qint64 id, QString name, const QString &countryCode,
                           std::optional<double> distance, std::optional<qint64> load,
                           std::optional<bool> isFavourite, bool isFull, bool isPinned,
                           std::optional<LocationCategory> favoriteCategory)
    : m_id(id),
      m_kind(kind),
      m_name(std::move(name)),
      m_iconName(countryCode),
      m_countryCode(countryCode),
      m_isFavourite(isFavourite),
      m_favoriteCategory(favoriteCategory),
      m_distance(distance),
      m_load(load),
      m_isFull(isFull),
      m_isPinned(isPinned) {}

QVariantMap LocationItem::sharedKeyedForm() const {
    QVariantMap form{{"id", m_id},         {"kind", rawValue(m_kind)},
                     {"name", m_name},     {"iconName", m_iconName},
                     {"isFull", m_isFull}, {"isPinned", m_isPinned}};
    // An absent value leaves its key out instead of storing a null, so "not known" stays distinct
    // from 0 or false.
    if (m_countryCode) form["countryCode"] = *m_countryCode;
    if (m_city) form["city"] = *m_city;
    if (m_ip) form["ip"] = *m_ip;
    if (m_serviceName) form["serviceName"] = *m_serviceName;
    if (m_serviceId) form["serviceId"] = *m_serviceId;
    if (m_isFavourite) form["isFavourite"] = *m_isFavourite;
    if (m_favoriteCategory) form["favoriteCategory"] = rawValue(*m_favoriteCategory);
    if (m_distance) form["distance"] = *m_distance;
    if (m_load) form["load"] = *m_load;
    return form;
}

// The kind is written by sharedKeyedForm but not read here; it stays as the constructor set it.
void LocationItem::readIdentity(KeyedReader &reader) {
    m_id = reader.requiredInteger("id");
    m_name = reader.requiredText("name");
    m_iconName = reader.requiredText("iconName");
    m_isFull = reader.requiredFlag("isFull");
    m_isPinned = reader.requiredFlag("isPinned");
}

void LocationItem::readFavouriteAndDistance(KeyedReader &reader) {
    m_isFavourite = reader.optionalFlag("isFavourite");
    // The raw integer is converted through a range check: 3 gives streaming, while 5 matches no
    // category.
    m_favoriteCategory =
        reader.optionalEnum<LocationCategory>("favoriteCategory", locationCategoryFromRawValue);
    m_distance = reader.optionalReal("distance");
}
