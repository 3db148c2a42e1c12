/*
 * Converts the list of Wi-Fi rules to and from a map with one list in it, leaving each element to
 * Hotspot and keeping the order, which matters because lookups take the first match.
 */
#include "app/core/settings/Hotspots.h"

#include "app/core/settings/KeyedReader.h"

QVariantMap Hotspots::keyedForm() const {
    QVariantList list;
    for (const Hotspot &hotspot : items) list << hotspot.keyedForm();
    return {{"items", list}};
}

std::optional<Hotspots> Hotspots::decode(const QVariant &form, QString *error) {
    KeyedReader reader(form, QStringLiteral("Hotspots"));
    const QVariantList list = reader.requiredList("items");
    if (!reader.ok()) {
        if (error) *error = reader.error();
        return std::nullopt;
    }
    Hotspots hotspots;
    for (const QVariant &element : list) {
        std::optional<Hotspot> hotspot = Hotspot::decode(element, error);
        // The element's own reason is already in `error`, if the caller gave one.
        if (!hotspot) return std::nullopt;
        hotspots.items.push_back(*hotspot);
    }
    return hotspots;
}
