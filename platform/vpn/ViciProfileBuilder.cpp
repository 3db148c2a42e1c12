#include "platform/vpn/ViciProfileBuilder.h"

#include <QHostAddress>
#include <QRegularExpression>

#include <array>

namespace {

QByteArray encryptionName(VpnEncryptionAlgorithm algorithm) {
    switch (algorithm) {
        case VpnEncryptionAlgorithm::aes128:
            return "aes128";
        case VpnEncryptionAlgorithm::aes256:
            return "aes256";
        case VpnEncryptionAlgorithm::aes128gcm:
            return "aes128gcm16";
        case VpnEncryptionAlgorithm::aes256gcm:
            return "aes256gcm16";
    }
    return "aes256";
}

bool isAead(VpnEncryptionAlgorithm algorithm) {
    return algorithm == VpnEncryptionAlgorithm::aes128gcm ||
           algorithm == VpnEncryptionAlgorithm::aes256gcm;
}

QByteArray integrityName(VpnIntegrityAlgorithm algorithm) {
    switch (algorithm) {
        case VpnIntegrityAlgorithm::sha256:
            return "sha256";
        case VpnIntegrityAlgorithm::sha384:
            return "sha384";
        case VpnIntegrityAlgorithm::sha512:
            return "sha512";
    }
    return "sha256";
}

// A group left to the system gets a strong one: an elliptic curve first, and a 2048-bit
// MODP group for servers without it.
QList<QByteArray> groupNames(VpnDiffieHellmanGroup group) {
    switch (group) {
        case VpnDiffieHellmanGroup::automatic:
            return {"ecp256", "modp2048"};
        case VpnDiffieHellmanGroup::modp2048:
            return {"modp2048"};
        case VpnDiffieHellmanGroup::modp3072:
            return {"modp3072"};
        case VpnDiffieHellmanGroup::modp4096:
            return {"modp4096"};
        case VpnDiffieHellmanGroup::ecp256:
            return {"ecp256"};
        case VpnDiffieHellmanGroup::ecp384:
            return {"ecp384"};
    }
    return {"ecp256"};
}

QList<QByteArray> ikeProposals(const VpnSecurityAssociationParameters &p) {
    QList<QByteArray> out;
    const QByteArray integrity = isAead(p.encryptionAlgorithm)
                                     ? "prf" + integrityName(p.integrityAlgorithm)
                                     : integrityName(p.integrityAlgorithm);
    for (const QByteArray &group : groupNames(p.diffieHellmanGroup)) {
        out << encryptionName(p.encryptionAlgorithm) + '-' + integrity + '-' + group;
    }
    return out;
}

QList<QByteArray> espProposals(const VpnSecurityAssociationParameters &p, bool pfs) {
    QByteArray base = encryptionName(p.encryptionAlgorithm);
    if (!isAead(p.encryptionAlgorithm)) base += '-' + integrityName(p.integrityAlgorithm);
    if (!pfs) return {base};
    QList<QByteArray> out;
    for (const QByteArray &group : groupNames(p.diffieHellmanGroup)) out << base + '-' + group;
    return out;
}

std::optional<int> dpdSeconds(VpnDeadPeerDetectionRate rate) {
    switch (rate) {
        case VpnDeadPeerDetectionRate::none:
            return std::nullopt;
        case VpnDeadPeerDetectionRate::low:
            return 30 * 60;
        case VpnDeadPeerDetectionRate::medium:
            return 10 * 60;
        case VpnDeadPeerDetectionRate::high:
            return 60;
    }
    return std::nullopt;
}

long long milliseconds(double seconds) {
    return (long long)(seconds * 1000);
}

// Shunts are installed by "trap" as soon as they are loaded, and need no peer.
ViciMessage shunt(const QList<QByteArray> &local, const QList<QByteArray> &remote,
                  const char *mode) {
    ViciMessage child;
    child.addList("local_ts", local)
        .addList("remote_ts", remote)
        .add("mode", mode)
        .add("start_action", "trap");
    return child;
}

// Neighbour and router discovery: ICMPv6 types 133 to 137, any code, one pass each. charon
// carries an ICMP type and code as one port (type << 8 | code) and hands the kernel a port and
// a mask, so a range over several types reached the kernel widened to the aligned block around
// it: 133 to 137 became types 128 to 143, echo requests to any address included. A range of
// one type and all its codes is exactly what such a mask holds.
void addDiscoveryPasses(ViciMessage &children, const QByteArray &name) {
    for (int type = 133; type <= 137; ++type) {
        const QByteArray selector = "::/0[ipv6-icmp/" + QByteArray::number(type << 8) + '-' +
                                    QByteArray::number(type << 8 | 0xff) + ']';
        children.addSection(name + '-' + QByteArray::number(type),
                            shunt({selector}, {selector}, "pass"));
    }
}

// The kill switch's drops lose to every policy charon gives a priority of its own (a tunnel's,
// a pass), whatever their selectors.
const long long kKillSwitchDropPriority = 1000000;

using AddressBits = std::array<quint8, 16>;

bool bitAt(const AddressBits &address, int bit) {
    return (address[std::size_t(bit / 8)] >> (7 - bit % 8)) & 1;
}

bool samePrefix(const AddressBits &a, const AddressBits &b, int length) {
    for (int bit = 0; bit < length; ++bit) {
        if (bitAt(a, bit) != bitAt(b, bit)) return false;
    }
    return true;
}

QByteArray cidr(const AddressBits &prefix, int length, bool ipv6) {
    QHostAddress address;
    if (ipv6) {
        Q_IPV6ADDR bytes;
        for (std::size_t i = 0; i < 16; ++i) bytes[int(i)] = prefix[i];
        address.setAddress(bytes);
    } else {
        address.setAddress(quint32(prefix[0]) << 24 | quint32(prefix[1]) << 16 |
                           quint32(prefix[2]) << 8 | prefix[3]);
    }
    return address.toString().toLatin1() + '/' + QByteArray::number(length);
}

// The ranges under `prefix`/`length` that hold none of `excluded`: the whole range when it
// holds none, else its two halves in turn.
void coverExcept(AddressBits prefix, int length, int bits, const std::vector<AddressBits> &excluded,
                 bool ipv6, QList<QByteArray> &out) {
    bool holdsOne = false;
    for (const AddressBits &address : excluded)
        holdsOne = holdsOne || samePrefix(prefix, address, length);
    if (!holdsOne) {
        out << cidr(prefix, length, ipv6);
        return;
    }
    if (length == bits) return;
    coverExcept(prefix, length + 1, bits, excluded, ipv6, out);
    prefix[std::size_t(length / 8)] |= quint8(1 << (7 - length % 8));
    coverExcept(prefix, length + 1, bits, excluded, ipv6, out);
}

}  // namespace

