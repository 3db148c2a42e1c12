/*
 * Builds the row of a country, turns it into a keyed map and reads it back. The base class holds
 * the fields it shares with other rows and writes or reads them, while this code adds the two
 * counts and the service. Writing leaves absent values out, and reading accepts their absence, so
 * an unset count survives the round trip as unset.
 */
#include "app/core/location/CountryItem.h"

#include "app/core/settings/KeyedReader.h"

CountryItem::CountryItem(qint64 id, QString name, const QString &countryCode,
                         std::optional<double> distance, std::optional<qint64> load,
                         std::optional<bool> isFavourite, std::optional<qint64> serverCount,
                         std::optional<qint64> userCount, bool isFull, bool isPinned,
                         std::optional<LocationCategory> favoriteCategory,
                         std::optional<QString> serviceName, std::optional<qint64> serviceId)
    : LocationItem(LocationType::country, id, std::move(name), countryCode, distance, load,
                   isFavourite, isFull, isPinned, favoriteCategory),
      m_serverCount(serverCount),
      m_userCount(userCount) {
    // Base-class members can't appear in this initializer list, and the base constructor takes no
    // service, so both are assigned here.
    m_serviceName = std::move(serviceName);
    m_serviceId = serviceId;
}

std::optional<CountryItem> CountryItem::decode(const QVariant &form, QString *error) {
    KeyedReader reader(form, QStringLiteral("CountryItem"));
    CountryItem item;
    item.readIdentity(reader);
    item.m_countryCode = reader.optionalText("countryCode");
    item.m_serviceName = reader.optionalText("serviceName");
    item.m_serviceId = reader.optionalInteger("serviceId");
    item.readFavouriteAndDistance(reader);
    item.m_load = reader.optionalInteger("load");
    item.m_serverCount = reader.optionalInteger("serverCount");
    item.m_userCount = reader.optionalInteger("userCount");
    // The reader is asked once, after the last read; a half-filled item is dropped here and never
    // reaches the caller.
    if (!reader.ok()) {
        if (error) *error = reader.error();
        return std::nullopt;
    }
    return item;
}

QVariantMap CountryItem::keyedForm() const {
    QVariantMap form = sharedKeyedForm();
    if (m_serverCount) form["serverCount"] = *m_serverCount;
    if (m_userCount) form["userCount"] = *m_userCount;
    return form;
}

// Figures count as well as identity: the same country with load 40 and then 41 compares unequal.
bool CountryItem::operator==(const CountryItem &other) const {
    return m_name == other.m_name && m_iconName == other.m_iconName &&
           m_countryCode == other.m_countryCode && m_isFavourite == other.m_isFavourite &&
           m_distance == other.m_distance && m_load == other.m_load &&
           m_serverCount == other.m_serverCount && m_userCount == other.m_userCount &&
           m_serviceId == other.m_serviceId;
}
