#include "app/core/location/Favorites.h"

#include "app/core/settings/KeyedReader.h"

QVariantMap Favorites::keyedForm() const {
    QVariantList list;
    for (const UILocation &location : items) list << location.keyedForm();
    return {{"items", list}};
}

std::optional<Favorites> Favorites::decode(const QVariant &form, QString *error) {
    KeyedReader reader(form, QStringLiteral("Favorites"));
    const QVariantList list = reader.requiredList("items");
    if (!reader.ok()) {
        if (error) *error = reader.error();
        return std::nullopt;
    }
    Favorites favorites;
    for (const QVariant &element : list) {
        std::optional<UILocation> location = UILocation::decode(element, error);
        if (!location) return std::nullopt;
        favorites.items.push_back(*location);
    }
    return favorites;
}
