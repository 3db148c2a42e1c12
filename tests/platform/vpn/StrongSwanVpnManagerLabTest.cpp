// The strongSwan manager against real charons in network namespaces (tests/lab/vpnlab).
#include "Lab.h"
#include "platform/bundle/Bundle.h"
#include "platform/log/Log.h"
#include "platform/runtime/NotificationCenter.h"
#include "platform/vpn/StrongSwanVpnManager.h"
#include "platform/vpn/ViciCodec.h"
#include "platform/vpn/ViciConnection.h"
#include "support/TestHome.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLocalSocket>
#include <QRegularExpression>
#include <QTime>
#include <cstdio>
#include <map>
#include <mutex>
#include <set>

namespace {

using S = SystemVpnStatus;

Lab *g_lab = nullptr;

// Records every status the manager posts.
class StatusLog {
public:
    explicit StatusLog(SystemVpnManager &manager) : m_manager(manager) {
        m_observer = NotificationCenter::defaultCenter().addObserver(
            SystemVpnManager::statusDidChangeNotification,
            [this](const Notification &) { statuses.push_back(m_manager.status()); },
            manager.connection());
    }
    ~StatusLog() { NotificationCenter::defaultCenter().removeObserver(m_observer); }
    bool waitFor(S status, int timeoutMs = 10000) {
        return waitUntil([&] { return m_manager.status() == status; }, timeoutMs);
    }
    std::vector<S> statuses;

private:
    SystemVpnManager &m_manager;
    NotificationCenter::ObserverId m_observer;
};

// The sockets this process holds, by inode.
std::set<std::string> openSockets() {
    std::set<std::string> sockets;
    const QDir fds(QStringLiteral("/proc/self/fd"));
    for (const QString &fd :
         fds.entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot)) {
        const QString target = QFile::symLinkTarget(fds.filePath(fd));
        if (target.contains(QLatin1String("socket:"))) sockets.insert(target.toStdString());
    }
    return sockets;
}

// The ids of the shared secrets charon holds, asked without running the event loop, so that
// nothing the manager queued meanwhile reaches charon first.
QList<QByteArray> sharedSecretsNow() {
    QLocalSocket socket;
    socket.connectToServer(g_lab->viciSocket());
    if (!socket.waitForConnected(3000)) return {"(no charon)"};
    socket.write(*ViciCodec::encode({ViciPacketType::cmdRequest, "get-shared", {}}));
    QByteArray buffer;
    while (socket.waitForReadyRead(3000)) {
        buffer += socket.readAll();
        const ViciFrame frame = ViciCodec::takeFrame(buffer);
        if (frame.state == ViciFrame::State::incomplete) continue;
        const auto decoded = ViciCodec::decode(frame.payload);
        return decoded.packet ? decoded.packet->message.list("keys") : QList<QByteArray>{"?"};
    }
    return {"(no answer)"};
}

// The client's links to the responders: the wire below the tunnel.
QStringList labLinks(const Lab &lab) {
    QStringList links;
    for (std::size_t i = 0; i < lab.responders().size(); ++i)
        links << QStringLiteral("lab%1").arg(i);
    return links;
}

// Whether a `swanctl --list-pols` listing holds both drops of a kill switch.
bool listsKillSwitch(const QString &policies) {
    return policies.contains("-kill-switch-") && policies.contains("/drop-ipv4, DROP") &&
           policies.contains("/drop-ipv6, DROP");
}

// The kernel's IPsec policies in the client's namespace, one entry each: its first line names
// the selector, the next ones its direction and action (pass policies show none).
QStringList xfrmPolicies(const Lab &lab) {
    QString xfrm;
    lab.clientRun({"ip", "xfrm", "policy"}, &xfrm);
    QStringList entries;
    for (const QString &line : xfrm.split('\n')) {
        if (line.startsWith(QLatin1String("src ")))
            entries << line;
        else if (!entries.isEmpty())
            entries.last() += '\n' + line;
    }
    return entries;
}

// What the kernel enforces of the blocks at this moment, per family: with kernel ESP a drop
// policy out of the machine for the whole family; with userspace IPsec routes into charon's
// device in its table (220) that carry no tunnel's source address. `seen` says it in a line.
struct KernelBlock {
    bool ipv4 = false;
    bool ipv6 = false;
    QString seen;
};

KernelBlock kernelBlock(const Lab &lab) {
    KernelBlock block;
    if (lab.ipsec() == QLatin1String("kernel")) {
        QStringList drops;
        for (const QString &entry : xfrmPolicies(lab)) {
            if (!entry.contains(QLatin1String("dir out")) ||
                !entry.contains(QLatin1String("action block")))
                continue;
            const QString selector = entry.section('\n', 0, 0).simplified();
            block.ipv4 = block.ipv4 || selector == QLatin1String("src 0.0.0.0/0 dst 0.0.0.0/0");
            block.ipv6 = block.ipv6 || selector == QLatin1String("src ::/0 dst ::/0");
            drops << selector;
        }
        block.seen = QStringLiteral("xfrm drops out: ") +
                     (drops.isEmpty() ? QStringLiteral("none") : drops.join(QLatin1String(", ")));
        return block;
    }
    int counts[2] = {0, 0};
    for (const bool ipv6 : {false, true}) {
        QString routes;
        lab.clientRun({"ip", ipv6 ? "-6" : "-4", "route", "show", "table", "220"}, &routes);
        for (const QString &route : routes.split('\n', Qt::SkipEmptyParts)) {
            if (!route.contains(QLatin1String(" src "))) ++counts[ipv6];
        }
    }
    block.ipv4 = counts[0] > 0;
    block.ipv6 = counts[1] > 0;
    block.seen = QStringLiteral("table 220: %1 IPv4 and %2 IPv6 routes of the block")
                     .arg(counts[0])
                     .arg(counts[1]);
    return block;
}

class StrongSwanLab : public LabSuite {
protected:
    static void SetUpTestSuite() {
        s_machineResolvConf = machineResolvConf();
        startLab({QString(), QStringLiteral("domain=other.test"), QStringLiteral("ipv6=yes")});
        g_lab = s_lab;
    }
    static void TearDownTestSuite() {
        LabSuite::TearDownTestSuite();
        // The lab's charons write name servers only into their own file.
        EXPECT_EQ(machineResolvConf(), s_machineResolvConf);
    }
    static QByteArray machineResolvConf() {
        QFile file(QStringLiteral("/etc/resolv.conf"));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(unreadable)");
    }
    static inline QByteArray s_machineResolvConf;

    StrongSwanVpnManager::Options options() const {
        StrongSwanVpnManager::Options o;
        o.viciSocket = s_lab->viciSocket();
        o.trustedCaFiles = {s_lab->caFile()};
        o.watchSleep = false;
        // charon's answers and the tunnel take as many times as long as everything else here.
        o.connectTimeout = 10 * testTimeScale();
        o.requestTimeout = ViciConnection::defaultTimeout * testTimeScale();
        o.restartDelay = 0.05;
        o.restartDelayMax = 1;
        o.watchInterval = 0.2;
        o.networkNamespace = s_lab->clientNamespace();
        o.passwordResolver = [](const QByteArray &reference,
                                QString *error) -> std::optional<QByteArray> {
            if (reference == "good") return Lab::defaultSecret().toUtf8();
            if (reference == "wrong") return QByteArray("not-the-secret");
            *error = QStringLiteral("no such item");
            return std::nullopt;
        };
        return o;
    }

    static SystemVpnProfile profile(const QString &server, const QByteArray &reference = "good") {
        SystemVpnProfile p;
        p.localizedDescription = QStringLiteral("Lab (IKEV2)");
        p.isEnabled = true;
        VpnIkev2Protocol ikev2;
        ikev2.serverAddress = server;
        ikev2.username = Lab::defaultUser();
        ikev2.passwordReference = reference;
        ikev2.authenticationMethod = VpnAuthenticationMethod::certificate;
        ikev2.useExtendedAuthentication = true;
        ikev2.localIdentifier = QStringLiteral("8F2E0D1C-0000-4000-8000-000000000001");
        ikev2.remoteIdentifier = QStringLiteral("*.") + s_lab->domain();
        ikev2.deadPeerDetectionRate = VpnDeadPeerDetectionRate::high;
        ikev2.enablePFS = true;
        ikev2.disconnectOnSleep = true;
        p.protocolConfiguration = ikev2;
        return p;
    }

    static void load(SystemVpnManager &manager) {
        bool done = false;
        manager.loadFromPreferences([&](std::optional<SystemVpnError> error) {
            EXPECT_FALSE(error);
            done = true;
        });
        ASSERT_TRUE(waitUntil([&] { return done; }));
    }
    static void save(SystemVpnManager &manager, const SystemVpnProfile &p) {
        manager.profile() = p;
        bool done = false;
        manager.saveToPreferences([&](std::optional<SystemVpnError> error) {
            EXPECT_FALSE(error) << (error ? error->description().toStdString() : "");
            done = true;
        });
        ASSERT_TRUE(waitUntil([&] { return done; }));
    }
    static void connect(StrongSwanVpnManager &manager, StatusLog &log, const SystemVpnProfile &p) {
        load(manager);
        save(manager, p);
        ASSERT_FALSE(manager.startVpnTunnel());
        ASSERT_TRUE(log.waitFor(S::connected));
    }
    static void disconnect(StrongSwanVpnManager &manager, StatusLog &log) {
        manager.stopVpnTunnel();
        ASSERT_TRUE(log.waitFor(S::disconnected));
    }

