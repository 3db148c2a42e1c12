#include "app/core/location/SmartItem.h"

#include "app/core/settings/KeyedReader.h"

SmartItem::SmartItem(QString name, QString iconName,
                     std::optional<LocationCategory> favoriteCategory)
    : m_name(std::move(name)),
      m_iconName(std::move(iconName)),
      m_favoriteCategory(favoriteCategory) {}

std::optional<SmartItem> SmartItem::decode(const QVariant &form, QString *error) {
    KeyedReader reader(form, QStringLiteral("SmartItem"));
    SmartItem item(reader.requiredText("name"), reader.requiredText("iconName"), std::nullopt);
    item.m_isFavourite = reader.optionalFlag("isFavourite");
    item.m_favoriteCategory =
        reader.optionalEnum<LocationCategory>("favoriteCategory", locationCategoryFromRawValue);
    item.m_distance = reader.optionalReal("distance");
    if (!reader.ok()) {
        if (error) *error = reader.error();
        return std::nullopt;
    }
    return item;
}

QVariantMap SmartItem::keyedForm() const {
    QVariantMap form{{"id", id()},      {"kind", rawValue(LocationType::smart)},
                     {"name", m_name},  {"iconName", m_iconName},
                     {"isFull", false}, {"isPinned", true}};
    if (m_isFavourite) form["isFavourite"] = *m_isFavourite;
    if (m_favoriteCategory) form["favoriteCategory"] = rawValue(*m_favoriteCategory);
    if (m_distance) form["distance"] = *m_distance;
    return form;
}
