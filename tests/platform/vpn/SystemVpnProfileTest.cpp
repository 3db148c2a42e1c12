/*
 * Checks the JSON form of a VPN profile from both sides. The first test writes a profile with
 * toJson, reads it back with fromJson and compares the whole objects, so a setting lost on either
 * side shows up as a difference. The second feeds fromJson text that it must refuse with a set
 * error, then text whose faults it must absorb. No file is touched: the JSON passes straight from
 * one call to the other.
 */
#include "platform/vpn/SystemVpnProfile.h"

#include <gtest/gtest.h>

TEST(SystemVpnProfile, KeepsEverySettingThroughItsFile) {
    SystemVpnProfile profile;
    profile.localizedDescription = "Quorlin (IKEV2)";
    profile.isEnabled = true;
    profile.isOnDemandEnabled = true;
    profile.onDemandRules = std::vector<VpnOnDemandRule>{{VpnInterfaceType::wifi}};
    VpnIkev2Protocol ikev2;
    ikev2.serverAddress = "10.0.0.1";
    ikev2.username = "token";
    // The explicit length keeps all six bytes: the leading zero would otherwise end the C string
    // at once. Zero, 0x01 and 0xff are not plain text, so the reference must survive JSON as
    // binary data.
    ikev2.passwordReference = QByteArray("\x00\x01ref\xff", 6);
    ikev2.authenticationMethod = VpnAuthenticationMethod::certificate;
    ikev2.useExtendedAuthentication = true;
    ikev2.localIdentifier = "8F2E0D1C-0000-4000-8000-000000000000";
    ikev2.remoteIdentifier = "*.example.net";
    ikev2.deadPeerDetectionRate = VpnDeadPeerDetectionRate::high;
    ikev2.enablePFS = true;
    ikev2.disconnectOnSleep = true;
    ikev2.ikeSecurityAssociationParameters = {VpnEncryptionAlgorithm::aes256gcm,
                                              VpnIntegrityAlgorithm::sha384,
                                              VpnDiffieHellmanGroup::ecp384, 1440};
    // Only this field differs from the child defaults, and it differs from the IKE value sha384,
    // so mixing up the two parameter sets breaks the comparison.
    ikev2.childSecurityAssociationParameters.integrityAlgorithm = VpnIntegrityAlgorithm::sha512;
    profile.protocolConfiguration = ikev2;

    const auto read = SystemVpnProfile::fromJson(profile.toJson());
    ASSERT_TRUE(read) << read.error().detail.toStdString();
    EXPECT_EQ(*read, profile);

    // A profile without a protocol is valid and must read back as such; only a protocol of another
    // type is refused.
    SystemVpnProfile empty;
    EXPECT_EQ(SystemVpnProfile::fromJson(empty.toJson()).value(), empty);
}

TEST(SystemVpnProfile, ReadsDamagedOrForeignFilesSafely) {
    struct Case {
        const char *json;
        const char *detail;
    };
    const Case cases[] = {
        {"{not json", "not a JSON object"},
        {"[]", "not a JSON object"},
        {R"({"protocolConfiguration": {"type": "l2tp"}})", "the protocol is not IKEv2"},
    };
    for (const Case &c : cases) {
        const auto read = SystemVpnProfile::fromJson(c.json);
        ASSERT_FALSE(read) << c.json;
        EXPECT_EQ(read.error(), (SystemVpnError{SystemVpnErrorCode::configurationInvalid,
                                                QString::fromLatin1(c.detail)}))
            << c.json;
    }

    // Unknown keys, wrong types and unknown names fall back to the defaults.
    const auto read = SystemVpnProfile::fromJson(
        R"({"isEnabled": "yes", "future": 1, "protocolConfiguration": {"type": "ikev2",
            "serverAddress": 7, "deadPeerDetectionRate": "sometimes",
            "ikeSecurityAssociationParameters": {"lifetimeMinutes": -5}}})");
    ASSERT_TRUE(read);
    EXPECT_FALSE(read->isEnabled);
    ASSERT_TRUE(read->protocolConfiguration);
    EXPECT_EQ(read->protocolConfiguration->serverAddress, "");
    EXPECT_EQ(read->protocolConfiguration->deadPeerDetectionRate, VpnDeadPeerDetectionRate::medium);
    // -5 is a number but no usable lifetime, so it reads as unset and is not clamped.
    EXPECT_EQ(read->protocolConfiguration->ikeSecurityAssociationParameters.lifetimeMinutes,
              std::nullopt);
}
