#pragma once

#include <QString>

// What the application's settings decide of the tunnel: a plain value the application hands
// to the facade beside the connect call. The manager builds every profile from the last value
// it was given and reads no setting, file or global of its own, so what charon is told can be
// traced from the settings through this value and nothing else.
struct TunnelPreferences {
    // IKEv2 servers present certificates for "*." + this domain; charon accepts no other
    // server identity.
    QString serverDomain;

    bool operator==(const TunnelPreferences &) const = default;
};
