#include "app/core/location/ServerItem.h"

#include "app/core/settings/KeyedReader.h"

#include <cmath>

ServerItem::ServerItem(qint64 id, QString name, const QString &countryCode,
                       std::optional<QString> city, std::optional<double> distance,
                       const QString &ip, std::optional<qint64> load, bool isFull,
                       std::optional<bool> isFavourite, bool isPinned,
                       std::optional<LocationCategory> favoriteCategory)
    : m_id(id),
      m_name(std::move(name)),
      m_iconName(countryCode),
      m_countryCode(countryCode),
      m_city(std::move(city)),
      m_ip(ip),
      m_isFavourite(isFavourite),
      m_favoriteCategory(favoriteCategory),
      m_distance(distance),
      m_load(load),
      m_isFull(isFull),
      m_isPinned(isPinned) {}

std::shared_ptr<ServerItem> ServerItem::decode(const QVariant &form, QString *error) {
    KeyedReader reader(form, QStringLiteral("ServerItem"));
    std::shared_ptr<ServerItem> item(new ServerItem());
    item->m_id = reader.requiredInteger("id");
    item->m_name = reader.requiredText("name");
    item->m_iconName = reader.requiredText("iconName");
    item->m_isFull = reader.requiredFlag("isFull");
    item->m_isPinned = reader.requiredFlag("isPinned");
    item->m_countryCode = reader.optionalText("countryCode");
    item->m_city = reader.optionalText("city");
    item->m_ip = reader.optionalText("ip");
    item->m_isFavourite = reader.optionalFlag("isFavourite");
    item->m_favoriteCategory =
        reader.optionalEnum<LocationCategory>("favoriteCategory", locationCategoryFromRawValue);
    item->m_distance = reader.optionalReal("distance");
    item->m_ping = reader.optionalInteger("ping");
    item->m_load = reader.optionalInteger("load");
    if (!reader.ok()) {
        if (error) *error = reader.error();
        return nullptr;
    }
    return item;
}

QVariantMap ServerItem::keyedForm() const {
    QVariantMap form{{"id", m_id},         {"kind", rawValue(LocationType::server)},
                     {"name", m_name},     {"iconName", m_iconName},
                     {"isFull", m_isFull}, {"isPinned", m_isPinned}};
    if (m_countryCode) form["countryCode"] = *m_countryCode;
    if (m_city) form["city"] = *m_city;
    if (m_ip) form["ip"] = *m_ip;
    if (m_isFavourite) form["isFavourite"] = *m_isFavourite;
    if (m_favoriteCategory) form["favoriteCategory"] = rawValue(*m_favoriteCategory);
    if (m_distance) form["distance"] = *m_distance;
    if (m_ping) form["ping"] = *m_ping;
    if (m_load) form["load"] = *m_load;
    return form;
}

void ServerItem::pingDidFinish(Ikev2Ping &, std::optional<double> time) {
    if (!time) return;
    m_ping = static_cast<qint64>(std::trunc(*time * 1000.0));
}

bool ServerItem::operator==(const ServerItem &other) const {
    return m_name == other.m_name && m_iconName == other.m_iconName &&
           m_countryCode == other.m_countryCode && m_city == other.m_city && m_ip == other.m_ip &&
           m_isFavourite == other.m_isFavourite && m_ping == other.m_ping && m_load == other.m_load;
}
