#pragma once

#include "app/core/settings/HotspotSecurity.h"
#include "app/core/settings/WifiJoinAction.h"

#include <QString>
#include <QVariant>
#include <QVariantMap>
#include <optional>

// One stored Wi-Fi rule: what to do on joining the network of that name and security.
struct Hotspot {
    QString ssid;
    HotspotSecurity security = HotspotSecurity::none;
    WifiJoinAction action = WifiJoinAction::ask;

    QVariantMap keyedForm() const;
    // "ssid", "security" and "action" are all required.
    static std::optional<Hotspot> decode(const QVariant &form, QString *error = nullptr);

    bool operator==(const Hotspot &other) const = default;
};
