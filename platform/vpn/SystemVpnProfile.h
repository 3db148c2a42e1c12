#pragma once

#include "platform/vpn/VpnResult.h"

#include <QByteArray>
#include <QString>
#include <optional>
#include <vector>

// The settings of the system's IKEv2 VPN profile: what the program configures and what the
// engine is told. Kept in the user's config folder between launches; the password itself is
// never part of it, only the reference that leads to it in the secret store.

enum class VpnEncryptionAlgorithm { aes128, aes256, aes128gcm, aes256gcm };
enum class VpnIntegrityAlgorithm { sha256, sha384, sha512 };
// `automatic` leaves the group to the system, which offers ecp256 and then modp2048.
enum class VpnDiffieHellmanGroup { automatic, modp2048, modp3072, modp4096, ecp256, ecp384 };
enum class VpnAuthenticationMethod { none, certificate, sharedSecret };
// How often a silent peer is checked: high once a minute, medium every 10, low every 30.
enum class VpnDeadPeerDetectionRate { none, low, medium, high };
enum class VpnInterfaceType { any, ethernet, wifi, cellular };

struct VpnSecurityAssociationParameters {
    VpnEncryptionAlgorithm encryptionAlgorithm = VpnEncryptionAlgorithm::aes256;
    VpnIntegrityAlgorithm integrityAlgorithm = VpnIntegrityAlgorithm::sha256;
    VpnDiffieHellmanGroup diffieHellmanGroup = VpnDiffieHellmanGroup::automatic;
    std::optional<int> lifetimeMinutes;  // none: the system's default

    bool operator==(const VpnSecurityAssociationParameters &) const = default;
};

struct VpnIkev2Protocol {
    QString serverAddress;
    QString username;
    QByteArray passwordReference;
    VpnAuthenticationMethod authenticationMethod = VpnAuthenticationMethod::none;
    bool useExtendedAuthentication = false;
    QString localIdentifier;
    QString remoteIdentifier;
    VpnDeadPeerDetectionRate deadPeerDetectionRate = VpnDeadPeerDetectionRate::medium;
    bool enablePFS = false;
    bool disconnectOnSleep = false;
    VpnSecurityAssociationParameters ikeSecurityAssociationParameters;
    VpnSecurityAssociationParameters childSecurityAssociationParameters;

    bool operator==(const VpnIkev2Protocol &) const = default;
};

struct VpnOnDemandRule {
    // The only action the system uses: bring the tunnel up.
    VpnInterfaceType interfaceTypeMatch = VpnInterfaceType::any;

    bool operator==(const VpnOnDemandRule &) const = default;
};

struct SystemVpnProfile {
    QString localizedDescription;
    bool isEnabled = false;
    std::optional<VpnIkev2Protocol> protocolConfiguration;
    std::optional<std::vector<VpnOnDemandRule>> onDemandRules;
    bool isOnDemandEnabled = false;

    bool operator==(const SystemVpnProfile &) const = default;

    // JSON form kept in the profile file.
    QByteArray toJson() const;
    // Fails (configurationInvalid) for a file that is not a profile; unknown keys are ignored
    // and missing ones take their defaults, so older and newer files still load.
    static VpnResult<SystemVpnProfile> fromJson(const QByteArray &json);
};
