#include "platform/vpn/ViciProfileBuilder.h"

#include <gtest/gtest.h>

#include <QHostAddress>
#include <algorithm>
#include <cmath>
#include <set>

namespace {

QPair<QHostAddress, int> subnet(const QByteArray &range) {
    return QHostAddress::parseSubnet(QString::fromLatin1(range));
}

// The ranges cover every address of the family but the excluded ones, each exactly once.
TEST(ViciProfileBuilder, RangesExceptCoverAllButTheGivenAddresses) {
    struct Case {
        const char *what;
        QStringList excluded;
        bool ipv6;
        QStringList outside;  // addresses that must be in exactly one range
        int expectedRanges;
    };
    const Case cases[] = {
        {"none", {}, false, {"0.0.0.0", "255.255.255.255"}, 1},
        {"one server",
         {"10.77.0.1"},
         false,
         {"10.77.0.0", "10.77.0.2", "0.0.0.0", "10.77.1.1"},
         32},
        {"two servers", {"10.77.0.1", "10.77.1.1"}, false, {"10.77.0.2", "10.77.1.0"}, 0},
        {"neighbours", {"10.77.0.0", "10.77.0.1"}, false, {"10.77.0.2", "10.76.255.255"}, 31},
        {"an address of the other family and a name are ignored",
         {"fd77::1", "vpn.example.com"},
         false,
         {"10.77.0.1"},
         1},
        {"IPv6", {"fd77::1"}, true, {"fd77::", "fd77::2", "::", "ffff::1"}, 128},
    };
    for (const Case &c : cases) {
        const QList<QByteArray> ranges = ViciProfileBuilder::rangesExcept(c.excluded, c.ipv6);
        if (c.expectedRanges) {
            EXPECT_EQ(ranges.size(), c.expectedRanges) << c.what;
        }
        long double covered = 0;
        for (const QByteArray &range : ranges) {
            const auto [network, length] = subnet(range);
            ASSERT_FALSE(network.isNull()) << c.what << ": " << range.constData();
            EXPECT_EQ(network.protocol() == QAbstractSocket::IPv6Protocol, c.ipv6) << c.what;
            covered += std::pow(2.0L, (c.ipv6 ? 128 : 32) - length);
        }
        for (const QString &text : c.excluded) {
            const QHostAddress address(text);
            for (const QByteArray &range : ranges) {
                EXPECT_FALSE(!address.isNull() && address.isInSubnet(subnet(range)))
                    << c.what << ": " << text.toStdString() << " in " << range.constData();
            }
        }
        for (const QString &text : c.outside) {
            int holders = 0;
            for (const QByteArray &range : ranges)
                holders += QHostAddress(text).isInSubnet(subnet(range));
            EXPECT_EQ(holders, 1) << c.what << ": " << text.toStdString();
        }
        // Together, every address of the family but the excluded ones of it (counted where a
        // long double holds the sum exactly; one IPv6 address out leaves one range of each
        // length).
        int excludedOfFamily = 0;
        for (const QString &text : c.excluded) {
            const QHostAddress address(text);
            excludedOfFamily += !address.isNull() &&
                                (address.protocol() == QAbstractSocket::IPv6Protocol) == c.ipv6;
        }
        if (!c.ipv6) {
            EXPECT_EQ(covered, std::pow(2.0L, 32) - excludedOfFamily) << c.what;
        } else {
            QList<int> lengths;
            for (const QByteArray &range : ranges) lengths << subnet(range).second;
            std::sort(lengths.begin(), lengths.end());
            for (int i = 0; i < lengths.size(); ++i) EXPECT_EQ(lengths[i], i + 1) << c.what;
        }
    }
}

// Kernel IPsec opens IKE to the server with pass policies over a drop of everything; with
// userspace IPsec, where a pass policy would route the server into charon's device too, the
// drops leave the server out and nothing else is passed but the loopback.
TEST(ViciProfileBuilder, KillSwitchOpensTheServerThePlatformsWay) {
    const ViciProfileBuilder builder(QStringLiteral("quorlin"));
    for (const bool userspace : {false, true}) {
        const ViciMessage message = builder.killSwitch(1, {QStringLiteral("10.77.0.1")}, userspace);
        const ViciMessage *connection = message.section("quorlin-kill-switch-b");
        ASSERT_TRUE(connection) << userspace;
        const ViciMessage *children = connection->section("children");
        ASSERT_TRUE(children);
        QStringList passes;
        for (const auto &entry : children->entries()) {
            EXPECT_EQ(entry.section->text("start_action"), "trap");
            if (entry.section->text("mode") == "pass") passes << QString::fromUtf8(entry.name);
        }
        const ViciMessage *drop = children->section("drop-ipv4");
        ASSERT_TRUE(drop);
        EXPECT_EQ(drop->integer("priority").value_or(0) > 0, true);
        const QList<QByteArray> remote = drop->list("remote_ts");
        if (userspace) {
            EXPECT_EQ(passes, (QStringList{"loopback-ipv4", "loopback-ipv6"}));
            EXPECT_EQ(remote, ViciProfileBuilder::rangesExcept({"10.77.0.1"}, false));
        } else {
            EXPECT_TRUE(passes.contains("ike-ipv4") && passes.contains("dhcp-ipv4") &&
                        passes.contains("discovery-ipv6-133"))
                << passes.join(' ').toStdString();
            EXPECT_EQ(remote, (QList<QByteArray>{"0.0.0.0/0"}));
            EXPECT_EQ(children->section("ike-ipv4")->list("remote_ts"),
                      (QList<QByteArray>{"10.77.0.1/32[udp/500]", "10.77.0.1/32[udp/4500]"}));
        }
        EXPECT_EQ(
            builder.killSwitchDropPolicies(1),
            (QStringList{"quorlin-kill-switch-b/drop-ipv4", "quorlin-kill-switch-b/drop-ipv6"}));
    }
}

// The kernel takes an ICMPv6 selector as a type and code under a mask: a selector over several
// types reaches it widened (133 to 137 became 128 to 143, echo requests included). Every
// discovery pass must span one type and all its codes, and together types 133 to 137 only.
TEST(ViciProfileBuilder, DiscoveryPassesHoldOneIcmpv6TypeEachAndOnlyTypes133To137) {
    const ViciProfileBuilder builder(QStringLiteral("quorlin"));
    struct Case {
        const char *what;
        ViciMessage message;
        QByteArray connection;
    };
    const Case cases[] = {
        {"the IPv6 block", builder.ipv6Block(), "quorlin-ipv6-block"},
        {"the kill switch", builder.killSwitch(0, {QStringLiteral("10.77.0.1")}, false),
         "quorlin-kill-switch-a"},
    };
    for (const Case &c : cases) {
        const ViciMessage *connection = c.message.section(c.connection);
        ASSERT_TRUE(connection && connection->section("children")) << c.what;
        std::set<int> types;
        for (const auto &entry : connection->section("children")->entries()) {
            for (const char *side : {"local_ts", "remote_ts"}) {
                for (const QByteArray &selector : entry.section->list(side)) {
                    if (!selector.contains("ipv6-icmp")) continue;
                    EXPECT_EQ(entry.section->text("mode"), "pass") << c.what;
                    // "::/0[ipv6-icmp/FROM-TO]", FROM and TO as type << 8 | code.
                    const QByteArray range = selector.mid(selector.indexOf('/', 4) + 1).chopped(1);
                    const int from = range.split('-').value(0).toInt();
                    const int to = range.split('-').value(1).toInt();
                    EXPECT_EQ(from >> 8, to >> 8) << c.what << ": " << selector.toStdString();
                    EXPECT_EQ(from & 0xff, 0) << c.what << ": " << selector.toStdString();
                    EXPECT_EQ(to & 0xff, 0xff) << c.what << ": " << selector.toStdString();
                    types.insert(from >> 8);
                }
            }
        }
        EXPECT_EQ(types, (std::set<int>{133, 134, 135, 136, 137})) << c.what;
    }
}

}  // namespace