    static SystemVpnProfile onDemand(SystemVpnProfile p) {
        p.isOnDemandEnabled = true;
        p.onDemandRules = std::vector<VpnOnDemandRule>{{VpnInterfaceType::any}};
        return p;
    }
    // What the user's switch does: on-demand off, then the stop.
    static void switchOff(StrongSwanVpnManager &manager) {
        SystemVpnProfile p = manager.profile();
        p.isOnDemandEnabled = false;
        p.onDemandRules.reset();
        save(manager, p);
        manager.stopVpnTunnel();
    }
    static QString charonPolicies() {
        QString policies;
        s_lab->clientSwanctl({"--list-pols"}, &policies);
        return policies;
    }
    // What the kernel does with the traffic: its IPsec policies, and the routes of charon's
    // table (userspace IPsec routes the policies into its device), for failure messages.
    static std::string kernelState() {
        QString xfrm, routes4, routes6;
        s_lab->clientRun({"ip", "xfrm", "policy"}, &xfrm);
        s_lab->clientRun({"ip", "-4", "route", "show", "table", "220"}, &routes4);
        s_lab->clientRun({"ip", "-6", "route", "show", "table", "220"}, &routes6);
        return ("\nxfrm policies:\n" + xfrm + "table 220:\n" + routes4 + routes6 +
                "the hold between two charons: " + (holdInKernel() ? "in place" : "none") +
                "\ncharon:\n" + charonPolicies())
            .toStdString();
    }
    // Whether the hold that charon's shut-down step makes while a kill switch is loaded (a
    // routing rule into a table of its own, until the next charon's start) is in the kernel.
    static bool holdInKernel() {
        QString rules;
        s_lab->clientRun({"ip", "rule", "show"}, &rules);
        return rules.contains(QLatin1String("lookup 221"));
    }
    static bool killSwitchInCharon() { return listsKillSwitch(charonPolicies()); }
    // The responder ends our tunnel and, with `refuse`, takes no new one until it is told
    // to again.
    static void serverEndsTunnel(bool refuse) {
        if (refuse) {
            const QString none = s_lab->dir() + "/no-connections.conf";
            QFile file(none);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write("connections {}\n");
            file.close();
            ASSERT_EQ(s_lab->responderSwanctl(0, {"--load-conns", "--file", none}), 0);
        }
        ASSERT_EQ(s_lab->responderSwanctl(0, {"--terminate", "--ike", "lab"}), 0);
    }
    static void serverTakesTunnelsAgain() {
        ASSERT_EQ(s_lab->responderSwanctl(0, {"--load-conns"}), 0);
    }
    // Addresses outside every tunnel, one per family: neither may be reached while blocked.
    static QStringList outsideAddresses() {
        return {s_lab->responders()[1].address, s_lab->outsideAddress6()};
    }
    static QStringList clientLinks() { return labLinks(*s_lab); }
    // Once the block is out: nothing of it left in the kernel, no hold of charon's shut-down
    // step, and the outside answering again. `what` names the case in each failure.
    static void expectNothingHeld(const std::string &what) {
        // What is left goes as charon answers the program; a probe that waits for an answer
        // would hold the program's event loop meanwhile.
        EXPECT_TRUE(waitUntil(
            [] {
                const KernelBlock held = kernelBlock(*s_lab);
                return !held.ipv4 && !held.ipv6;
            },
            5000))
            << what << kernelState();
        for (const QString &address : outsideAddresses()) {
            EXPECT_TRUE(waitUntil([&] { return s_lab->clientReaches(address); }, 3000))
                << what << ": " << address.toStdString() << kernelState();
        }
        const KernelBlock left = kernelBlock(*s_lab);
        EXPECT_FALSE(left.ipv4 || left.ipv6) << what << ": " << left.seen.toStdString();
        EXPECT_FALSE(holdInKernel()) << what << kernelState();
    }
    static QString routes(const char *family) {
        QString out;
        s_lab->clientRun({"ip", family, "route", "show", "table", "220"}, &out);
        return out;
    }

    TestHome m_home;
};

// A program of the user's that sends a datagram every few milliseconds to each target from
// the client's namespace, whatever the routes say, until it goes.
class DatagramSender {
public:
    static constexpr int port = 33533;
    DatagramSender(const Lab &lab, const QStringList &targets, int intervalMs = 3) {
        static const char *const script = R"(
import socket, sys, time
port, gap = int(sys.argv[1]), float(sys.argv[2]) / 1000
targets = []
for address in sys.argv[3:]:
    family = socket.AF_INET6 if ':' in address else socket.AF_INET
    sock = socket.socket(family, socket.SOCK_DGRAM)
    sock.setblocking(False)
    targets.append((sock, address))
print('sending', flush=True)
n = 0
while True:
    for sock, address in targets:
        try:
            sock.sendto(b'%d' % n, (address, port))
        except OSError:
            pass
    n += 1
    time.sleep(gap)
)";
        m_process.start(QStringLiteral("ip"),
                        QStringList{"netns", "exec", lab.clientNamespace(), "python3", "-c", script,
                                    QString::number(port), QString::number(intervalMs)} +
                            targets);
        m_started = m_process.waitForReadyRead(10000) &&
                    m_process.readAllStandardOutput().contains("sending");
    }
    ~DatagramSender() {
        m_process.kill();
        m_process.waitForFinished(5000);
    }
    bool started() const { return m_started; }
    static QString filter() { return QStringLiteral("udp dst port %1").arg(port); }

private:
    QProcess m_process;
    bool m_started = false;
};

// What a capture of the sender's datagrams found: how many left, and the longest run of them
// without a pause (datagrams less than 100 ms apart, at the sender's pace of a few ms), with
// the time from its first to its last.
std::string leakSummary(const QStringList &packets) {
    if (packets.isEmpty()) return "none";
    std::vector<QTime> times;
    for (const QString &line : packets) {
        const QTime time = QTime::fromString(line.section(' ', 0, 0).left(12), "HH:mm:ss.zzz");
        if (time.isValid()) times.push_back(time);
    }
    std::sort(times.begin(), times.end());
    int longest = 0;
    int longestMs = 0;
    std::size_t runStart = 0;
    for (std::size_t i = 0; i < times.size(); ++i) {
        if (i > 0 && times[i - 1].msecsTo(times[i]) >= 100) runStart = i;
        if (int(i - runStart + 1) > longest) {
            longest = int(i - runStart + 1);
            longestMs = times[runStart].msecsTo(times[i]);
        }
    }
    return QStringLiteral("%1 datagrams, the longest run %2 over %3 ms; first %4; last %5")
        .arg(packets.size())
        .arg(longest)
        .arg(longestMs)
        .arg(packets.first(), packets.last())
        .toStdString();
}

// One road of the kill switch on the wire: the user's program sends to an outside address of
// each family every few milliseconds (none of them a server's: the block leaves the server
// being connected to open), and a capture below the tunnel keeps whatever leaves in the
// clear. stop() prints, naming the road and the IPsec mode, what left and what charon and the
// kernel held at that moment.
class ClearWatch {
public:
    ClearWatch(const Lab &lab, const char *road)
        : m_lab(lab),
          m_road(road),
          m_sender(lab, {lab.silentAddress(), lab.outsideAddress6()}),
          m_capture(lab, labLinks(lab), DatagramSender::filter()) {}
    bool started() const { return m_sender.started() && m_capture.started(); }
    // Ends the capture; answers the datagrams that left in the clear.
    QStringList stop() {
        const QStringList leaked = m_capture.stop();
        QString policies;
        m_lab.clientSwanctl({"--list-pols"}, &policies);
        std::printf("[   LAB    ] %s, IPsec %s: in the clear: %s; charon: %s; kernel: %s\n", m_road,
                    qPrintable(m_lab.ipsec()), leakSummary(leaked).c_str(),
                    listsKillSwitch(policies) ? "lists the kill switch's drops" : "no kill switch",
                    qPrintable(kernelBlock(m_lab).seen));
        std::fflush(stdout);
        return leaked;
    }

private:
    const Lab &m_lab;
    const char *m_road;
    DatagramSender m_sender;
    Lab::Capture m_capture;
};

// A capture holds everything sent until its end, the last datagram included: what a test
// does just before it stops the capture is what it most often checks.
TEST_F(StrongSwanLab, ACaptureHoldsWhatWasSentRightBeforeItsEnd) {
    const QString send = QStringLiteral(
        "import socket, sys\n"
        "socket.socket(socket.AF_INET, socket.SOCK_DGRAM).sendto(b'x', (sys.argv[1], 9))\n");
    for (int round = 0; round < 3; ++round) {
        Lab::Capture capture(*s_lab, {QStringLiteral("lab0")}, QStringLiteral("udp dst port 9"));
        ASSERT_TRUE(capture.started());
        ASSERT_EQ(s_lab->clientRun({"python3", "-c", send, s_lab->value("LAB_OUTSIDE4")}), 0);
        EXPECT_EQ(capture.stop().size(), 1) << "round " << round;
    }
}

TEST_F(StrongSwanLab, ViciConnectionSpeaksToCharon) {
    ViciConnection connection(s_lab->viciSocket());
    std::optional<VpnResult<ViciMessage>> version;
    QString unknownCommand, unknownEvent, known;
    bool doneAll = false;
    connection.request("version", {}, [&](VpnResult<ViciMessage> r) { version = r; });
    connection.request("no-such-command", {}, [&](VpnResult<ViciMessage> r) {
        unknownCommand = r ? "answered" : r.error().detail;
    });
    connection.registerEvent(
        "no-such-event", [&](VpnResult<> r) { unknownEvent = r ? "confirmed" : r.error().detail; });
    connection.registerEvent("ike-updown", [&](VpnResult<> r) {
        known = r ? "confirmed" : r.error().detail;
        doneAll = true;
    });
    ASSERT_TRUE(waitUntil([&] { return doneAll; }));
    ASSERT_TRUE(version && *version);
    EXPECT_EQ((*version)->text("daemon"), "charon");
    EXPECT_TRUE(unknownCommand.contains("no-such-command")) << unknownCommand.toStdString();
    EXPECT_TRUE(unknownEvent.contains("no-such-event")) << unknownEvent.toStdString();
    EXPECT_EQ(known, "confirmed");

    ViciConnection nowhere(s_lab->dir() + "/missing.vici");
    QString error;
    nowhere.request("version", {}, [&](VpnResult<ViciMessage> r) { error = r.error().detail; });
    ASSERT_TRUE(waitUntil([&] { return !error.isEmpty(); }));
    EXPECT_TRUE(error.contains("missing.vici")) << error.toStdString();
}

