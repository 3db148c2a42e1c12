/*
 * Converts between the service's section integers, the enum and the cases' names.
 */
#include "api/model/LocationSection.h"

std::optional<LocationSection> locationSectionFromRawValue(qint64 rawValue) {
    // The cast below checks nothing, so this range must match the enum: 3 gives privateIp, 4 or -1
    // gives none.
    if (rawValue < 0 || rawValue > 3) return std::nullopt;
    return LocationSection(rawValue);
}

QString name(LocationSection section) {
    switch (section) {
        case LocationSection::general:
            return QStringLiteral("general");
        case LocationSection::downloading:
            return QStringLiteral("downloading");
        case LocationSection::streaming:
            return QStringLiteral("streaming");
        case LocationSection::privateIp:
            return QStringLiteral("privateIp");
    }
    return {};
}