ViciProfileBuilder::ViciProfileBuilder(QString connectionName)
    : m_name(std::move(connectionName)) {}

QString ViciProfileBuilder::secretId() const {
    return m_name + QStringLiteral("-eap");
}

VpnResult<ViciMessage> ViciProfileBuilder::connection(const SystemVpnProfile &profile) const {
    if (!profile.protocolConfiguration) {
        return SystemVpnError{SystemVpnErrorCode::configurationInvalid,
                              QStringLiteral("the profile has no IKEv2 settings")};
    }
    const VpnIkev2Protocol &p = *profile.protocolConfiguration;
    if (p.serverAddress.isEmpty()) {
        return SystemVpnError{SystemVpnErrorCode::configurationInvalid,
                              QStringLiteral("the profile has no server address")};
    }
    if (!p.useExtendedAuthentication) {
        return SystemVpnError{SystemVpnErrorCode::configurationInvalid,
                              QStringLiteral("the profile must authenticate the user with EAP")};
    }
    ViciMessage connection;
    connection.add("version", "2")
        .addList("remote_addrs", {p.serverAddress.toUtf8()})
        // Both families: traffic of a family the tunnel doesn't carry would leave beside it.
        .addList("vips", {"0.0.0.0", "::"})
        // ESP in UDP always: it passes NAT, and userspace IPsec knows nothing else.
        .add("encap", true)
        .addList("proposals", ikeProposals(p.ikeSecurityAssociationParameters));
    if (const auto dpd = dpdSeconds(p.deadPeerDetectionRate)) {
        connection.add("dpd_delay", QByteArray::number(*dpd) + 's');
    }
    if (const auto minutes = p.ikeSecurityAssociationParameters.lifetimeMinutes) {
        connection.add("rekey_time", QByteArray::number(*minutes * 60) + 's');
    }
    ViciMessage &local = connection.appendSection("local-1");
    local.add("auth", "eap-mschapv2").add("eap_id", p.username);
    if (!p.localIdentifier.isEmpty()) local.add("id", p.localIdentifier);
    ViciMessage &remote = connection.appendSection("remote-1");
    // The server proves itself with a certificate from a trusted CA that names the remote
    // identifier (or the address when there is none).
    remote.add("auth", "pubkey")
        .add("id", p.remoteIdentifier.isEmpty() ? p.serverAddress : p.remoteIdentifier);
    ViciMessage &child = connection.appendSection("children").appendSection(m_name.toUtf8());
    child.addList("remote_ts", {"0.0.0.0/0", "::/0"})
        .addList("esp_proposals", espProposals(p.childSecurityAssociationParameters, p.enablePFS))
        .add("start_action", "none");
    if (const auto minutes = p.childSecurityAssociationParameters.lifetimeMinutes) {
        child.add("rekey_time", QByteArray::number(*minutes * 60) + 's');
    }
    ViciMessage message;
    message.addSection(m_name.toUtf8(), std::move(connection));
    return message;
}