TEST_F(StrongSwanLab, ConnectsAndDisconnectsWithStatusesFromCharon) {
    StrongSwanVpnManager manager(options());
    StatusLog log(manager);
    load(manager);
    EXPECT_EQ(manager.status(), S::invalid);  // nothing stored yet
    save(manager, profile(s_lab->responders()[0].address));
    EXPECT_EQ(manager.status(), S::disconnected);

    const QDateTime before = QDateTime::currentDateTimeUtc().addSecs(-2);
    ASSERT_FALSE(manager.startVpnTunnel());
    EXPECT_EQ(manager.status(), S::connecting);
    ASSERT_TRUE(log.waitFor(S::connected));
    ASSERT_TRUE(manager.connectedDate());
    EXPECT_GE(*manager.connectedDate(), before);
    QString sas;
    s_lab->clientSwanctl({"--list-sas"}, &sas);
    EXPECT_TRUE(sas.contains("INSTALLED")) << sas.toStdString();
    // The address behind the server has no route but the tunnel.
    EXPECT_TRUE(s_lab->clientReaches(s_lab->responders()[0].protectedAddress));

    // A second manager (the program started again) finds the running tunnel.
    {
        StrongSwanVpnManager again(options());
        load(again);
        EXPECT_EQ(again.status(), S::connected);
        EXPECT_TRUE(again.connectedDate());
    }

    disconnect(manager, log);
    EXPECT_EQ(log.statuses, (std::vector<S>{S::disconnected, S::connecting, S::connected,
                                            S::disconnecting, S::disconnected}));
    s_lab->clientSwanctl({"--list-sas"}, &sas);
    EXPECT_FALSE(sas.contains("ESTABLISHED")) << sas.toStdString();
}

TEST_F(StrongSwanLab, StartWhileStoppingWaitsForTheOldTunnel) {
    StrongSwanVpnManager manager(options());
    StatusLog log(manager);
    connect(manager, log, profile(s_lab->responders()[0].address));
    log.statuses.clear();

    manager.stopVpnTunnel();
    save(manager, profile(s_lab->responders()[0].address));
    ASSERT_FALSE(manager.startVpnTunnel());
    ASSERT_TRUE(waitUntil([&] { return log.statuses.size() >= 4; }, 10000));
    EXPECT_EQ(log.statuses,
              (std::vector<S>{S::disconnecting, S::disconnected, S::connecting, S::connected}));
    disconnect(manager, log);
}

TEST_F(StrongSwanLab, FailedStartsEndDisconnected) {
    struct Case {
        const char *what;
        SystemVpnProfile profile;
    };
    SystemVpnProfile otherDomain = profile(s_lab->responders()[1].address);
    const Case cases[] = {
        {"wrong password", profile(s_lab->responders()[0].address, "wrong")},
        {"password not in the store", profile(s_lab->responders()[0].address, "missing")},
        {"certificate for another domain", otherDomain},
    };
    for (const Case &c : cases) {
        StrongSwanVpnManager manager(options());
        StatusLog log(manager);
        load(manager);
        save(manager, c.profile);
        ASSERT_FALSE(manager.startVpnTunnel()) << c.what;
        ASSERT_TRUE(log.waitFor(S::disconnected, 15000)) << c.what;
        EXPECT_EQ(log.statuses, (std::vector<S>{S::disconnected, S::connecting, S::disconnected}))
            << c.what;
        QString sas;
        s_lab->clientSwanctl({"--list-sas"}, &sas);
        EXPECT_FALSE(sas.contains(StrongSwanVpnManager::defaultConnectionName())) << c.what;
    }
}

TEST_F(StrongSwanLab, StopsWhileCharonStillTries) {
    StrongSwanVpnManager manager(options());
    StatusLog log(manager);
    load(manager);
    save(manager, profile(s_lab->silentAddress()));
    ASSERT_FALSE(manager.startVpnTunnel());
    waitUntil([] { return false; }, 300);  // charon is now sending into the void
    manager.stopVpnTunnel();
    ASSERT_TRUE(log.waitFor(S::disconnected, 5000));
    EXPECT_EQ(log.statuses,
              (std::vector<S>{S::disconnected, S::connecting, S::disconnecting, S::disconnected}));
}

TEST_F(StrongSwanLab, GivesUpOnASilentServerAfterTheConnectTimeout) {
    StrongSwanVpnManager::Options o = options();
    o.connectTimeout = 1;
    StrongSwanVpnManager manager(o);
    StatusLog log(manager);
    load(manager);
    save(manager, profile(s_lab->silentAddress()));
    QElapsedTimer clock;
    clock.start();
    ASSERT_FALSE(manager.startVpnTunnel());
    ASSERT_TRUE(log.waitFor(S::disconnected, 5000));
    EXPECT_LT(clock.elapsed(), 3000);
    EXPECT_EQ(log.statuses, (std::vector<S>{S::disconnected, S::connecting, S::disconnected}));
    // Nothing of the attempt lingers in charon.
    QString sas;
    ASSERT_TRUE(waitUntil(
        [&] {
            s_lab->clientSwanctl({"--list-sas"}, &sas);
            return !sas.contains(StrongSwanVpnManager::defaultConnectionName());
        },
        3000))
        << sas.toStdString();
}

TEST_F(StrongSwanLab, OnDemandBringsADroppedTunnelBack) {
    StrongSwanVpnManager manager(options());
    StatusLog log(manager);
    SystemVpnProfile p = profile(s_lab->responders()[0].address);
    p.isOnDemandEnabled = true;
    p.onDemandRules = std::vector<VpnOnDemandRule>{{VpnInterfaceType::any}};
    connect(manager, log, p);
    log.statuses.clear();

    // The server ends the tunnel.
    ASSERT_EQ(s_lab->responderSwanctl(0, {"--terminate", "--ike", "lab"}), 0);
    ASSERT_TRUE(waitUntil([&] { return log.statuses.size() >= 3; }, 10000));
    EXPECT_EQ(log.statuses, (std::vector<S>{S::disconnected, S::connecting, S::connected}));

    // Sleep takes it down; waking brings it back.
    log.statuses.clear();
    manager.prepareForSleep(true);
    ASSERT_TRUE(log.waitFor(S::disconnected));
    manager.prepareForSleep(false);
    ASSERT_TRUE(log.waitFor(S::connected));
    EXPECT_EQ(log.statuses,
              (std::vector<S>{S::disconnecting, S::disconnected, S::connecting, S::connected}));

    // A stop is final: nothing restarts.
    disconnect(manager, log);
    log.statuses.clear();
    EXPECT_FALSE(waitUntil([&] { return !log.statuses.empty(); }, 500));
}

TEST_F(StrongSwanLab, MissingCharonIsInvalidAndStartsFailAtOnce) {
    StrongSwanVpnManager::Options o = options();
    o.viciSocket = s_lab->dir() + "/nobody-here.vici";
    StrongSwanVpnManager manager(o);
    load(manager);
    save(manager, profile(s_lab->responders()[0].address));
    EXPECT_EQ(manager.status(), S::invalid);
    EXPECT_FALSE(manager.isCharonReachable());
    const auto error = manager.startVpnTunnel();
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code, SystemVpnErrorCode::connectionFailed);
    EXPECT_TRUE(error->description().contains("nobody-here.vici"))
        << error->description().toStdString();
}

TEST_F(StrongSwanLab, FindsCharonAgainWhenItComesBack) {
    // The socket path leads nowhere at first, then to the lab's charon.
    const QString link = s_lab->dir() + "/later.vici";
    QFile::remove(link);
    StrongSwanVpnManager::Options o = options();
    o.viciSocket = link;
    o.reconnectInterval = 0.05;
    StrongSwanVpnManager manager(o);
    load(manager);
    save(manager, profile(s_lab->responders()[0].address));
    EXPECT_EQ(manager.status(), S::invalid);
    ASSERT_TRUE(manager.startVpnTunnel());

    ASSERT_TRUE(QFile::link(s_lab->viciSocket(), link));
    StatusLog log(manager);
    ASSERT_TRUE(log.waitFor(S::disconnected, 5000));
    EXPECT_TRUE(manager.isCharonReachable());
    ASSERT_FALSE(manager.startVpnTunnel());
    ASSERT_TRUE(log.waitFor(S::connected));
    disconnect(manager, log);
    QFile::remove(link);
}

TEST_F(StrongSwanLab, ProfileFileHoldsNoSecretAndGoesOnRemove) {
    StrongSwanVpnManager manager(options());
    StatusLog log(manager);
    connect(manager, log, profile(s_lab->responders()[0].address));
    QFile file(manager.options().profilePath);
    ASSERT_TRUE(file.exists());
    EXPECT_EQ(file.permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther), 0);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_FALSE(file.readAll().contains(Lab::defaultSecret().toUtf8()));
    file.close();

    bool removed = false;
    manager.removeFromPreferences([&](std::optional<SystemVpnError> error) {
        EXPECT_FALSE(error);
        removed = true;
    });
    ASSERT_TRUE(waitUntil([&] { return removed && manager.status() == S::invalid; }));
    EXPECT_FALSE(file.exists());
    EXPECT_EQ(manager.startVpnTunnel()->code, SystemVpnErrorCode::configurationInvalid);
    // The unloads go out behind the stop; charon may take a moment over them.
    QString conns;
    EXPECT_TRUE(waitUntil(
        [&] {
            s_lab->clientSwanctl({"--list-conns"}, &conns);
            return !conns.contains(StrongSwanVpnManager::defaultConnectionName());
        },
        5000))
        << conns.toStdString();
}

TEST_F(StrongSwanLab, ConnectsAgainOverTheSameSocketsToCharon) {
    StrongSwanVpnManager manager(options());
    StatusLog log(manager);
    const SystemVpnProfile p = profile(s_lab->responders()[0].address);
    connect(manager, log, p);
    disconnect(manager, log);
    const std::set<std::string> before = openSockets();

    connect(manager, log, p);
    EXPECT_EQ(openSockets(), before) << "a connect opened or closed a socket to charon";
    disconnect(manager, log);
    EXPECT_EQ(openSockets(), before);
}

TEST_F(StrongSwanLab, ConnectsAfterCharonRestartedAndFollowsItsEvents) {
    StrongSwanVpnManager manager(options());
    StatusLog log(manager);
    const SystemVpnProfile p = profile(s_lab->responders()[0].address);
    connect(manager, log, p);
    disconnect(manager, log);

    ASSERT_TRUE(s_lab->restartClientCharon());
    log.statuses.clear();
    connect(manager, log, p);
    EXPECT_EQ(log.statuses.back(), S::connected);

    // The server's end of the tunnel only shows through the events of the new charon.
    log.statuses.clear();
    ASSERT_EQ(s_lab->responderSwanctl(0, {"--terminate", "--ike", "lab"}), 0);
    ASSERT_TRUE(log.waitFor(S::disconnected));
    EXPECT_EQ(log.statuses, (std::vector<S>{S::disconnected}));
}

