/*
 * Builds a server's row from plain values or from its stored dictionary, and writes it back.
 * decode() fills an empty item field by field through one KeyedReader, and keyedForm() adds the
 * reply time to what the base class stores.
 */
#include "app/core/location/ServerItem.h"

#include "app/core/settings/KeyedReader.h"

ServerItem::ServerItem(qint64 id, QString name, const QString &countryCode,
                       std::optional<QString> city, std::optional<double> distance,
                       const QString &ip, std::optional<qint64> load, bool isFull,
                       std::optional<bool> isFavourite, bool isPinned,
                       std::optional<LocationCategory> favoriteCategory)
    : LocationItem(LocationType::server, id, std::move(name), countryCode, distance, load,
                   isFavourite, isFull, isPinned, favoriteCategory) {
    m_city = std::move(city);
    m_ip = ip;
}

std::shared_ptr<ServerItem> ServerItem::decode(const QVariant &form, QString *error) {
    KeyedReader reader(form, QStringLiteral("ServerItem"));
    // The default constructor is private, so std::make_shared could not call it.
    std::shared_ptr<ServerItem> item(new ServerItem());
    item->readIdentity(reader);
    item->m_countryCode = reader.optionalText("countryCode");
    item->m_city = reader.optionalText("city");
    item->m_ip = reader.optionalText("ip");
    item->readFavouriteAndDistance(reader);
    item->m_ping = reader.optionalInteger("ping");
    item->m_load = reader.optionalInteger("load");
    // None of the reads above is checked by itself; this one test decides, and a partly filled
    // item is never handed out.
    if (!reader.ok()) {
        if (error) *error = reader.error();
        return nullptr;
    }
    return item;
}

QVariantMap ServerItem::keyedForm() const {
    QVariantMap form = sharedKeyedForm();
    // An unprobed server stores no "ping" key, so it decodes to an absent time, not to 0.
    if (m_ping) form["ping"] = *m_ping;
    return form;
}

bool ServerItem::operator==(const ServerItem &other) const {
    return m_name == other.m_name && m_iconName == other.m_iconName &&
           m_countryCode == other.m_countryCode && m_city == other.m_city && m_ip == other.m_ip &&
           m_isFavourite == other.m_isFavourite && m_ping == other.m_ping && m_load == other.m_load;
}
