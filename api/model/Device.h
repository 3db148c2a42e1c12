#pragma once

#include "api/model/DeviceType.h"

#include <QDateTime>
#include <QString>
#include <QtGlobal>
#include <optional>

class KeyedDecodingContainer;

// One device registered on the account: the access token issued to it, the application
// that holds the token and the machine's name.
struct Device {
    qint64 id = 0;
    bool cached = false;
    QString token;
    std::optional<QString> name;  // the application that holds the token
    DeviceType type = DeviceType::other;
    std::optional<QString> deviceName;  // the machine's name
    std::optional<QDateTime> created;

    // "id" must be a text holding a whole number (JsonDecodeError::IntParsingFailed when it
    // is not one); "token" and the nested "consumer" with its "device_type" are required.
    static Device decode(const KeyedDecodingContainer &container);

    bool operator==(const Device &other) const = default;
};