TEST_F(StrongSwanLab, ReportsConnectedFromTheChildSaEventAndUnloadsThePasswordAfter) {
    StrongSwanVpnManager manager(options());
    const QByteArray secretId = StrongSwanVpnManager::defaultConnectionName().toUtf8() + "-eap";
    std::optional<QList<QByteArray>> secretsAtConnected;
    const auto observer = NotificationCenter::defaultCenter().addObserver(
        SystemVpnManager::statusDidChangeNotification,
        [&](const Notification &) {
            if (manager.status() == S::connected) secretsAtConnected = sharedSecretsNow();
        },
        manager.connection());
    StatusLog log(manager);
    connect(manager, log, profile(s_lab->responders()[0].address));
    NotificationCenter::defaultCenter().removeObserver(observer);

    // Reported before anything else went to charon: the password is still loaded then.
    ASSERT_TRUE(secretsAtConnected);
    EXPECT_TRUE(secretsAtConnected->contains(secretId)) << secretsAtConnected->join(' ').data();
    ASSERT_TRUE(manager.connectedDate());
    EXPECT_LE(manager.connectedDate()->secsTo(QDateTime::currentDateTimeUtc()), 2);
    // ... and gone right after.
    EXPECT_TRUE(waitUntil([&] { return !sharedSecretsNow().contains(secretId); }, 3000));
    disconnect(manager, log);
}

// For the run's record: the block as the kernel holds it (kernel ESP: its xfrm policies, one
// line each; userspace IPsec: the routes of charon's table) and, by kind, what the client sent
// on its links meanwhile.
void printWhatHeld(const char *what, const QStringList &sent) {
    QStringList lines;
    if (g_lab->ipsec() == QLatin1String("kernel")) {
        for (const QString &entry : xfrmPolicies(*g_lab)) {
            if (!entry.contains(QLatin1String("socket "))) lines << entry.simplified();
        }
    } else {
        QString held, more;
        g_lab->clientRun({"ip", "-4", "route", "show", "table", "220"}, &held);
        g_lab->clientRun({"ip", "-6", "route", "show", "table", "220"}, &more);
        lines = (held + more).split('\n', Qt::SkipEmptyParts);
    }
    static const QRegularExpression tunnel(QStringLiteral("\\.(500|4500) > \\S+\\.(500|4500): "));
    static const QRegularExpression discovery(
        QStringLiteral("ICMP6, (router|neighbor) (solicitation|advertisement)|ICMP6, redirect"));
    int tunnelled = 0, discovered = 0, onTheLink = 0;
    QStringList other;
    for (const QString &packet : sent) {
        if (tunnel.match(packet).hasMatch()) {
            ++tunnelled;
        } else if (discovery.match(packet).hasMatch()) {
            ++discovered;
        } else if (packet.contains(QLatin1String(" ARP, ")) ||
                   packet.contains(QLatin1String(" > ff02:"))) {
            ++onTheLink;
        } else {
            other << packet;
        }
    }
    std::printf(
        "[   LAB    ] %s: the kernel holds (%s IPsec):\n  %s\n"
        "[   LAB    ] %s: sent on the client's links: %d IKE or ESP in UDP, %d neighbour or "
        "router discovery, %d ARP or link-scoped multicast, %d else%s%s\n",
        what, qPrintable(g_lab->ipsec()), qPrintable(lines.join(QLatin1String("\n  "))), what,
        tunnelled, discovered, onTheLink, int(other.size()), other.isEmpty() ? "" : ":\n  ",
        qPrintable(other.join(QLatin1String("\n  "))));
    std::fflush(stdout);
}

TEST_F(StrongSwanLab, NothingLeavesBesideTheTunnelWhileConnected) {
    // Below the tunnel, only the tunnel itself (IKE and ESP in UDP) may pass, and neighbour
    // discovery and multicast listener reports, which stay on the link and carry nothing of
    // the user's (a report behind a hop-by-hop header goes to a link-scoped group, as does
    // every packet to ff02::/16). Any other IPv6 packet, or a name look-up, is a leak.
    const QString leaks = QStringLiteral(
        "(ip6 or port 53) and not (udp port 500 or udp port 4500)"
        " and not (icmp6 and ip6[40] >= 133 and ip6[40] <= 137)"
        " and not (ip6 and dst net ff02::/16)");
    QStringList links;
    for (std::size_t i = 0; i < s_lab->responders().size(); ++i)
        links << QStringLiteral("lab%1").arg(i);
    const QString directNameServer = QStringLiteral("10.77.0.1");
    QFile resolvConf(s_lab->resolvConf());
    ASSERT_TRUE(resolvConf.open(QIODevice::ReadOnly));
    const QByteArray ownResolvConf = resolvConf.readAll();
    resolvConf.close();

    struct Case {
        const char *what;
        int responder;
        QString tunnelledAddress6;  // empty: the server assigns no IPv6 address
    };
    const Case cases[] = {
        {"the server assigns no IPv6 address", 0, {}},
        {"the server assigns an IPv6 address", 2, s_lab->value("LAB_PROTECTED6_2")},
    };
    for (const Case &c : cases) {
        const Lab::Responder &responder = s_lab->responders()[std::size_t(c.responder)];
        ASSERT_TRUE(s_lab->clientReaches(s_lab->outsideAddress6())) << c.what;
        ASSERT_EQ(s_lab->clientLookUp(s_lab->dnsName()), directNameServer) << c.what;

        StrongSwanVpnManager manager(options());
        StatusLog log(manager);
        connect(manager, log, profile(responder.address));
        {
            Lab::Capture capture(*s_lab, links, leaks);
            Lab::Capture everything(*s_lab, links, QString());
            ASSERT_TRUE(capture.started() && everything.started()) << c.what;
            EXPECT_FALSE(s_lab->clientReaches(s_lab->outsideAddress6()))
                << c.what << ": IPv6 passes beside the tunnel";
            // The pushed name server answers with its own address.
            EXPECT_EQ(s_lab->clientLookUp(s_lab->dnsName()), responder.protectedAddress) << c.what;
            if (!c.tunnelledAddress6.isEmpty()) {
                EXPECT_TRUE(s_lab->clientReaches(c.tunnelledAddress6))
                    << c.what << ": IPv6 doesn't pass through the tunnel";
            }
            printWhatHeld(c.what, everything.stop());
            const QStringList packets = capture.stop();
            EXPECT_TRUE(packets.isEmpty()) << c.what << ": left beside the tunnel:\n"
                                           << packets.join('\n').toStdString();
        }
        disconnect(manager, log);

        // Everything is direct again, and the system's own name servers are back as they were.
        EXPECT_TRUE(
            waitUntil([&] { return s_lab->clientReaches(s_lab->outsideAddress6()); }, 10000))
            << c.what;
        EXPECT_EQ(s_lab->clientLookUp(s_lab->dnsName()), directNameServer) << c.what;
        ASSERT_TRUE(resolvConf.open(QIODevice::ReadOnly));
        EXPECT_EQ(resolvConf.readAll(), ownResolvConf) << c.what;
        resolvConf.close();
    }
}

TEST_F(StrongSwanLab, IPv6WorksAgainAfterTheServerEndsTheTunnel) {
    for (const bool programRuns : {true, false}) {
        const char *what = programRuns ? "while the program runs" : "while no program runs";
        auto manager = std::make_unique<StrongSwanVpnManager>(options());
        {
            StatusLog log(*manager);
            connect(*manager, log, profile(s_lab->responders()[0].address));
        }
        ASSERT_FALSE(s_lab->clientReaches(s_lab->outsideAddress6())) << what;
        // The program quits and leaves the tunnel up, as it does, or watches it end.
        if (!programRuns) manager.reset();
        ASSERT_EQ(s_lab->responderSwanctl(0, {"--terminate", "--ike", "lab"}), 0) << what;
        if (programRuns) {
            StatusLog log(*manager);
            ASSERT_TRUE(log.waitFor(S::disconnected)) << what;
        } else {
            manager = std::make_unique<StrongSwanVpnManager>(options());
            load(*manager);
            EXPECT_EQ(manager->status(), S::disconnected) << what;
        }
        EXPECT_TRUE(
            waitUntil([&] { return s_lab->clientReaches(s_lab->outsideAddress6()); }, 10000))
            << what;
        QString policies;
        s_lab->clientSwanctl({"--list-pols"}, &policies);
        EXPECT_EQ(policies.trimmed().toStdString(), "") << what;
    }
}

// Below the tunnel, anything but IKE (and ESP in UDP) and what stays on the link (ARP,
// neighbour discovery, link-scoped multicast such as listener reports) is the user's.
const char *const kUsersTraffic =
    "not arp and not (udp port 500 or udp port 4500)"
    " and not (icmp6 and ip6[40] >= 133 and ip6[40] <= 137) and not (ip6 and dst net ff02::/16)";