ViciMessage ViciProfileBuilder::secret(const QString &username, const QByteArray &password) const {
    ViciMessage message;
    message.add("id", secretId())
        .add("type", "EAP")
        .add("data", password)
        .addList("owners", {username.toUtf8()});
    return message;
}

ViciMessage ViciProfileBuilder::unloadSecret() const {
    return ViciMessage().add("id", secretId());
}

ViciMessage ViciProfileBuilder::unloadConnection() const {
    return ViciMessage().add("name", m_name);
}

QString ViciProfileBuilder::ipv6BlockName() const {
    return m_name + QStringLiteral("-ipv6-block");
}

ViciMessage ViciProfileBuilder::ipv6Block() const {
    ViciMessage drop = shunt({"::/0"}, {"::/0"}, "drop");
    // The kernel applies policies to the loopback too: without this, a program that tries
    // ::1 first would hang until its time-out instead of falling back at once.
    ViciMessage loopback = shunt({"::1/128"}, {"::1/128"}, "pass");
    ViciMessage connection;
    ViciMessage &children = connection.appendSection("children");
    children.addSection("drop", std::move(drop));
    children.addSection("loopback", std::move(loopback));
    // Neighbour and router discovery stay on the link and carry nothing of the user's; without
    // them a server reached over IPv6 drops out of reach once the neighbour cache forgets its
    // router.
    addDiscoveryPasses(children, "neighbour-discovery");
    ViciMessage message;
    message.addSection(ipv6BlockName().toUtf8(), std::move(connection));
    return message;
}

ViciMessage ViciProfileBuilder::unloadIpv6Block() const {
    return ViciMessage().add("name", ipv6BlockName());
}

QString ViciProfileBuilder::ipv6BlockDropPolicy() const {
    return ipv6BlockName() + QStringLiteral("/drop");
}

QString ViciProfileBuilder::killSwitchName(int slot) const {
    return m_name +
           (slot == 0 ? QStringLiteral("-kill-switch-a") : QStringLiteral("-kill-switch-b"));
}

QStringList ViciProfileBuilder::killSwitchDropPolicies(int slot) const {
    const QString name = killSwitchName(slot);
    return {name + QStringLiteral("/drop-ipv4"), name + QStringLiteral("/drop-ipv6")};
}

ViciMessage ViciProfileBuilder::unloadKillSwitch(int slot) const {
    return ViciMessage().add("name", killSwitchName(slot));
}

QList<QByteArray> ViciProfileBuilder::rangesExcept(const QStringList &addresses, bool ipv6) {
    std::vector<AddressBits> excluded;
    for (const QString &text : addresses) {
        const QHostAddress address(text);
        AddressBits bits{};
        if (ipv6 && address.protocol() == QAbstractSocket::IPv6Protocol) {
            const Q_IPV6ADDR bytes = address.toIPv6Address();
            for (std::size_t i = 0; i < 16; ++i) bits[i] = bytes[int(i)];
        } else if (!ipv6 && address.protocol() == QAbstractSocket::IPv4Protocol) {
            const quint32 value = address.toIPv4Address();
            bits = {quint8(value >> 24), quint8(value >> 16), quint8(value >> 8), quint8(value)};
        } else {
            continue;
        }
        excluded.push_back(bits);
    }
    QList<QByteArray> out;
    coverExcept({}, 0, ipv6 ? 128 : 32, excluded, ipv6, out);
    return out;
}

