// What the tunnel layer costs while it sits connected with the kill switch on: CPU time and
// wake-ups (voluntary and involuntary context switches) of this process and of the lab's
// client charon over a stretch of idle time. Two phases: the watch as the program has it,
// then the same with charon's policies read every 2 seconds beside it, as the watch used to
// (the anchor). It prints figures and judges nothing; the goal is absolute: the program and
// charon together under 0.1 % of a core and 1 wake-up per second.
//
//   platform_tunnel_idle_benchmark [--seconds N]     (30 by default; each phase lasts N s)
//
// It needs root and network namespaces (the strongSwan lab, tests/lab/vpnlab). Left out: the
// application above the tunnel layer (the app's own idle benchmark measures it with a
// simulated tunnel), and the responder's charon (another machine in real use).
#include "Lab.h"
#include "platform/vpn/CharonLink.h"
#include "platform/vpn/StrongSwanVpnManager.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <sys/resource.h>
#include <unistd.h>

namespace {

int seconds = 30;

struct Usage {
    double cpuSeconds = 0;
    long wakeUps = 0;
};

Usage ownUsage() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const auto toSeconds = [](const timeval &time) {
        return double(time.tv_sec) + double(time.tv_usec) / 1e6;
    };
    return {toSeconds(usage.ru_utime) + toSeconds(usage.ru_stime),
            usage.ru_nvcsw + usage.ru_nivcsw};
}

// Another process's: its CPU time counts every thread's (ended ones too); its context
// switches are each living thread's.
Usage processUsage(qint64 pid) {
    Usage usage;
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (stat.open(QIODevice::ReadOnly)) {
        const QByteArray text = stat.readAll();
        const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
        // utime and stime are the 14th and 15th fields, the 12th and 13th after the name.
        if (fields.size() > 12) {
            usage.cpuSeconds =
                double(fields[11].toLongLong() + fields[12].toLongLong()) / sysconf(_SC_CLK_TCK);
        }
    }
    const QDir tasks(QStringLiteral("/proc/%1/task").arg(pid));
    for (const QString &task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile status(tasks.filePath(task + QStringLiteral("/status")));
        if (!status.open(QIODevice::ReadOnly)) continue;
        for (const QByteArray &line : status.readAll().split('\n')) {
            if (line.startsWith("voluntary_ctxt_switches:") ||
                line.startsWith("nonvoluntary_ctxt_switches:"))
                usage.wakeUps += line.mid(line.indexOf(':') + 1).trimmed().toLong();
        }
    }
    return usage;
}

void wait(int milliseconds) {
    QEventLoop loop;
    QTimer::singleShot(milliseconds, &loop, &QEventLoop::quit);
    loop.exec();
}

bool waitUntil(const std::function<bool()> &done, int timeoutMs) {
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > timeoutMs) return false;
        wait(20);
    }
    return true;
}

void report(const char *who, const char *phase, const Usage &before, const Usage &after) {
    const double cpu = after.cpuSeconds - before.cpuSeconds;
    const long wakeUps = after.wakeUps - before.wakeUps;
    std::printf("%-44s %-8s %3d s   CPU %7.3f s = %6.3f %% of a core   wake-ups %6ld = %6.2f /s\n",
                phase, who, seconds, cpu, 100.0 * cpu / seconds, wakeUps,
                double(wakeUps) / seconds);
}

// Lets the event loop run by itself and prints what it cost this process and charon.
void measure(const char *phase, qint64 charon) {
    const Usage ownBefore = ownUsage();
    const Usage charonBefore = processUsage(charon);
    wait(seconds * 1000);
    const Usage ownAfter = ownUsage();
    const Usage charonAfter = processUsage(charon);
    report("program", phase, ownBefore, ownAfter);
    report("charon", phase, charonBefore, charonAfter);
    Usage together{
        ownAfter.cpuSeconds - ownBefore.cpuSeconds + charonAfter.cpuSeconds -
            charonBefore.cpuSeconds,
        ownAfter.wakeUps - ownBefore.wakeUps + charonAfter.wakeUps - charonBefore.wakeUps};
    report("together", phase, Usage{}, together);
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char **argv) {
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::strcmp(argv[i], "--seconds") == 0) seconds = std::max(1, std::atoi(argv[i + 1]));
    }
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
    wait(1000);
    const qint64 charon = lab->clientPid();
    std::printf("userspace IPsec: %s\n", qPrintable(lab->value(QStringLiteral("LAB_IPSEC"))));
    measure("connected, kill switch on", charon);

    // The anchor: charon's policies read every 2 seconds, as the watch used to.
    CharonLink::Options linkOptions;
    linkOptions.socketPath = lab->viciSocket();
    CharonLink link(linkOptions);
    link.open([](const VpnResult<> &) {});
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        link.listPolicies(ViciMessage().add("drop", true).add("pass", true),
                          [](const VpnResult<std::vector<ViciMessage>> &) {});
    });
    poll.start(2000);
    measure("the same, charon's policies read every 2 s", charon);
    poll.stop();

    manager.stopVpnTunnel();
    waitUntil([&] { return manager.status() == SystemVpnStatus::disconnected; }, 10000);
    return 0;
}
