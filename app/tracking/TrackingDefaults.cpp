/*
 * Hands out the one in-memory analytics state, and reads and writes the related values that
 * outlast the process in UserDefaults.
 */
#include "app/tracking/TrackingDefaults.h"

#include "platform/defaults/UserDefaults.h"

#include <QStringList>

TrackingDefaults &TrackingDefaults::shared() {
    static TrackingDefaults state;
    return state;
}

void TrackingDefaults::reset() {
    // Assigns over the same object, so references taken from shared() earlier stay valid and see
    // the emptied state.
    shared() = TrackingDefaults();
}

ConnectionFeatureSet TrackingDefaults::enabledFeatures(const UserDefaults &defaults) {
    const ConnectionFeatureSet none = {ConnectionFeatures::none};
    const auto stored = defaults.arrayForKey(rawValue(UserDefaultKeys::featuresEnabled));
    if (!stored) return none;
    ConnectionFeatureSet features;
    for (const QVariant &item : *stored) {
        // One item that is no text discards the whole list, whereas a text that names no known
        // feature is merely skipped. A list of unknown names alone therefore gives an empty set,
        // not {none}.
        if (item.typeId() != QMetaType::QString) return none;
        if (const auto feature = fromRawValue<ConnectionFeatures>(item.toString())) {
            features.insert(*feature);
        }
    }
    return features;
}

void TrackingDefaults::setEnabledFeatures(UserDefaults &defaults,
                                          const ConnectionFeatureSet &features) {
    QVariantList list;
    for (ConnectionFeatures feature : features) list.append(rawValue(feature));
    defaults.set(list, rawValue(UserDefaultKeys::featuresEnabled));
}

void TrackingDefaults::removeObsoleteHotspotCounters(UserDefaults &defaults) {
    defaults.removeObject(rawValue(UserDefaultKeys::totalSecureHotspotsProtected));
    defaults.removeObject(rawValue(UserDefaultKeys::totalUnsecureHotspotsProtected));
}

bool TrackingDefaults::trackingDeclined(const UserDefaults &defaults) {
    return defaults.boolForKey(rawValue(UserDefaultKeys::trackingOptedOut));
}

std::optional<QString> TrackingDefaults::shareableClickId(const UserDefaults &defaults) {
    // The decline comes first, so a stored identifier is withheld without being erased.
    if (trackingDeclined(defaults)) return std::nullopt;
    auto clickId = defaults.stringForKey(rawValue(UserDefaultKeys::cid));
    if (!clickId || clickId->isEmpty()) return std::nullopt;
    return clickId;
}