ViciMessage ViciProfileBuilder::killSwitch(int slot, const QStringList &servers,
                                           bool userspaceIpsec) const {
    ViciMessage connection;
    ViciMessage &children = connection.appendSection("children");
    const auto drop = [&](const char *name, bool ipv6) {
        const QByteArray all = ipv6 ? "::/0" : "0.0.0.0/0";
        ViciMessage child =
            shunt({all}, userspaceIpsec ? rangesExcept(servers, ipv6) : QList{all}, "drop");
        child.add("priority", kKillSwitchDropPriority);
        children.addSection(name, std::move(child));
    };
    drop("drop-ipv4", false);
    drop("drop-ipv6", true);
    // The kernel applies policies to the loopback too.
    children.addSection("loopback-ipv4", shunt({"127.0.0.0/8"}, {"127.0.0.0/8"}, "pass"));
    children.addSection("loopback-ipv6", shunt({"::1/128"}, {"::1/128"}, "pass"));
    if (userspaceIpsec) {
        ViciMessage message;
        message.addSection(killSwitchName(slot).toUtf8(), std::move(connection));
        return message;
    }
    // IKE, and ESP in UDP, to the servers: the tunnel comes back through them.
    QList<QByteArray> ike;
    for (const QString &server : servers) {
        const QHostAddress address(server);
        if (address.isNull()) continue;
        const QByteArray host =
            address.toString().toLatin1() +
            (address.protocol() == QAbstractSocket::IPv6Protocol ? "/128" : "/32");
        ike << host + "[udp/500]" << host + "[udp/4500]";
    }
    for (const bool ipv6 : {false, true}) {
        QList<QByteArray> remote;
        for (const QByteArray &selector : ike) {
            if (selector.contains(':') == ipv6) remote << selector;
        }
        if (remote.isEmpty()) continue;
        children.addSection(ipv6 ? "ike-ipv6" : "ike-ipv4",
                            shunt({ipv6 ? "::/0" : "0.0.0.0/0"}, remote, "pass"));
    }
    // A lease is renewed with the DHCP server directly; a new one is asked for by broadcast.
    children.addSection("dhcp-ipv4", shunt({"0.0.0.0/0[udp/68]"}, {"0.0.0.0/0[udp/67]"}, "pass"));
    children.addSection("dhcp-ipv6", shunt({"::/0[udp/546]"}, {"::/0[udp/547]"}, "pass"));
    // Neighbour and router discovery stay on the link.
    addDiscoveryPasses(children, "discovery-ipv6");
    ViciMessage message;
    message.addSection(killSwitchName(slot).toUtf8(), std::move(connection));
    return message;
}

ViciMessage ViciProfileBuilder::initiate(double timeout) const {
    const QByteArray name = m_name.toUtf8();
    ViciMessage message;
    message.add("child", name)
        .add("ike", name)
        .add("timeout", milliseconds(timeout))
        .add("init-limits", false);
    return message;
}

ViciMessage ViciProfileBuilder::terminate(double timeout) const {
    ViciMessage message;
    message.add("ike", m_name).add("force", true).add("timeout", milliseconds(timeout));
    return message;
}

ViciMessage ViciProfileBuilder::listSas() const {
    return ViciMessage().add("ike", m_name).add("noblock", true);
}

ViciMessage ViciProfileBuilder::trustedCa(const QByteArray &pem) {
    return ViciMessage().add("type", "X509").add("flag", "CA").add("data", pem);
}

QList<QByteArray> ViciProfileBuilder::pemCertificates(const QByteArray &bundle) {
    static const QRegularExpression block(
        QStringLiteral("-----BEGIN CERTIFICATE-----[A-Za-z0-9+/=\\s]+-----END CERTIFICATE-----"));
    QList<QByteArray> out;
    auto matches = block.globalMatch(QString::fromLatin1(bundle));
    while (matches.hasNext()) out << matches.next().captured(0).toLatin1() + '\n';
    return out;
}
