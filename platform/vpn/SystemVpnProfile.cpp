/*
 * Converts the VPN profile to JSON text and back. Enum values travel as names from the tables
 * below, which both directions share, so a name written by toJson is one fromJson recognises.
 * Reading is lenient about single fields, where a missing, mistyped or unknown value falls back to
 * a default, but strict about the document being an object and the protocol being IKEv2. Optional
 * parts are left out when unset, which lets a reload tell "not set" from "set but empty".
 */
#include "platform/vpn/SystemVpnProfile.h"

#include <nlohmann/json.hpp>

#include <array>
#include <string_view>
#include <utility>

using nlohmann::json;

namespace {

// A lookup table searched linearly in both directions. The strings are the stored format: renaming
// one makes files that hold the old name fall back to the default. N must match the number of
// rows, because a larger N would add zero-initialised entries.
template <typename E, std::size_t N>
using Names = std::array<std::pair<E, std::string_view>, N>;

constexpr Names<VpnEncryptionAlgorithm, 4> kEncryption{{
    {VpnEncryptionAlgorithm::aes128, "aes128"},
    {VpnEncryptionAlgorithm::aes256, "aes256"},
    {VpnEncryptionAlgorithm::aes128gcm, "aes128gcm"},
    {VpnEncryptionAlgorithm::aes256gcm, "aes256gcm"},
}};
constexpr Names<VpnIntegrityAlgorithm, 3> kIntegrity{{
    {VpnIntegrityAlgorithm::sha256, "sha256"},
    {VpnIntegrityAlgorithm::sha384, "sha384"},
    {VpnIntegrityAlgorithm::sha512, "sha512"},
}};
constexpr Names<VpnDiffieHellmanGroup, 6> kGroups{{
    {VpnDiffieHellmanGroup::automatic, "automatic"},
    {VpnDiffieHellmanGroup::modp2048, "modp2048"},
    {VpnDiffieHellmanGroup::modp3072, "modp3072"},
    {VpnDiffieHellmanGroup::modp4096, "modp4096"},
    {VpnDiffieHellmanGroup::ecp256, "ecp256"},
    {VpnDiffieHellmanGroup::ecp384, "ecp384"},
}};
constexpr Names<VpnAuthenticationMethod, 3> kAuthentication{{
    {VpnAuthenticationMethod::none, "none"},
    {VpnAuthenticationMethod::certificate, "certificate"},
    {VpnAuthenticationMethod::sharedSecret, "sharedSecret"},
}};
constexpr Names<VpnDeadPeerDetectionRate, 4> kDpd{{
    {VpnDeadPeerDetectionRate::none, "none"},
    {VpnDeadPeerDetectionRate::low, "low"},
    {VpnDeadPeerDetectionRate::medium, "medium"},
    {VpnDeadPeerDetectionRate::high, "high"},
}};
constexpr Names<VpnInterfaceType, 4> kInterfaces{{
    {VpnInterfaceType::any, "any"},
    {VpnInterfaceType::ethernet, "ethernet"},
    {VpnInterfaceType::wifi, "wifi"},
    {VpnInterfaceType::cellular, "cellular"},
}};

// Returns the first row's name for a value missing from the table, so a new enumerator without a
// row is written as, say, "aes128" and the order of rows matters.
template <typename E, std::size_t N>
std::string nameOf(const Names<E, N> &names, E value) {
    for (const auto &[e, name] : names) {
        if (e == value) return std::string(name);
    }
    return std::string(names[0].second);
}

// Finds the enum value for the name stored under the key. An absent key, a non-string value and an
// unknown name all give the fallback, so {"deadPeerDetectionRate": "hourly"} loads as medium when
// medium is passed in.
template <typename E, std::size_t N>
E valueOf(const Names<E, N> &names, const json &object, const char *key, E fallback) {
    const auto found = object.find(key);
    // The type is checked first because nlohmann's get throws on a mismatch.
    if (found == object.end() || !found->is_string()) return fallback;
    const std::string text = found->get<std::string>();
    for (const auto &[e, name] : names) {
        if (name == text) return e;
    }
    return fallback;
}

// Gives an empty string both for a missing key and for a value of another type, so callers cannot
// tell these from a stored empty string.
QString textOf(const json &object, const char *key) {
    const auto found = object.find(key);
    if (found == object.end() || !found->is_string()) return {};
    return QString::fromStdString(found->get<std::string>());
}

// Takes real JSON booleans; 1 or "true" yields the fallback.
bool flagOf(const json &object, const char *key, bool fallback) {
    const auto found = object.find(key);
    if (found == object.end() || !found->is_boolean()) return fallback;
    return found->get<bool>();
}

json parametersJson(const VpnSecurityAssociationParameters &p) {
    json out = {{"encryptionAlgorithm", nameOf(kEncryption, p.encryptionAlgorithm)},
                {"integrityAlgorithm", nameOf(kIntegrity, p.integrityAlgorithm)},
                {"diffieHellmanGroup", nameOf(kGroups, p.diffieHellmanGroup)}};
    // Written just when set, so the absence of the key carries "use the system's default" through
    // a reload.
    if (p.lifetimeMinutes) out["lifetimeMinutes"] = *p.lifetimeMinutes;
    return out;
}

// Starts from the struct's own defaults and overrides the fields that can be read. Passing each
// field's current value as the fallback keeps the defaults in one place, the struct definition.
VpnSecurityAssociationParameters parametersFrom(const json &object) {
    VpnSecurityAssociationParameters p;
    if (!object.is_object()) return p;
    p.encryptionAlgorithm =
        valueOf(kEncryption, object, "encryptionAlgorithm", p.encryptionAlgorithm);
    p.integrityAlgorithm = valueOf(kIntegrity, object, "integrityAlgorithm", p.integrityAlgorithm);
    p.diffieHellmanGroup = valueOf(kGroups, object, "diffieHellmanGroup", p.diffieHellmanGroup);
    const auto lifetime = object.find("lifetimeMinutes");
    // Zero, negative, fractional and non-numeric lifetimes are treated as unset: 1440 is kept,
    // while 0 and 60.5 leave the field empty.
    if (lifetime != object.end() && lifetime->is_number_integer() && lifetime->get<int>() > 0) {
        p.lifetimeMinutes = lifetime->get<int>();
    }
    return p;
}

}  // namespace

