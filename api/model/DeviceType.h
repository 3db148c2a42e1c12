#pragma once

#include <QString>

// The platform of the application that holds a device's access token.
enum class DeviceType { mac, ios, windows, android, other };

// "mac", "ios", "win", "android" exactly (case-sensitive); any other text gives other.
DeviceType deviceTypeFrom(QStringView text);
