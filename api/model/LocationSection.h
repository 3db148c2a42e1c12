#pragma once

#include <QString>
#include <QtGlobal>
#include <optional>

// The list section of a location entry; the integers are the service's "type" values.
enum class LocationSection { general = 0, downloading = 1, streaming = 2, privateIp = 3 };

inline qint64 rawValue(LocationSection section) {
    return qint64(section);
}
// The section of a raw value from 0 to 3, or none.
std::optional<LocationSection> locationSectionFromRawValue(qint64 rawValue);
// The case's name: "general", "downloading", "streaming", "privateIp".
QString name(LocationSection section);