// Builds the document in memory and dumps it. Text goes in as UTF-8, which dump requires: by
// default it throws on invalid UTF-8.
QByteArray SystemVpnProfile::toJson() const {
    json out = {{"localizedDescription", localizedDescription.toStdString()},
                {"isEnabled", isEnabled},
                {"isOnDemandEnabled", isOnDemandEnabled}};
    if (onDemandRules) {
        // Starts as an explicit array, because a default json is null: an empty rule list would be
        // stored as null and come back as no list at all.
        json rules = json::array();
        for (const VpnOnDemandRule &rule : *onDemandRules) {
            // The rule struct has no action field, so the word is constant here, and fromJson
            // looks for the same word.
            rules.push_back({{"action", "connect"},
                             {"interfaceTypeMatch", nameOf(kInterfaces, rule.interfaceTypeMatch)}});
        }
        out["onDemandRules"] = rules;
    }
    // The reference is raw bytes, which need not be valid UTF-8, so it is stored as Base64.
    if (protocolConfiguration) {
        const VpnIkev2Protocol &p = *protocolConfiguration;
        out["protocolConfiguration"] = {
            {"type", "ikev2"},
            {"serverAddress", p.serverAddress.toStdString()},
            {"username", p.username.toStdString()},
            {"passwordReference", p.passwordReference.toBase64().toStdString()},
            {"authenticationMethod", nameOf(kAuthentication, p.authenticationMethod)},
            {"useExtendedAuthentication", p.useExtendedAuthentication},
            {"localIdentifier", p.localIdentifier.toStdString()},
            {"remoteIdentifier", p.remoteIdentifier.toStdString()},
            {"deadPeerDetectionRate", nameOf(kDpd, p.deadPeerDetectionRate)},
            {"enablePFS", p.enablePFS},
            {"disconnectOnSleep", p.disconnectOnSleep},
            {"ikeSecurityAssociationParameters",
             parametersJson(p.ikeSecurityAssociationParameters)},
            {"childSecurityAssociationParameters",
             parametersJson(p.childSecurityAssociationParameters)},
        };
    }
    // Indented by two spaces and ended with a newline, which the parser skips as whitespace.
    return QByteArray::fromStdString(out.dump(2)) + '\n';
}

