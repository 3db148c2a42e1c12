/*
 * Converts one Wi-Fi rule to and from its keyed form, with both enums as raw integers, so that
 * both directions have to agree on the three key names.
 */
#include "app/core/settings/Hotspot.h"

#include "app/core/settings/KeyedReader.h"

QVariantMap Hotspot::keyedForm() const {
    return {{"ssid", ssid}, {"security", rawValue(security)}, {"action", rawValue(action)}};
}

std::optional<Hotspot> Hotspot::decode(const QVariant &form, QString *error) {
    KeyedReader reader(form, QStringLiteral("Hotspot"));
    const QString ssid = reader.requiredText("ssid");
    const auto security =
        reader.requiredEnum<HotspotSecurity>("security", hotspotSecurityFromRawValue);
    const auto action = reader.requiredEnum<WifiJoinAction>("action", wifiJoinActionFromRawValue);
    if (!reader.ok()) {
        if (error) *error = reader.error();
        return std::nullopt;
    }
    // Both enums hold a value here: a missing, mistyped or out-of-range one has already made ok()
    // false.
    return Hotspot{ssid, *security, *action};
}