// While an on-demand tunnel is down, nothing of the user's leaves the machine: the kill
// switch's drops sit beneath the tunnel from the first connect on, so the tunnel's policies go
// and come back above them with no moment in between. Proven on the wire, on the client's
// links below the tunnel.
TEST_F(StrongSwanLab, KillSwitchHoldsTrafficWhileTheServerRefusesUntilTheUserUnblocks) {
    StrongSwanVpnManager manager(options());
    StatusLog log(manager);
    connect(manager, log, onDemand(profile(s_lab->responders()[0].address)));
    ASSERT_TRUE(waitUntil([&] { return manager.isBlockingTraffic(); }));
    EXPECT_TRUE(killSwitchInCharon()) << charonPolicies().toStdString();
    EXPECT_TRUE(s_lab->clientReaches(s_lab->responders()[0].protectedAddress));

    Lab::Capture leaks(*s_lab, clientLinks(), kUsersTraffic);
    Lab::Capture ike(*s_lab, clientLinks(), "udp port 500 or udp port 4500");
    Lab::Capture everything(*s_lab, clientLinks(), QString());
    ASSERT_TRUE(leaks.started() && ike.started() && everything.started());
    serverEndsTunnel(true);
    ASSERT_TRUE(waitUntil([&] { return manager.status() != S::connected; }));
    // Through several failed restarts; the probes below block this thread, so the program
    // gets its turns in between.
    for (int round = 0; round < 3; ++round) {
        waitUntil([] { return false; }, 700);
        EXPECT_NE(manager.status(), S::connected);
        EXPECT_TRUE(manager.isBlockingTraffic());
        EXPECT_TRUE(killSwitchInCharon()) << charonPolicies().toStdString();
        for (const QString &address : outsideAddresses()) {
            EXPECT_FALSE(s_lab->clientReaches(address))
                << address.toStdString() << " round " << round << kernelState();
        }
    }
    QString sas;
    s_lab->clientSwanctl({"--list-sas"}, &sas);
    EXPECT_FALSE(sas.contains("INSTALLED")) << sas.toStdString();
    printWhatHeld("the kill switch while the server refuses", everything.stop());
    const QStringList leaked = leaks.stop();
    EXPECT_TRUE(leaked.isEmpty()) << "left in the clear while blocked:\n"
                                  << leaked.join('\n').toStdString();
    const QStringList tries = ike.stop();
    EXPECT_FALSE(tries.filter(s_lab->responders()[0].address).isEmpty())
        << "no IKE went to the server while blocked";

    // "Unblock connection": the internet is back as soon as the manager says so.
    switchOff(manager);
    ASSERT_TRUE(waitUntil(
        [&] { return !manager.isBlockingTraffic() && manager.status() == S::disconnected; }));
    EXPECT_FALSE(killSwitchInCharon()) << charonPolicies().toStdString();
    for (const QString &address : outsideAddresses()) {
        EXPECT_TRUE(s_lab->clientReaches(address)) << address.toStdString();
    }
    serverTakesTunnelsAgain();
}

TEST_F(StrongSwanLab, KillSwitchStaysUntilTheServerTakesTheTunnelBackWhichCarriesTrafficAgain) {
    StrongSwanVpnManager manager(options());
    StatusLog log(manager);
    connect(manager, log, onDemand(profile(s_lab->responders()[0].address)));
    serverEndsTunnel(true);
    ASSERT_TRUE(waitUntil([&] { return manager.status() != S::connected; }));
    EXPECT_FALSE(s_lab->clientReaches(s_lab->outsideAddress6()));

    // The responder takes tunnels again: on demand brings ours back, and it carries traffic.
    Lab::Capture leaks(*s_lab, clientLinks(), kUsersTraffic);
    ASSERT_TRUE(leaks.started());
    serverTakesTunnelsAgain();
    ASSERT_TRUE(log.waitFor(S::connected, 15000));
    EXPECT_TRUE(s_lab->clientReaches(s_lab->responders()[0].protectedAddress));
    EXPECT_TRUE(manager.isBlockingTraffic());
    const QStringList leaked = leaks.stop();
    EXPECT_TRUE(leaked.isEmpty()) << leaked.join('\n').toStdString();

    switchOff(manager);
    ASSERT_TRUE(waitUntil(
        [&] { return !manager.isBlockingTraffic() && manager.status() == S::disconnected; }));
    EXPECT_TRUE(s_lab->clientReaches(s_lab->outsideAddress6()));
}

// Neighbour and router discovery (ICMPv6 types 133 to 137, any code) is all the blocks let
// through of ICMPv6, as the kernel holds them: in the kill switch while the server refuses and
// in the IPv6 block beside a tunnel. An echo request to an address outside stays in. Kernel
// ESP only: with userspace IPsec the blocks are routes into charon's device, not policies.
TEST_F(StrongSwanLab, KernelPoliciesPassOnlyIcmpv6Types133To137InEachBlock) {
    if (s_lab->ipsec() != QLatin1String("kernel"))
        GTEST_SKIP()
            << "the blocks are kernel policies only with kernel ESP (scripts/test-kernel-esp)";
    // Sends one echo request; the kernel refuses the send where a policy drops it.
    const QString echo = QStringLiteral(
        "import socket, sys\n"
        "s = socket.socket(socket.AF_INET6, socket.SOCK_RAW, socket.IPPROTO_ICMPV6)\n"
        "try:\n"
        "    s.sendto(bytes([128, 0, 0, 0, 0, 1, 0, 1]), (sys.argv[1], 0))\n"
        "except OSError as error:\n"
        "    print(error)\n");
    for (const bool killSwitch : {true, false}) {
        const char *what = killSwitch ? "the kill switch while the server refuses"
                                      : "the IPv6 block beside a tunnel";
        StrongSwanVpnManager manager(options());
        StatusLog log(manager);
        const SystemVpnProfile p = profile(s_lab->responders()[0].address);
        connect(manager, log, killSwitch ? onDemand(p) : p);
        if (killSwitch) {
            serverEndsTunnel(true);
            ASSERT_TRUE(waitUntil([&] {
                return manager.status() != S::connected && manager.isBlockingTraffic();
            })) << what;
        }

        const QStringList entries = xfrmPolicies(*s_lab);
        const QString xfrm = entries.join('\n');
        std::map<QString, std::set<int>> passed;
        QStringList icmp;
        for (const QString &entry : entries) {
            if (!entry.contains(QLatin1String("proto ipv6-icmp"))) continue;
            icmp << entry.simplified();
            const QRegularExpressionMatch direction =
                QRegularExpression(QStringLiteral("dir (\\w+)")).match(entry);
            const QRegularExpressionMatch type =
                QRegularExpression(QStringLiteral("type (\\d+)")).match(entry);
            EXPECT_TRUE(type.hasMatch()) << what << ": every ICMPv6 type passes:\n"
                                         << entry.toStdString();
            EXPECT_FALSE(entry.contains(QLatin1String(" code ")))
                << what << ": not every code passes:\n"
                << entry.toStdString();
            EXPECT_FALSE(entry.contains(QLatin1String("action block"))) << entry.toStdString();
            passed[direction.captured(1)].insert(type.captured(1).toInt());
        }
        std::printf("[   LAB    ] %s: the kernel's ICMPv6 policies:\n  %s\n", what,
                    qPrintable(icmp.join(QLatin1String("\n  "))));
        const std::set<int> discovery{133, 134, 135, 136, 137};
        EXPECT_EQ(passed["out"], discovery) << what << "\n" << xfrm.toStdString();
        EXPECT_EQ(passed["in"], discovery) << what << "\n" << xfrm.toStdString();

        Lab::Capture requests(*s_lab, clientLinks(), QStringLiteral("icmp6 and ip6[40] == 128"));
        ASSERT_TRUE(requests.started()) << what;
        QString said;
        s_lab->clientRun({"python3", "-c", echo, s_lab->outsideAddress6()}, &said);
        const QStringList sent = requests.stop();
        std::printf("[   LAB    ] %s: an echo request to %s: %s; on the wire: %d packets\n", what,
                    qPrintable(s_lab->outsideAddress6()),
                    said.trimmed().isEmpty() ? "sent" : qPrintable(said.trimmed()),
                    int(sent.size()));
        EXPECT_TRUE(sent.isEmpty()) << what << ": an echo request left:\n"
                                    << sent.join('\n').toStdString();

        if (killSwitch) {
            switchOff(manager);
            ASSERT_TRUE(waitUntil([&] {
                return !manager.isBlockingTraffic() && manager.status() == S::disconnected;
            })) << what;
            serverTakesTunnelsAgain();
        } else {
            disconnect(manager, log);
        }
    }
}

// A program that ends without a stop (a crash) leaves the block in charon; the next start
// takes it out when it finds no tunnel of its own, and keeps it beneath one it finds.
TEST_F(StrongSwanLab, TheNextStartTakesOutABlockLeftWithoutATunnel) {
    for (const bool tunnelLeft : {true, false}) {
        const char *what = tunnelLeft ? "with its tunnel up" : "after the tunnel ended";
        auto manager = std::make_unique<StrongSwanVpnManager>(options());
        {
            StatusLog log(*manager);
            connect(*manager, log, onDemand(profile(s_lab->responders()[0].address)));
        }
        ASSERT_TRUE(waitUntil([&] { return manager->isBlockingTraffic(); })) << what;
        manager.reset();
        if (!tunnelLeft) serverEndsTunnel(false);
        EXPECT_TRUE(killSwitchInCharon()) << what;
        EXPECT_FALSE(s_lab->clientReaches(s_lab->outsideAddress6())) << what;

        manager = std::make_unique<StrongSwanVpnManager>(options());
        StatusLog log(*manager);
        load(*manager);
        if (tunnelLeft) {
            EXPECT_EQ(manager->status(), S::connected) << what;
            ASSERT_TRUE(waitUntil([&] { return manager->isBlockingTraffic(); })) << what;
            EXPECT_TRUE(killSwitchInCharon()) << what;
            switchOff(*manager);
        }
        ASSERT_TRUE(waitUntil([&] {
            return !killSwitchInCharon() && manager->status() == S::disconnected &&
                   !manager->isBlockingTraffic();
        })) << what
            << charonPolicies().toStdString();
        EXPECT_TRUE(s_lab->clientReaches(s_lab->outsideAddress6())) << what;
    }
}

// An administrator's `swanctl --load-all` (the client has no swanctl.conf of its own, so it
// unloads everything the program loaded) while connected, and while blocked: the program puts
// its blocks back within a few of its checks, and what it reports stays what charon holds.
TEST_F(StrongSwanLab, PutsItsBlocksBackAfterAnUnloadBehindItsBack) {
    StrongSwanVpnManager manager(options());
    StatusLog log(manager);
    connect(manager, log, onDemand(profile(s_lab->responders()[0].address)));
    ASSERT_TRUE(waitUntil([&] { return manager.isBlockingTraffic(); }));

    QString output;
    ASSERT_EQ(s_lab->clientSwanctl({"--load-all", "--noprompt"}, &output), 0)
        << output.toStdString();
    ASSERT_TRUE(output.contains("unloaded")) << output.toStdString();
    ASSERT_TRUE(waitUntil(
        [&] {
            const QString policies = charonPolicies();
            return killSwitchInCharon() && policies.contains("-ipv6-block/drop");
        },
        3000))
        << charonPolicies().toStdString();
    // The tunnel's SA outlives its connection: still connected, and IPv6 still held.
    EXPECT_EQ(manager.status(), S::connected);
    EXPECT_TRUE(manager.isBlockingTraffic());
    EXPECT_FALSE(s_lab->clientReaches(s_lab->outsideAddress6()));
    EXPECT_TRUE(s_lab->clientReaches(s_lab->responders()[0].protectedAddress));

    // The same while the tunnel is down and the block alone holds the traffic.
    serverEndsTunnel(true);
    ASSERT_TRUE(waitUntil([&] { return manager.status() != S::connected; }));
    ASSERT_EQ(s_lab->clientSwanctl({"--load-all", "--noprompt"}, &output), 0);
    ASSERT_TRUE(waitUntil([&] { return killSwitchInCharon(); }, 3000))
        << charonPolicies().toStdString();
    // The drops come first; the manager says so once charon has loaded every policy of the set.
    EXPECT_TRUE(waitUntil([&] { return manager.isBlockingTraffic(); }));
    for (const QString &address : outsideAddresses()) {
        EXPECT_FALSE(s_lab->clientReaches(address)) << address.toStdString();
    }
    serverTakesTunnelsAgain();
    switchOff(manager);
    ASSERT_TRUE(waitUntil(
        [&] { return !manager.isBlockingTraffic() && manager.status() == S::disconnected; }));
}

