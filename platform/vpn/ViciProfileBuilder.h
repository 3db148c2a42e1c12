#pragma once

#include "platform/vpn/SystemVpnProfile.h"
#include "platform/vpn/ViciMessage.h"
#include "platform/vpn/VpnResult.h"

#include <QByteArray>
#include <QList>
#include <QString>

// The VICI messages of one profile's connection in charon, all under one name: the
// connection itself (load-conn), its EAP secret (load-shared), and the commands that start,
// stop, list and remove it. Pure functions of the profile: nothing here talks to charon.
class ViciProfileBuilder final {
public:
    explicit ViciProfileBuilder(QString connectionName);

    const QString &connectionName() const { return m_name; }
    // The id of the connection's EAP secret inside charon.
    QString secretId() const;

    // The load-conn message; fails (configurationInvalid) when the profile can't be one.
    VpnResult<ViciMessage> connection(const SystemVpnProfile &profile) const;
    // The load-shared message that hands charon the password, for the profile's user only.
    ViciMessage secret(const QString &username, const QByteArray &password) const;
    ViciMessage unloadSecret() const;
    ViciMessage unloadConnection() const;
    // The load-conn message of the IPv6 block: from the start of an attempt until its tunnel
    // is gone, IPv6 goes into the tunnel or nowhere, so a server that assigns no IPv6 address
    // doesn't leave IPv6 open beside the tunnel. A connection of its own (a drop policy for
    // everything, the tunnel's more specific policies win over it) so that unloading it
    // removes the policies at once.
    ViciMessage ipv6Block() const;
    ViciMessage unloadIpv6Block() const;
    QString ipv6BlockName() const;
    // The load-conn message of the kill switch, which holds the machine's traffic while an
    // on-demand tunnel is down: drop policies for all IPv4 and IPv6, leaving open what
    // reconnecting needs (the loopback, IKE to `servers`, DHCP, neighbour and router
    // discovery). A tunnel's own policies are more specific and win over its drops, so it can
    // stay loaded beneath a tunnel that is up, and no swap between the two leaves a gap.
    //
    // It goes in one of two slots: a new one is loaded beside the old before the old one goes,
    // because charon replaces a connection loaded again under its name by taking its policies
    // out first. With userspace IPsec every policy becomes a route into charon's tunnel
    // device, a pass policy too: there the drops leave out the servers' addresses instead, and
    // DHCP and discovery are left to the kernel, which sends them past the routes.
    ViciMessage killSwitch(int slot, const QStringList &servers, bool userspaceIpsec) const;
    ViciMessage unloadKillSwitch(int slot) const;
    QString killSwitchName(int slot) const;
    static constexpr int killSwitchSlots = 2;
    // The names of the kill switch's drop policies, as charon lists them ("conn/child").
    QStringList killSwitchDropPolicies(int slot) const;
    QString ipv6BlockDropPolicy() const;
    // The CIDR ranges that cover every address of a family (IPv4 with `ipv6` false) except
    // the given ones, fewest first; addresses of the other family are ignored.
    static QList<QByteArray> rangesExcept(const QStringList &addresses, bool ipv6);
    // initiate and terminate with charon's own time-outs, in seconds.
    ViciMessage initiate(double timeout) const;
    ViciMessage terminate(double timeout) const;
    ViciMessage listSas() const;

    // A load-cert message for a trusted CA.
    static ViciMessage trustedCa(const QByteArray &pem);
    // The PEM certificates of a bundle file, each with its armour.
    static QList<QByteArray> pemCertificates(const QByteArray &bundle);

private:
    QString m_name;
};
