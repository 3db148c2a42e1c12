// The kernel probe against the kernel's own policies and routes, in a network namespace of
// the test's (root): the block, a tunnel's policy above it, the block gone beneath a tunnel,
// no route out.
#include "platform/vpn/KernelPolicyProbe.h"

#include <gtest/gtest.h>

#include <unistd.h>
#include <QProcess>

namespace {

using Way = KernelPolicyProbe::Way;

class KernelPolicyProbeTest : public ::testing::Test {
protected:
    // Skipping here also skips the test body, but TearDown() still runs, with m_namespace empty.
    // The pid in the name keeps two runs at the same time out of each other's namespace.
    void SetUp() override {
        if (::geteuid() != 0) GTEST_SKIP() << "needs root for a network namespace";
        m_namespace = QStringLiteral("quorlin-probe-%1").arg(::getpid());
        // Runs outside, since `ip -n` can't enter a namespace that isn't made yet.
        ASSERT_EQ(ip({"netns", "add", m_namespace}, false), 0);
        // Both ends of the veth pair go up because one end has no carrier while its peer is down.
        // `nodad` skips duplicate address detection, which would leave fd55::2 tentative and
        // unusable as a source for a moment.
        for (const char *command :
             {"link set lo up", "link add out0 type veth peer name out1", "link set out1 up",
              "link set out0 up", "addr add 10.55.0.2/24 dev out0",
              "-6 addr add fd55::2/64 dev out0 nodad"}) {
            ASSERT_EQ(ip(QString::fromLatin1(command).split(' ')), 0) << command;
        }
    }
    void TearDown() override {
        // Empty means SetUp() skipped before naming a namespace, so there is nothing to delete.
        // The veth pair goes with the namespace.
        if (!m_namespace.isEmpty()) ip({"netns", "del", m_namespace}, false);
    }
    // `ip` in the namespace (or, without `inside`, as it stands); its exit status.
    int ip(const QStringList &arguments, bool inside = true) const {
        QProcess process;
        process.start(QStringLiteral("ip"),
                      (inside ? QStringList{"-n", m_namespace} : QStringList{}) + arguments);
        process.waitForFinished(10000);
        return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    }

    QString m_namespace;
};

// Commands are split at each single space, so the two literals must join with exactly one blank
// between them.
const char *const kBlock4 =
    "xfrm policy add src 0.0.0.0/0 dst 0.0.0.0/0 dir out action block "
    "priority 2500";
const char *const kBlock6 = "xfrm policy add src ::/0 dst ::/0 dir out action block priority 2500";
// A tunnel's address, which the kernel picks for the outside, and its policy above the block.
const char *const kTunnelAddress = "addr add 10.99.0.5/32 dev out0";
// The kernel takes `src` only if the address is already local, so kTunnelAddress has to run before
// this.
const char *const kTunnelRoute = "route add default via 10.55.0.1 src 10.99.0.5";
const char *const kTunnelPolicy =
    "xfrm policy add src 10.99.0.5/32 dst 0.0.0.0/0 dir out action allow priority 100";
const char *const kRoute4 = "route add default via 10.55.0.1";
const char *const kRoute6 = "-6 route add default via fd55::1";

TEST_F(KernelPolicyProbeTest, TellsWhatTheKernelLetsOutFromEveryAddressButTheTunnels) {
    struct Case {
        const char *what;
        std::vector<const char *> commands;
        QStringList tunnel;
        QStringList destinations;
        Way ipv4;
        const char *ipv4Source;
        Way ipv6;
    };
    const Case cases[] = {
        {"nothing held", {kRoute4, kRoute6}, {}, {}, Way::open, "10.55.0.2", Way::open},
        {"the block", {kRoute4, kRoute6, kBlock4, kBlock6}, {}, {}, Way::held, "", Way::held},
        {"IPv4 held alone", {kRoute4, kRoute6, kBlock4}, {}, {}, Way::held, "", Way::open},
        {"a tunnel above the block",
         {kTunnelAddress, kTunnelRoute, kRoute6, kTunnelPolicy, kBlock4, kBlock6},
         {"10.99.0.5"},
         {},
         Way::held,
         "",
         Way::held},
        {"a tunnel with the block gone beneath it",
         {kTunnelAddress, kTunnelRoute, kRoute6, kTunnelPolicy},
         {"10.99.0.5"},
         {},
         Way::open,
         "10.55.0.2",
         Way::open},
        {"a tunnel no one named",
         {kTunnelAddress, kTunnelRoute, kRoute6, kTunnelPolicy, kBlock4, kBlock6},
         {},
         {},
         Way::open,
         "10.99.0.5",
         Way::held},
        {"no route out", {}, {}, {}, Way::noRoute, "", Way::noRoute},
        {"no route to the documentation address, one to the server",
         {"route add 10.77.0.0/16 via 10.55.0.1", kBlock4},
         {},
         {"10.77.0.1", "fd77::1"},
         Way::held,
         "",
         Way::noRoute},
    };
    for (const Case &c : cases) {
        // The cases share one namespace, so each round first clears what the last one added.
        ASSERT_EQ(ip({"xfrm", "policy", "flush"}), 0);
        ip({"route", "flush", "table", "main", "proto", "boot"});
        ip({"-6", "route", "del", "default"});
        ip({"addr", "del", "10.99.0.5/32", "dev", "out0"});
        for (const char *command : c.commands) {
            ASSERT_EQ(ip(QString::fromLatin1(command).split(' ')), 0) << c.what << ": " << command;
        }
        QString error;
        const auto look = KernelPolicyProbe(m_namespace).look(c.tunnel, c.destinations, &error);
        ASSERT_TRUE(look) << c.what << ": " << error.toStdString();
        const std::string seen =
            c.what + std::string(": ") + KernelPolicyProbe::describe(*look).toStdString();
        EXPECT_EQ(look->ipv4.way, c.ipv4) << seen;
        // Only an open way has its source compared; the empty strings in the other cases are
        // fillers.
        if (c.ipv4 == Way::open) {
            EXPECT_EQ(look->ipv4.source, c.ipv4Source) << seen;
        }
        EXPECT_EQ(look->ipv6.way, c.ipv6) << seen;
    }
}

// A plain TEST without the fixture, so it isn't skipped for a user who isn't root.
TEST(KernelPolicyProbe, ANamespaceThatIsntThereIsSaid) {
    QString error;
    EXPECT_FALSE(KernelPolicyProbe(QStringLiteral("quorlin-probe-none")).look({}, {}, &error));
    EXPECT_TRUE(error.contains("quorlin-probe-none")) << error.toStdString();
}

}  // namespace