// charon killed (as a crash would) while blocked: with it gone the block is gone too
// (userspace IPsec takes its device along), and the manager never claims it; once charon is
// back the block goes in again before the tunnel is tried.
TEST_F(StrongSwanLab, CharonGoneIsNeitherBlockedNorConnectedAndItsReturnBlocksAgain) {
    StrongSwanVpnManager::Options o = options();
    o.reconnectInterval = 0.2;
    StrongSwanVpnManager manager(o);
    StatusLog log(manager);
    connect(manager, log, onDemand(profile(s_lab->responders()[0].address)));
    ASSERT_TRUE(waitUntil([&] { return manager.isBlockingTraffic(); }));

    ASSERT_TRUE(s_lab->stopClientCharon());
    ASSERT_TRUE(log.waitFor(S::invalid));
    for (int check = 0; check < 3; ++check) {
        EXPECT_EQ(manager.status(), S::invalid);
        EXPECT_FALSE(manager.isBlockingTraffic());
        EXPECT_FALSE(manager.isServiceReachable());
        waitUntil([] { return false; }, 300);
    }
    if (s_lab->value("LAB_IPSEC") == "userspace") {
        EXPECT_TRUE(s_lab->clientReaches(s_lab->outsideAddress6()));
    }

    ASSERT_TRUE(s_lab->startClientCharon());
    ASSERT_TRUE(log.waitFor(S::connected, 15000));
    EXPECT_TRUE(manager.isBlockingTraffic());
    EXPECT_TRUE(killSwitchInCharon()) << charonPolicies().toStdString();
    EXPECT_FALSE(s_lab->clientReaches(s_lab->outsideAddress6()));
    switchOff(manager);
    ASSERT_TRUE(waitUntil(
        [&] { return !manager.isBlockingTraffic() && manager.status() == S::disconnected; }));
}

// charon goes while the block holds, and the user unblocks before it is back: once it answers
// again the internet is back, the block gone from charon and from the kernel. Killed (a
// crash): with kernel ESP it leaves its policies in the kernel and the next one knows nothing
// of them; with userspace IPsec they went with its device. Stopped (systemctl stop): its
// shut-down step holds the traffic until the next one's start, which puts the block back in
// the kernel, where the next charon knows nothing of it either.
TEST_F(StrongSwanLab, AnUnblockWhileCharonIsGoneGivesTheInternetBackOnceItReturns) {
    struct Case {
        const char *name;
        bool killed;
    };
    const Case cases[] = {{"killed", true}, {"stopped", false}};
    for (const Case &c : cases) {
        StrongSwanVpnManager::Options o = options();
        o.reconnectInterval = 0.2;
        StrongSwanVpnManager manager(o);
        StatusLog log(manager);
        connect(manager, log, onDemand(profile(s_lab->responders()[0].address)));
        ASSERT_TRUE(waitUntil([&] { return manager.isBlockingTraffic(); })) << c.name;
        serverEndsTunnel(true);
        ASSERT_TRUE(waitUntil([&] { return manager.status() != S::connected; })) << c.name;

        ASSERT_TRUE(c.killed ? s_lab->stopClientCharon() : s_lab->endClientCharon()) << c.name;
        ASSERT_TRUE(log.waitFor(S::invalid)) << c.name;
        std::printf("[   LAB    ] charon %s while blocked, IPsec %s: kernel: %s; hold: %s\n",
                    c.name, qPrintable(s_lab->ipsec()), qPrintable(kernelBlock(*s_lab).seen),
                    holdInKernel() ? "in place" : "none");
        switchOff(manager);
        ASSERT_TRUE(s_lab->startClientCharon()) << c.name;
        ASSERT_TRUE(log.waitFor(S::disconnected)) << c.name;
        EXPECT_FALSE(manager.isBlockingTraffic()) << c.name;
        expectNothingHeld(c.name);
        EXPECT_FALSE(killSwitchInCharon()) << c.name << charonPolicies().toStdString();
        serverTakesTunnelsAgain();
    }
}

// The lines the program logs at warning level and above while it lives.
class WarningLog {
public:
    WarningLog() {
        m_id = Log::addRecorder(LogLevel::warning, [this](LogLevel, const std::string &line) {
            const std::lock_guard<std::mutex> lock(m_mutex);
            m_lines << QString::fromStdString(line);
        });
    }
    ~WarningLog() { Log::removeRecorder(m_id); }
    QStringList lines() {
        Log::flush();
        const std::lock_guard<std::mutex> lock(m_mutex);
        return m_lines;
    }

private:
    int m_id = 0;
    std::mutex m_mutex;
    QStringList m_lines;
};

// A root's `ip xfrm policy flush` takes every policy out of the kernel behind charon's back,
// and charon still lists them: the program asks the kernel itself, finds the block gone, says
// so in its log and loads it again, while the tunnel is down (the server refusing) and while
// it is up. What leaves in the clear meanwhile is for the run's record: nothing held it until
// the next look.
TEST_F(StrongSwanLab, ABlockTakenOutOfTheKernelBehindCharonsBackIsFoundAndLoadedAgain) {
    if (s_lab->ipsec() != QLatin1String("kernel"))
        GTEST_SKIP() << "the block is in the kernel's policies with kernel ESP only";
    for (const bool connected : {false, true}) {
        const char *road =
            connected ? "policies flushed while connected" : "policies flushed while blocked";
        StrongSwanVpnManager manager(options());
        StatusLog log(manager);
        connect(manager, log, onDemand(profile(s_lab->responders()[0].address)));
        ASSERT_TRUE(waitUntil([&] { return manager.isBlockingTraffic(); })) << road;
        if (!connected) {
            serverEndsTunnel(true);
            ASSERT_TRUE(waitUntil([&] { return manager.status() != S::connected; })) << road;
            waitUntil([] { return false; }, 500);
        }
        WarningLog warnings;
        ClearWatch wire(*s_lab, road);
        ASSERT_TRUE(wire.started()) << road;
        ASSERT_EQ(s_lab->clientRun({"ip", "xfrm", "policy", "flush"}), 0) << road;
        EXPECT_TRUE(waitUntil(
            [&] {
                const KernelBlock held = kernelBlock(*s_lab);
                return held.ipv4 && held.ipv6;
            },
            3000))
            << road << kernelState();
        waitUntil([] { return false; }, 500);
        wire.stop();
        EXPECT_FALSE(warnings.lines().filter("behind charon's back").isEmpty())
            << road << ": " << warnings.lines().join('\n').toStdString();
        EXPECT_TRUE(manager.isBlockingTraffic()) << road;
        EXPECT_TRUE(killSwitchInCharon()) << road;
        for (const QString &address : outsideAddresses()) {
            EXPECT_FALSE(s_lab->clientReaches(address)) << road << ' ' << address.toStdString();
        }

        serverTakesTunnelsAgain();
        switchOff(manager);
        ASSERT_TRUE(waitUntil([&] {
            return !manager.isBlockingTraffic() && manager.status() == S::disconnected;
        })) << road;
        // The flush took the tunnel's policies too, which charon still counts as its own.
        ASSERT_TRUE(s_lab->restartClientCharon());
    }
}

// charon gone while the block holds, and the program ended too; neither the next charon nor
// the next program knows what the kernel still holds of the block. Killed (a crash): with
// kernel ESP the drop policies stay in the kernel (with userspace IPsec the routes go with
// charon's device). Stopped (systemctl stop) after the program ended (the user quit, or it
// crashed): charon's shut-down step holds the traffic, and the next charon's start puts the
// block back in the kernel, its routes in table 220 or its policies. The next program gives
// the internet back once it finds the block in the kernel with no block of anyone in charon:
// at its start when it doesn't want the block, or when the user unblocks after it connected
// again over it.
TEST_F(StrongSwanLab, ABlockLeftByAGoneCharonAndProgramGoesWhenTheNextOneDoesntWantIt) {
    struct Case {
        const char *name;
        bool killed;  // else stopped with its shut-down step, after the program ended
        bool connectsAgain;
    };
    const Case cases[] = {
        {"charon killed, the next program starts without the block", true, false},
        {"charon killed, the next program connects, then the user unblocks", true, true},
        {"charon stopped, the next program starts without the block", false, false},
        {"charon stopped, the next program connects, then the user unblocks", false, true},
    };
    for (const Case &c : cases) {
        StrongSwanVpnManager::Options o = options();
        o.reconnectInterval = 0.2;
        auto manager = std::make_unique<StrongSwanVpnManager>(o);
        {
            StatusLog log(*manager);
            connect(*manager, log, onDemand(profile(s_lab->responders()[0].address)));
            ASSERT_TRUE(waitUntil([&] { return manager->isBlockingTraffic(); })) << c.name;
            serverEndsTunnel(true);
            ASSERT_TRUE(waitUntil([&] { return manager->status() != S::connected; })) << c.name;
        }
        if (c.killed) {
            ASSERT_TRUE(s_lab->stopClientCharon()) << c.name;
            manager.reset();
        } else {
            manager.reset();
            ASSERT_TRUE(s_lab->endClientCharon()) << c.name;
        }
        serverTakesTunnelsAgain();
        ASSERT_TRUE(s_lab->startClientCharon()) << c.name;
        std::printf("[   LAB    ] %s while blocked, the program gone, IPsec %s: back: %s\n", c.name,
                    qPrintable(s_lab->ipsec()), qPrintable(kernelBlock(*s_lab).seen));

        manager = std::make_unique<StrongSwanVpnManager>(o);
        StatusLog log(*manager);
        if (c.connectsAgain) {
            connect(*manager, log, onDemand(profile(s_lab->responders()[0].address)));
            ASSERT_TRUE(waitUntil([&] { return manager->isBlockingTraffic(); })) << c.name;
            switchOff(*manager);
        } else {
            load(*manager);
        }
        ASSERT_TRUE(waitUntil([&] {
            return manager->status() == S::disconnected && !manager->isBlockingTraffic();
        })) << c.name;
        expectNothingHeld(c.name);
        if (s_lab->ipsec() == QLatin1String("userspace")) {
            EXPECT_TRUE(routes("-4").isEmpty() && routes("-6").isEmpty())
                << c.name << kernelState();
        }
        EXPECT_FALSE(manager->killSwitchFault()) << c.name;
    }
}

