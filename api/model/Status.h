#pragma once

#include "api/model/ConsumerConfiguration.h"
#include "api/model/Location.h"
#include "api/model/MinVersion.h"

#include <QString>
#include <QtGlobal>
#include <memory>
#include <optional>

class KeyedDecodingContainer;

// The service's status answer.
struct Status {
    qint64 id = 0;
    bool cached = false;
    QString ip;  // the caller's public address
    MinVersion minVersion;
    // How often to ask again, in seconds; 1200 when the service sends nothing usable.
    double statusUpdateInterval = 1200;
    std::optional<QString> apiVersion;
    std::shared_ptr<ConsumerConfiguration> consumerConfiguration =
        std::make_shared<ConsumerConfiguration>();
    std::optional<Location> location;

    // Fails when "realip" or "required_client_versions" (with its text "mac_7") is missing
    // or of the wrong kind, or when "location" is present but unreadable.
    static Status decode(const KeyedDecodingContainer &container);
};
