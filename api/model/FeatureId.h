#pragma once

#include <QtGlobal>
#include <optional>

// The plan features the application acts on.
enum class FeatureId {
    lockClient = 23,                // the upgrade screen replaces the main screen
    checkBannerBeforeConnect = 35,  // a banner is shown before connecting
};

inline qint64 rawValue(FeatureId id) {
    return qint64(id);
}

inline std::optional<FeatureId> featureIdFromRawValue(qint64 rawValue) {
    switch (rawValue) {
        case qint64(FeatureId::lockClient):
            return FeatureId::lockClient;
        case qint64(FeatureId::checkBannerBeforeConnect):
            return FeatureId::checkBannerBeforeConnect;
        default:
            return std::nullopt;
    }
}