// Removing the profile leaves nothing to reconnect, and so nothing to hold the traffic for.
TEST_F(StrongSwanLab, RemovingAnOnDemandProfileTakesTheKillSwitchOut) {
    StrongSwanVpnManager manager(options());
    StatusLog log(manager);
    connect(manager, log, onDemand(profile(s_lab->responders()[0].address)));
    ASSERT_TRUE(waitUntil([&] { return manager.isBlockingTraffic(); }));
    bool removed = false;
    manager.removeFromPreferences([&](std::optional<SystemVpnError> error) {
        EXPECT_FALSE(error);
        removed = true;
    });
    ASSERT_TRUE(waitUntil([&] { return removed && !manager.isBlockingTraffic(); }));
    EXPECT_TRUE(waitUntil([] { return !killSwitchInCharon(); }, 3000)) << kernelState();
    EXPECT_TRUE(s_lab->clientReaches(s_lab->outsideAddress6()));
}

// The server ends the tunnel and refuses new ones: from the refusal on, through the
// restarts, nothing the user sends leaves in the clear, not even for a moment while charon
// takes the tunnel's address away; what the kernel enforces of the block (its routes with
// userspace IPsec, its drop policies with kernel ESP) stays throughout.
TEST_F(StrongSwanLab, NoDatagramLeavesInTheClearWhenTheTunnelDropsIntoTheBlock) {
    StrongSwanVpnManager manager(options());
    StatusLog log(manager);
    connect(manager, log, onDemand(profile(s_lab->responders()[0].address)));
    ASSERT_TRUE(waitUntil([&] { return manager.isBlockingTraffic(); }));
    const QString ipv4Routes = routes("-4");

    ClearWatch wire(*s_lab, "drop into the block");
    ASSERT_TRUE(wire.started());
    serverEndsTunnel(true);
    ASSERT_TRUE(waitUntil([&] { return manager.status() != S::connected; }));
    // Longer than charon takes to let the tunnel's address go, and through a few restarts.
    waitUntil([] { return false; }, 1500);
    const QStringList leaked = wire.stop();
    EXPECT_TRUE(leaked.isEmpty()) << "in the clear: " << leakSummary(leaked) << kernelState();
    EXPECT_TRUE(manager.isBlockingTraffic());
    EXPECT_NE(manager.status(), S::connected);
    const KernelBlock held = kernelBlock(*s_lab);
    EXPECT_TRUE(held.ipv4 && held.ipv6) << held.seen.toStdString() << kernelState();
    // With userspace IPsec, every one of the block's own routes, without the tunnel's.
    if (s_lab->ipsec() == QLatin1String("userspace")) {
        for (const QString &route : ipv4Routes.split('\n', Qt::SkipEmptyParts)) {
            if (route.contains(" src ")) continue;
            EXPECT_TRUE(routes("-4").contains(route)) << route.toStdString();
        }
    }

    // The server takes tunnels again first: the tests that follow need it whatever happens here.
    serverTakesTunnelsAgain();
    switchOff(manager);
    ASSERT_TRUE(waitUntil(
        [&] { return !manager.isBlockingTraffic() && manager.status() == S::disconnected; }));
}

// A fail-over to the next server, as the tunnel framework does it (save the new server,
// stop, start): the old tunnel's end and the new one's start leave nothing in the clear.
TEST_F(StrongSwanLab, NoDatagramLeavesInTheClearOnAFailOverToTheNextServer) {
    StrongSwanVpnManager manager(options());
    StatusLog log(manager);
    connect(manager, log, onDemand(profile(s_lab->responders()[0].address)));
    ASSERT_TRUE(waitUntil([&] { return manager.isBlockingTraffic(); }));

    ClearWatch wire(*s_lab, "fail-over to the next server");
    ASSERT_TRUE(wire.started());
    const Lab::Responder &next = s_lab->responders()[2];
    save(manager, onDemand(profile(next.address)));
    manager.stopVpnTunnel();
    ASSERT_FALSE(manager.startVpnTunnel());
    ASSERT_TRUE(waitUntil([&] { return manager.status() != S::connected; }));
    ASSERT_TRUE(log.waitFor(S::connected, 15000));
    EXPECT_TRUE(s_lab->clientReaches(next.protectedAddress));
    waitUntil([] { return false; }, 500);
    const QStringList leaked = wire.stop();
    EXPECT_TRUE(leaked.isEmpty()) << "in the clear: " << leakSummary(leaked) << kernelState();
    EXPECT_TRUE(manager.isBlockingTraffic());

    switchOff(manager);
    ASSERT_TRUE(waitUntil(
        [&] { return !manager.isBlockingTraffic() && manager.status() == S::disconnected; }));
}

// Sleep takes the tunnel down (the profile asks for it) and waking brings it back: the block
// holds throughout, and nothing leaves in the clear at either end.
TEST_F(StrongSwanLab, NoDatagramLeavesInTheClearThroughSleepAndWake) {
    StrongSwanVpnManager manager(options());
    StatusLog log(manager);
    connect(manager, log, onDemand(profile(s_lab->responders()[0].address)));
    ASSERT_TRUE(waitUntil([&] { return manager.isBlockingTraffic(); }));

    ClearWatch wire(*s_lab, "sleep and wake");
    ASSERT_TRUE(wire.started());
    manager.prepareForSleep(true);
    ASSERT_TRUE(waitUntil(
        [&] { return manager.tunnelState() == StrongSwanVpnManager::TunnelState::suspended; }));
    waitUntil([] { return false; }, 1000);
    EXPECT_TRUE(manager.isBlockingTraffic());
    const KernelBlock asleep = kernelBlock(*s_lab);
    EXPECT_TRUE(asleep.ipv4 && asleep.ipv6) << asleep.seen.toStdString() << kernelState();
    manager.prepareForSleep(false);
    ASSERT_TRUE(log.waitFor(S::connected, 15000));
    waitUntil([] { return false; }, 300);
    const QStringList leaked = wire.stop();
    EXPECT_TRUE(leaked.isEmpty()) << "in the clear: " << leakSummary(leaked) << kernelState();

    switchOff(manager);
    ASSERT_TRUE(waitUntil(
        [&] { return !manager.isBlockingTraffic() && manager.status() == S::disconnected; }));
}

// charon is restarted (systemctl restart) while the kill switch holds: charon takes its
// policies, and with userspace IPsec its device with the block's routes, along as it ends, and
// the program can load the block again only once the next one answers. Nothing the user sends
// leaves in the clear in between; once the block is back in charon nothing else holds the
// traffic, and "Unblock" gives the internet back.
TEST_F(StrongSwanLab, NoDatagramLeavesInTheClearWhileCharonRestarts) {
    StrongSwanVpnManager::Options o = options();
    o.reconnectInterval = 0.2;
    StrongSwanVpnManager manager(o);
    StatusLog log(manager);
    connect(manager, log, onDemand(profile(s_lab->responders()[0].address)));
    ASSERT_TRUE(waitUntil([&] { return manager.isBlockingTraffic(); }));

    ClearWatch wire(*s_lab, "charon restarting while blocked");
    ASSERT_TRUE(wire.started());
    QElapsedTimer clock;
    clock.start();
    ASSERT_TRUE(s_lab->restartClientCharon());
    ASSERT_TRUE(
        waitUntil([&] { return killSwitchInCharon() && manager.isBlockingTraffic(); }, 15000))
        << kernelState();
    std::printf("[   LAB    ] charon restarted, IPsec %s: the block back in charon after %lld ms\n",
                qPrintable(s_lab->ipsec()), static_cast<long long>(clock.elapsed()));
    ASSERT_TRUE(log.waitFor(S::connected, 15000));
    waitUntil([] { return false; }, 300);
    const QStringList leaked = wire.stop();
    EXPECT_TRUE(leaked.isEmpty()) << "in the clear: " << leakSummary(leaked) << kernelState();
    EXPECT_FALSE(holdInKernel()) << kernelState();

    switchOff(manager);
    ASSERT_TRUE(waitUntil(
        [&] { return !manager.isBlockingTraffic() && manager.status() == S::disconnected; }));
    expectNothingHeld("after the restart");
}

// charon stopped while the kill switch isn't loaded (a tunnel without it, or none at all):
// nothing holds the traffic while it is away or after it is back.
TEST_F(StrongSwanLab, CharonStoppedWithoutTheKillSwitchLeavesNothingHeld) {
    struct Case {
        const char *name;
        bool connected;
    };
    const Case cases[] = {{"connected without the kill switch", true}, {"disconnected", false}};
    for (const Case &c : cases) {
        StrongSwanVpnManager::Options o = options();
        o.reconnectInterval = 0.2;
        StrongSwanVpnManager manager(o);
        StatusLog log(manager);
        if (c.connected) {
            connect(manager, log, profile(s_lab->responders()[0].address));
        } else {
            load(manager);
            save(manager, profile(s_lab->responders()[0].address));
        }
        ASSERT_FALSE(manager.isBlockingTraffic()) << c.name;

        ASSERT_TRUE(s_lab->endClientCharon()) << c.name;
        EXPECT_FALSE(holdInKernel()) << c.name << kernelState();
        for (const QString &address : outsideAddresses()) {
            EXPECT_TRUE(s_lab->clientReaches(address))
                << c.name << ", charon away: " << address.toStdString() << kernelState();
        }
        ASSERT_TRUE(s_lab->startClientCharon()) << c.name;
        ASSERT_TRUE(waitUntil([&] { return manager.status() == S::disconnected; }, 15000))
            << c.name;
        for (const QString &address : outsideAddresses()) {
            EXPECT_TRUE(s_lab->clientReaches(address))
                << c.name << ", charon back: " << address.toStdString() << kernelState();
        }
        const KernelBlock left = kernelBlock(*s_lab);
        EXPECT_FALSE(left.ipv4 || left.ipv6) << c.name << ": " << left.seen.toStdString();
    }
}

