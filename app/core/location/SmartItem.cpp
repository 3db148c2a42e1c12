#include "app/core/location/SmartItem.h"

#include "app/core/settings/KeyedReader.h"

// Creates, restores and stores the best location's row; its id of -1 and its pinned flag come from
// the constructor, whatever a stored form holds.
SmartItem::SmartItem(QString name, QString iconName,
                     std::optional<LocationCategory> favoriteCategory)
    : LocationItem(LocationType::smart) {
    m_id = -1;
    m_name = std::move(name);
    m_iconName = std::move(iconName);
    m_favoriteCategory = favoriteCategory;
    m_isPinned = true;
}

std::optional<SmartItem> SmartItem::decode(const QVariant &form, QString *error) {
    KeyedReader reader(form, QStringLiteral("SmartItem"));
    // The category starts absent here because the next call reads it together with the favourite
    // flag and the distance.
    SmartItem item(reader.requiredText("name"), reader.requiredText("iconName"), std::nullopt);
    item.readFavouriteAndDistance(reader);
    if (!reader.ok()) {
        if (error) *error = reader.error();
        return std::nullopt;
    }
    return item;
}

QVariantMap SmartItem::keyedForm() const {
    return sharedKeyedForm();
}
