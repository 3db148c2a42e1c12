// What the tunnel layer costs while it sits connected with the kill switch on: CPU time and
// wake-ups (voluntary and involuntary context switches) of this process and of the lab's
// client charon over a stretch of idle time. Phases in turn: the watch as the program has it
// (with kernel ESP it asks the kernel itself, with userspace IPsec it hears the kernel's route
// news); then the same with charon's policies read every 30 seconds beside it, as the
// kernel-ESP watch used to (the anchor); then every 2 seconds, as the watch did before that.
// Between them, what one look of the kernel-ESP watch costs this process. It prints figures
// and judges nothing; the goal is absolute: the program and charon together under 0.1 % of a
// core and 1 wake-up per second. Run it inside the kernel-ESP stage's machine
// (tests/lab/vm/run-in-vm) for kernel ESP.
//
//   platform_tunnel_idle_benchmark [--seconds N]     (30 by default; each phase lasts N s)
//
// It needs root and network namespaces (the strongSwan lab, tests/lab/vpnlab). Left out: the
// application above the tunnel layer (the app's own idle benchmark measures it with a
// simulated tunnel), and the responder's charon (another machine in real use).
#include "Lab.h"
#include "bench/support/IdleCost.h"
#include "platform/vpn/CharonLink.h"
#include "platform/vpn/KernelPolicyProbe.h"
#include "platform/vpn/KernelRouteTable.h"
#include "platform/vpn/StrongSwanVpnManager.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTimer>
#include <cstdio>

namespace {

using IdleCost::Usage;

int seconds = 30;

bool waitUntil(const std::function<bool()> &done, int timeoutMs) {
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > timeoutMs) return false;
        IdleCost::idle(20);
    }
    return true;
}

// Lets the event loop run by itself and prints what it cost this process and charon.
void measure(const char *phase, qint64 charon) {
    const Usage ownBefore = IdleCost::ownUsage();
    const Usage charonBefore = IdleCost::processUsage(charon);
    IdleCost::idle(seconds * 1000);
    const Usage ownAfter = IdleCost::ownUsage();
    const Usage charonAfter = IdleCost::processUsage(charon);
    IdleCost::report(phase, "program", seconds, ownBefore, ownAfter);
    IdleCost::report(phase, "charon", seconds, charonBefore, charonAfter);
    const Usage together{
        ownAfter.cpuSeconds - ownBefore.cpuSeconds + charonAfter.cpuSeconds -
            charonBefore.cpuSeconds,
        ownAfter.wakeUps - ownBefore.wakeUps + charonAfter.wakeUps - charonBefore.wakeUps};
    IdleCost::report(phase, "together", seconds, Usage{}, together);
}

}  // namespace

int main(int argc, char **argv) {
    seconds = IdleCost::secondsFromArguments(argc, argv);
    QCoreApplication app(argc, argv);
    QString skip, error;
    const std::unique_ptr<Lab> lab = Lab::start({}, &skip, &error);
    if (!lab) {
        std::fprintf(stderr, "no lab: %s\n", qPrintable(skip.isEmpty() ? error : skip));
        return skip.isEmpty() ? 1 : 77;
    }
    QTemporaryDir home;
    StrongSwanVpnManager::Options options;
    options.viciSocket = lab->viciSocket();
    options.trustedCaFiles = {lab->caFile()};
    options.profilePath = home.filePath(QStringLiteral("vpn-profile.json"));
    options.networkNamespace = lab->clientNamespace();
    options.watchSleep = false;
    options.passwordResolver = [](const QByteArray &, QString *) {
        return std::optional<QByteArray>(Lab::defaultSecret().toUtf8());
    };
    StrongSwanVpnManager manager(options);
    bool loaded = false;
    manager.loadFromPreferences([&](auto) { loaded = true; });
    waitUntil([&] { return loaded; }, 10000);
    VpnIkev2Protocol ikev2;
    ikev2.serverAddress = lab->responders()[0].address;
    ikev2.username = Lab::defaultUser();
    ikev2.passwordReference = "lab";
    ikev2.useExtendedAuthentication = true;
    ikev2.remoteIdentifier = QStringLiteral("*.") + lab->domain();
    manager.profile().protocolConfiguration = ikev2;
    manager.profile().isEnabled = true;
    manager.profile().isOnDemandEnabled = true;
    bool saved = false;
    manager.saveToPreferences([&](auto) { saved = true; });
    waitUntil([&] { return saved; }, 10000);
    if (manager.startVpnTunnel() || !waitUntil(
                                        [&] {
                                            return manager.status() == SystemVpnStatus::connected &&
                                                   manager.isBlockingTraffic();
                                        },
                                        20000)) {
        std::fprintf(stderr, "the tunnel did not come up with the kill switch\n");
        return 1;
    }
    IdleCost::idle(1000);
    const qint64 charon = lab->clientPid();
    std::printf("userspace IPsec: %s\n", qPrintable(lab->value(QStringLiteral("LAB_IPSEC"))));
    measure("connected, kill switch on", charon);

    // One look as the program takes it in its own namespace (the lab's charon runs in another,
    // which the look is taken in, so that entering it once doesn't count).
    // Asked about the address the tunnel carries, the kernel picks the tunnel's own address:
    // the look asks from every other one too, as the watch's does while connected.
    const QStringList carried{lab->responders()[0].protectedAddress};
    runInNetworkNamespace(lab->clientNamespace(), [&carried] {
        const KernelPolicyProbe probe;
        const auto first = probe.look({}, carried);
        const QStringList tunnel{first ? first->ipv4.source : QString()};
        const int looks = 2000;
        const Usage before = IdleCost::ownUsage();
        std::optional<KernelPolicyProbe::Look> last;
        for (int look = 0; look < looks; ++look) last = probe.look(tunnel, carried);
        const Usage after = IdleCost::ownUsage();
        std::printf("one look of the kernel: %.1f us of CPU (%s; from all but %s: %s)\n",
                    (after.cpuSeconds - before.cpuSeconds) * 1e6 / looks,
                    first ? qPrintable(KernelPolicyProbe::describe(*first)) : "can't look",
                    qPrintable(tunnel.first()),
                    last ? qPrintable(KernelPolicyProbe::describe(*last)) : "can't look");
    });

    // The anchors: charon's policies read every 30 seconds, as the kernel-ESP watch used to,
    // and every 2 seconds, as the watch did before that.
    CharonLink::Options linkOptions;
    linkOptions.socketPath = lab->viciSocket();
    CharonLink link(linkOptions);
    link.open([](const VpnResult<> &) {});
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        link.listPolicies(ViciMessage().add("drop", true).add("pass", true),
                          [](const VpnResult<std::vector<ViciMessage>> &) {});
    });
    poll.start(30000);
    measure("the same, charon's policies read every 30 s", charon);
    poll.start(2000);
    measure("the same, charon's policies read every 2 s", charon);
    poll.stop();

    manager.stopVpnTunnel();
    waitUntil([&] { return manager.status() == SystemVpnStatus::disconnected; }, 10000);
    return 0;
}