// A connect to the server the tunnel already leads to (save, stop, start), and then the
// server refuses: the block still holds IPv4 and IPv6, in charon and in the kernel.
TEST_F(StrongSwanLab, AReconnectToTheSameServerThenARefusalKeepsEverythingBlocked) {
    StrongSwanVpnManager manager(options());
    StatusLog log(manager);
    const SystemVpnProfile same = onDemand(profile(s_lab->responders()[0].address));
    connect(manager, log, same);
    ASSERT_TRUE(waitUntil([&] { return manager.isBlockingTraffic(); }));
    save(manager, same);
    manager.stopVpnTunnel();
    ASSERT_FALSE(manager.startVpnTunnel());
    ASSERT_TRUE(waitUntil([&] { return manager.status() != S::connected; }));
    ASSERT_TRUE(log.waitFor(S::connected, 15000));

    ClearWatch wire(*s_lab, "same-server reconnect, then a refusal");
    ASSERT_TRUE(wire.started());
    serverEndsTunnel(true);
    ASSERT_TRUE(waitUntil([&] { return manager.status() != S::connected; }));
    for (int round = 0; round < 3; ++round) {
        waitUntil([] { return false; }, 500);
        EXPECT_TRUE(manager.isBlockingTraffic());
        EXPECT_TRUE(killSwitchInCharon()) << charonPolicies().toStdString();
        const KernelBlock held = kernelBlock(*s_lab);
        EXPECT_TRUE(held.ipv4 && held.ipv6) << held.seen.toStdString() << " round " << round;
        for (const QString &address : outsideAddresses()) {
            EXPECT_FALSE(s_lab->clientReaches(address))
                << address.toStdString() << " round " << round << kernelState();
        }
    }
    const QStringList leaked = wire.stop();
    EXPECT_TRUE(leaked.isEmpty()) << "in the clear: " << leakSummary(leaked) << kernelState();

    serverTakesTunnelsAgain();
    switchOff(manager);
    ASSERT_TRUE(waitUntil(
        [&] { return !manager.isBlockingTraffic() && manager.status() == S::disconnected; }));
}

// charon restarts while the tunnel's password can't be read (a locked keyring): the block is
// back as soon as charon answers, before the tunnel's start fails on the password, and it
// holds through the restarts that follow.
TEST_F(StrongSwanLab, TheBlockIsBackWhenCharonReturnsWhileThePasswordCantBeRead) {
    auto readable = std::make_shared<bool>(true);
    StrongSwanVpnManager::Options o = options();
    o.reconnectInterval = 0.2;
    o.passwordResolver = [readable](const QByteArray &,
                                    QString *error) -> std::optional<QByteArray> {
        if (*readable) return Lab::defaultSecret().toUtf8();
        *error = QStringLiteral("the keyring is locked");
        return std::nullopt;
    };
    StrongSwanVpnManager manager(o);
    StatusLog log(manager);
    connect(manager, log, onDemand(profile(s_lab->responders()[0].address)));
    ASSERT_TRUE(waitUntil([&] { return manager.isBlockingTraffic(); }));

    *readable = false;
    // While charon is away nothing holds the traffic (charon takes its policies along); the
    // block is back in the new one within moments of its first answer. The gap is measured,
    // not held against the program: nothing of the user's can hold traffic without charon.
    {
        ClearWatch restart(*s_lab, "charon restarting (the password unreadable)");
        ASSERT_TRUE(restart.started());
        ASSERT_TRUE(s_lab->restartClientCharon());
        ASSERT_TRUE(waitUntil([&] { return killSwitchInCharon(); }, 3000)) << kernelState();
        EXPECT_TRUE(waitUntil([&] { return manager.isBlockingTraffic(); }));
        restart.stop();
    }
    ClearWatch wire(*s_lab, "charon back, the password unreadable");
    ASSERT_TRUE(wire.started());
    for (int round = 0; round < 3; ++round) {
        waitUntil([] { return false; }, 500);
        EXPECT_NE(manager.status(), S::connected);
        EXPECT_TRUE(killSwitchInCharon()) << charonPolicies().toStdString();
        const KernelBlock held = kernelBlock(*s_lab);
        EXPECT_TRUE(held.ipv4 && held.ipv6) << held.seen.toStdString() << " round " << round;
        for (const QString &address : outsideAddresses()) {
            EXPECT_FALSE(s_lab->clientReaches(address))
                << address.toStdString() << " round " << round << kernelState();
        }
    }
    const QStringList leaked = wire.stop();
    EXPECT_TRUE(leaked.isEmpty()) << "in the clear: " << leakSummary(leaked) << kernelState();

    // The keyring opens: the tunnel comes back above the block.
    *readable = true;
    ASSERT_TRUE(log.waitFor(S::connected, 15000));
    EXPECT_TRUE(manager.isBlockingTraffic());
    switchOff(manager);
    ASSERT_TRUE(waitUntil(
        [&] { return !manager.isBlockingTraffic() && manager.status() == S::disconnected; }));
}

// Another user of the machine left their kill switch in charon: it holds this user's traffic
// too, their IKE included. The start ends at once and names it, rather than when charon
// gives up; once it is gone the tunnel comes up.
TEST_F(StrongSwanLab, AnotherUsersBlockEndsTheStartAtOnceAndIsNamed) {
    // The other user's program, as it leaves charon when their session ends while they are
    // blocked (their server refuses them).
    StrongSwanVpnManager::Options theirs = options();
    theirs.connectionName = Bundle::identifier() + QStringLiteral(".uid4242");
    const QString foreign = theirs.connectionName + QStringLiteral("-kill-switch-a");
    {
        auto other = std::make_unique<StrongSwanVpnManager>(theirs);
        load(*other);
        save(*other, onDemand(profile(s_lab->responders()[0].address, "wrong")));
        ASSERT_FALSE(other->startVpnTunnel());
        ASSERT_TRUE(waitUntil([&] { return other->isBlockingTraffic(); }));
    }
    ASSERT_TRUE(charonPolicies().contains(foreign)) << charonPolicies().toStdString();

    StrongSwanVpnManager manager(options());
    StatusLog log(manager);
    load(manager);
    EXPECT_TRUE(waitUntil([&] { return manager.killSwitchFault().has_value(); }, 3000));
    save(manager, onDemand(profile(s_lab->responders()[0].address)));
    QElapsedTimer clock;
    clock.start();
    ASSERT_FALSE(manager.startVpnTunnel());
    ASSERT_TRUE(waitUntil([&] { return manager.status() == S::disconnected; }, 5000));
    EXPECT_LT(clock.elapsed(), 5000);
    ASSERT_TRUE(manager.killSwitchFault());
    EXPECT_EQ(manager.killSwitchFault()->kind, KillSwitchFault::Kind::heldByAnotherUser);
    EXPECT_EQ(manager.killSwitchFault()->detail, foreign);
    EXPECT_TRUE(std::find(log.statuses.begin(), log.statuses.end(), S::connected) ==
                log.statuses.end());

    // The other user's block goes (their next start finds it without a tunnel): on demand
    // brings this user's tunnel up, and the fault is gone.
    {
        StrongSwanVpnManager other(theirs);
        load(other);
        ASSERT_TRUE(waitUntil([] { return !charonPolicies().contains("uid4242"); }, 3000));
    }
    ASSERT_TRUE(log.waitFor(S::connected, 15000));
    EXPECT_FALSE(manager.killSwitchFault());
    switchOff(manager);
    ASSERT_TRUE(waitUntil(
        [&] { return !manager.isBlockingTraffic() && manager.status() == S::disconnected; }));
}

// charon takes the kill switch but can't install it (its tunnel device is down, so no route
// goes in): the block is not claimed, the fault says why, and it is tried again until it
// holds.
TEST_F(StrongSwanLab, AKillSwitchThatDoesntHoldIsReportedAndTriedAgain) {
    if (s_lab->value("LAB_IPSEC") != "userspace") GTEST_SKIP() << "needs charon's tunnel device";
    StrongSwanVpnManager manager(options());
    StatusLog log(manager);
    load(manager);
    save(manager, onDemand(profile(s_lab->responders()[0].address)));
    ASSERT_EQ(s_lab->clientRun({"ip", "link", "set", "ipsec0", "down"}), 0);
    ASSERT_FALSE(manager.startVpnTunnel());
    ASSERT_TRUE(waitUntil([&] { return manager.killSwitchFault().has_value(); }, 5000))
        << kernelState();
    EXPECT_EQ(manager.killSwitchFault()->kind, KillSwitchFault::Kind::refused);
    EXPECT_FALSE(manager.isBlockingTraffic());
    // Through a few tries.
    waitUntil([] { return false; }, 1500);
    EXPECT_TRUE(manager.killSwitchFault());
    EXPECT_FALSE(manager.isBlockingTraffic());

    ASSERT_EQ(s_lab->clientRun({"ip", "link", "set", "ipsec0", "up"}), 0);
    ASSERT_TRUE(
        waitUntil([&] { return manager.isBlockingTraffic() && !manager.killSwitchFault(); }, 10000))
        << kernelState();
    EXPECT_TRUE(killSwitchInCharon()) << charonPolicies().toStdString();
    EXPECT_FALSE(s_lab->clientReaches(s_lab->outsideAddress6()));
    switchOff(manager);
    ASSERT_TRUE(waitUntil(
        [&] { return !manager.isBlockingTraffic() && manager.status() == S::disconnected; }));
    EXPECT_FALSE(killSwitchInCharon()) << charonPolicies().toStdString();
    // charon's own reinstall of routes when its device came back can leave routes in its table
    // that no policy owns any more; a fresh charon for the tests that follow.
    ASSERT_TRUE(s_lab->restartClientCharon());
}

}  // namespace
