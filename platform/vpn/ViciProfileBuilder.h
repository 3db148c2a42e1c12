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
