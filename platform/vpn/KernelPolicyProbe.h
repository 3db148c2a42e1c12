#pragma once

#include <QString>
#include <QStringList>
#include <optional>

// Whether the kernel's IPsec policies let a datagram of the user's out, asked the way any
// program may: a UDP socket's connect() looks up the route and the policies for its
// destination, and fails with EPERM where a drop policy holds the datagram, without sending
// anything and without waking anyone. The kernel's policies themselves are readable by root
// only. The destination is a documentation address of each family (192.0.2.1, 2001:db8::1),
// which nothing uses, or where the machine has no route to it, one the caller names (the
// server being connected to: the block leaves only its IKE ports open).
class KernelPolicyProbe final {
public:
    // What the kernel does with a datagram to the outside.
    enum class Way {
        open,     // it leaves
        held,     // a drop policy holds it
        noRoute,  // nothing leaves: no route, or no source but the tunnel's
    };
    struct Family {
        Way way = Way::noRoute;
        QString source;  // the address it leaves from, when open
    };
    struct Look {
        Family ipv4;
        Family ipv6;
    };

    // `networkNamespace`: the name (as `ip netns` knows it) of the namespace charon runs in;
    // empty: the process's own. Another one needs the right to enter it.
    explicit KernelPolicyProbe(QString networkNamespace = {});

    // `tunnelSources`: the addresses of a tunnel that is up, whose datagrams its own policies
    // take; what every other address of the machine sends is what the block must hold beneath
    // it, and each is asked for. `destinations`: where to ask about when the documentation
    // address of the family has no route. Nothing, with the reason, when the namespace can't
    // be entered.
    std::optional<Look> look(const QStringList &tunnelSources, const QStringList &destinations,
                             QString *error = nullptr) const;

    static QString describe(const Look &look);

private:
    const QString m_namespace;
};