// Parses into a fresh profile, so nothing from an earlier one carries over and an error returns no
// partial result.
VpnResult<SystemVpnProfile> SystemVpnProfile::fromJson(const QByteArray &bytes) {
    // The last argument turns exceptions off; a syntax error yields a discarded value, tested
    // next.
    const json document = json::parse(bytes.begin(), bytes.end(), nullptr, false);
    // Valid JSON of another shape, such as [] or 3, is refused too, since the lookups below need
    // an object.
    if (document.is_discarded() || !document.is_object()) {
        return SystemVpnError{SystemVpnErrorCode::configurationInvalid,
                              QStringLiteral("not a JSON object")};
    }
    SystemVpnProfile profile;
    profile.localizedDescription = textOf(document, "localizedDescription");
    profile.isEnabled = flagOf(document, "isEnabled", false);
    profile.isOnDemandEnabled = flagOf(document, "isOnDemandEnabled", false);
    const auto rules = document.find("onDemandRules");
    // A value that is not an array leaves the rules unset, while [] gives a set but empty list.
    if (rules != document.end() && rules->is_array()) {
        std::vector<VpnOnDemandRule> parsed;
        for (const json &rule : *rules) {
            // Rules with another action are skipped, not turned into connect rules. A "disconnect"
            // rule followed by a "connect" rule for wifi loads as one wifi rule; if none qualify,
            // the list is empty but set.
            if (!rule.is_object() || textOf(rule, "action") != QLatin1String("connect")) continue;
            parsed.push_back(
                {valueOf(kInterfaces, rule, "interfaceTypeMatch", VpnInterfaceType::any)});
        }
        profile.onDemandRules = parsed;
    }
    const auto protocol = document.find("protocolConfiguration");
    // Null or a non-object here loads as a profile without a protocol, not as an error.
    if (protocol != document.end() && protocol->is_object()) {
        // A missing type reads as empty text and fails as well. The whole profile is refused,
        // because the fields below have meaning just for IKEv2.
        if (textOf(*protocol, "type") != QLatin1String("ikev2")) {
            return SystemVpnError{SystemVpnErrorCode::configurationInvalid,
                                  QStringLiteral("the protocol is not IKEv2")};
        }
        const json &p = *protocol;
        VpnIkev2Protocol ikev2;
        ikev2.serverAddress = textOf(p, "serverAddress");
        ikev2.username = textOf(p, "username");
        ikev2.passwordReference = QByteArray::fromBase64(textOf(p, "passwordReference").toLatin1());
        ikev2.authenticationMethod =
            valueOf(kAuthentication, p, "authenticationMethod", ikev2.authenticationMethod);
        ikev2.useExtendedAuthentication = flagOf(p, "useExtendedAuthentication", false);
        ikev2.localIdentifier = textOf(p, "localIdentifier");
        ikev2.remoteIdentifier = textOf(p, "remoteIdentifier");
        ikev2.deadPeerDetectionRate =
            valueOf(kDpd, p, "deadPeerDetectionRate", ikev2.deadPeerDetectionRate);
        ikev2.enablePFS = flagOf(p, "enablePFS", false);
        ikev2.disconnectOnSleep = flagOf(p, "disconnectOnSleep", false);
        const auto ike = p.find("ikeSecurityAssociationParameters");
        // A value that is not an object yields default parameters, the same result as a missing
        // key.
        if (ike != p.end()) ikev2.ikeSecurityAssociationParameters = parametersFrom(*ike);
        const auto child = p.find("childSecurityAssociationParameters");
        if (child != p.end()) ikev2.childSecurityAssociationParameters = parametersFrom(*child);
        profile.protocolConfiguration = ikev2;
    }
    return profile;
}
