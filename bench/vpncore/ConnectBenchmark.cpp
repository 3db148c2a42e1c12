// Request-to-connected through the facade, against its anchor: a direct VICI initiate of the
// same profile on the same lab charon. The two run in turn (facade, anchor, facade, ...) and
// each reports the median of its wall time and of this process's processor time (user and
// system, every thread), with the facade's ratio to the anchor. Two deployments: the one that
// names its servers' CA (the lab CA), and the default one that trusts the system's CA store
// (and the lab CA as the extra trusted CA, so that the lab's server passes).
// Measured on the facade's side: everything from the request to the connected status, the
// profile write included (the disconnect before each connect switches on-demand off in the
// stored profile, the connect switches it on again): it runs on the store's writer thread
// beside the start, its processor time counts up to the connected status, and the home
// folder is under the working folder, on a disk as a user's config folder is.
// Left out: the keyring (the in-memory secret store), the processor time of charon and of the
// responder (other processes), the disconnect or terminate after each run, and the anchor's
// load-shared (sent before its clock starts). swanctl's own initiate is reported beside them;
// its time is mostly swanctl starting up.
#include "bench/support/Figures.h"

#include "Lab.h"
#include "api/client/Keychain.h"
#include "platform/bundle/DeploymentSettings.h"
#include "platform/log/Log.h"
#include "platform/secretstore/InMemorySecretStore.h"
#include "platform/vpn/CharonLink.h"
#include "platform/vpn/StrongSwanVpnManager.h"
#include "platform/vpn/ViciConnection.h"
#include "vpncore/MarrowvaneVpnCore.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <vector>

#include <sys/resource.h>

namespace {

using BenchFigures::median;
using BenchFigures::processCpuMilliseconds;

const QString kService = QStringLiteral("com.quorlin.osx.token");
Lab *g_lab = nullptr;

enum Deployment : int64_t { labCa = 0, systemCaStore = 1 };

// User and system time of every thread of the process.

// Runs the event loop until `done` holds after one of the `wake()` calls, or the time-out.
class Waiter {
public:
    bool until(const std::function<bool()> &done, int timeoutMs = 15000) {
        if (done()) return true;
        m_done = done;
        QTimer::singleShot(timeoutMs, &m_loop, [this] { m_loop.exit(1); });
        const bool ok = m_loop.exec() == 0;
        m_done = nullptr;
        return ok;
    }
    void wake() {
        if (m_done && m_done()) m_loop.exit(0);
    }

private:
    QEventLoop m_loop;
    std::function<bool()> m_done;
};

class Recorder final : public VpnConnectionDelegate {
public:
    void didChangeStatus(VpnConnectionStatus status, std::optional<QDateTime>) override {
        last = status;
        waiter.wake();
    }
    void didFinishInitializing() override {
        initialized = true;
        waiter.wake();
    }
    VpnConnectionStatus last = VpnConnectionStatus::invalid;
    bool initialized = false;
    Waiter waiter;
};

struct Setup {
    InMemorySecretStore store;
    std::unique_ptr<StrongSwanVpnManager> system;
    std::unique_ptr<MarrowvaneVpnCore> core;
    Recorder recorder;
    ServerInfo server;
    Keychain::TokenData token;

    explicit Setup(Deployment deployment = labCa) {
        SecretStore::setShared(&store);
        DeploymentSettings settings;
        if (deployment == labCa) {
            settings.vpnServerCaFiles = g_lab->caFile();
        } else {
            settings.extraTrustedCaFile = g_lab->caFile();
        }
        settings.strongSwanViciSocket = g_lab->viciSocket();
        DeploymentSettings::setShared(settings);
        Keychain::setPassword(kService, Lab::defaultUser(), Lab::defaultSecret());
        token = *Keychain::getTokenData(kService);
        StrongSwanVpnManager::Options options;
        options.watchSleep = false;
        system = std::make_unique<StrongSwanVpnManager>(options);
        SystemVpnManager::setShared(system.get());
        core = std::make_unique<MarrowvaneVpnCore>(MarrowvaneVpnCore::VpnProtocol::ikev2, kService);
        core->setTunnelPreferences({g_lab->domain()});
        core->setDelegate(&recorder);
        recorder.waiter.until([&] { return recorder.initialized; });
        server = {g_lab->responders()[0].address, "vpn.lab", {}, {}, "en"};
    }
    ~Setup() {
        core.reset();
        SystemVpnManager::setShared(nullptr);
        system.reset();
        SecretStore::setShared(nullptr);
    }
    bool connect() {
        core->connect(server, token.username, token.passwordReference,
                      [](bool, std::optional<VpnError>) {});
        return recorder.waiter.until(
            [&] { return recorder.last == VpnConnectionStatus::connected; });
    }
    bool disconnect() {
        core->disconnect();
        return recorder.waiter.until(
            [&] { return recorder.last == VpnConnectionStatus::disconnected; });
    }
};

// One VICI command on an open connection, answered in the event loop.
VpnResult<ViciMessage> command(ViciConnection &vici, const QByteArray &name,
                               const ViciMessage &message) {
    Waiter waiter;
    bool answered = false;
    VpnResult<ViciMessage> result =
        SystemVpnError{SystemVpnErrorCode::connectionFailed, QStringLiteral("no answer")};
    vici.request(name, message, [&](VpnResult<ViciMessage> response) {
        result = std::move(response);
        answered = true;
        waiter.wake();
    });
    waiter.until([&] { return answered; });
    return result;
}

// The facade's profile is loaded into charon; its secret goes in before each initiate, as
// the facade's own start does it.
struct Direct {
    explicit Direct(Deployment deployment = labCa) : setup(deployment) {}
    Setup setup;
    QString name = StrongSwanVpnManager::defaultConnectionName();
    ViciConnection vici{g_lab->viciSocket()};

    bool ready() { return setup.connect() && setup.disconnect(); }
    // Under an id of its own: the facade's unload of its password, which may reach charon
    // after this load, leaves it alone.
    QString secretId = name + "-anchor";
    void loadSecret() {
        command(vici, "load-shared",
                ViciMessage()
                    .add("id", secretId)
                    .add("type", "EAP")
                    .add("data", Lab::defaultSecret())
                    .addList("owners", {Lab::defaultUser().toUtf8()}));
    }
    void terminate() {
        command(vici, "terminate", ViciMessage().add("ike", name).add("timeout", 3000LL));
        command(vici, "unload-shared", ViciMessage().add("id", secretId));
    }
    bool initiate(QString *why) {
        const QByteArray ike = name.toUtf8();
        const auto answer =
            command(vici, "initiate",
                    ViciMessage().add("child", ike).add("ike", ike).add("timeout", 15000LL));
        const auto outcome = viciCommandResult(answer);
        *why = outcome ? QString() : outcome.error().detail;
        return outcome.ok();
    }
};

// Forgets what an earlier case loaded into charon (its CAs above all), so that each
// deployment runs with its own trusted CAs only.
void clearCharonCredentials() {
    ViciConnection vici(g_lab->viciSocket());
    command(vici, "clear-creds", {});
}

struct Sample {
    double wallMs = 0;
    double cpuMs = 0;
};

template <typename Run>
std::optional<Sample> measure(Run run) {
    QElapsedTimer clock;
    const double cpu = processCpuMilliseconds();
    clock.start();
    if (!run()) return std::nullopt;
    return Sample{clock.nsecsElapsed() / 1e6, processCpuMilliseconds() - cpu};
}

// The facade's connect and the anchor in turn, for one deployment.
void BM_ConnectAgainstViciInitiate(benchmark::State &state) {
    clearCharonCredentials();
    Direct direct(Deployment(state.range(0)));
    if (!direct.ready()) {  // warm: CAs loaded, caches filled
        state.SkipWithError("the first connect failed");
        return;
    }
    std::vector<double> facadeWall, facadeCpu, anchorWall, anchorCpu;
    for (auto _ : state) {
        const auto facade = measure([&] { return direct.setup.connect(); });
        if (!facade || !direct.setup.disconnect()) {
            state.SkipWithError("the facade's connect failed");
            return;
        }
        direct.loadSecret();
        QString why;
        const auto anchor = measure([&] { return direct.initiate(&why); });
        if (!anchor) {
            const std::string text = ("the direct initiate failed: " + why).toStdString();
            state.SkipWithError(text.c_str());
            return;
        }
        direct.terminate();
        state.SetIterationTime(facade->wallMs / 1e3);
        facadeWall.push_back(facade->wallMs);
        facadeCpu.push_back(facade->cpuMs);
        anchorWall.push_back(anchor->wallMs);
        anchorCpu.push_back(anchor->cpuMs);
    }
    state.counters["facade_ms"] = median(facadeWall);
    state.counters["anchor_ms"] = median(anchorWall);
    state.counters["ratio"] = median(facadeWall) / median(anchorWall);
    state.counters["facade_cpu_ms"] = median(facadeCpu);
    state.counters["anchor_cpu_ms"] = median(anchorCpu);
}
BENCHMARK(BM_ConnectAgainstViciInitiate)
    ->ArgName("system_ca_store")
    ->Arg(labCa)
    ->Arg(systemCaStore)
    ->UseManualTime()
    ->Iterations(60)
    ->Unit(benchmark::kMillisecond);

// The same profile initiated by charon's own command-line client.
void BM_SwanctlInitiate(benchmark::State &state) {
    clearCharonCredentials();
    Direct direct;
    if (!direct.ready()) {
        state.SkipWithError("the facade could not load the profile");
        return;
    }
    for (auto _ : state) {
        state.PauseTiming();
        direct.loadSecret();
        state.ResumeTiming();
        QString output;
        const int code = g_lab->clientSwanctl(
            {"--initiate", "--child", direct.name, "--ike", direct.name}, &output);
        state.PauseTiming();
        if (code != 0) {
            const std::string why =
                ("swanctl --initiate failed: " + output.trimmed().right(300)).toStdString();
            state.SkipWithError(why.c_str());
            return;
        }
        direct.terminate();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_SwanctlInitiate)->UseRealTime()->Unit(benchmark::kMillisecond)->MinTime(2);

}  // namespace

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    // On the disk of the working folder, as a user's config folder is: /tmp may be memory.
    QTemporaryDir home(QDir::currentPath() + QStringLiteral("/connect-benchmark-XXXXXX"));
    qputenv("XDG_CONFIG_HOME", home.path().toUtf8());
    Log::setUp({LogLevel::warning, {}, LogLevel::warning});
    QString skip, error;
    std::unique_ptr<Lab> lab = Lab::start({}, &skip, &error);
    if (!lab) {
        std::fprintf(stderr, "no lab: %s\n", qPrintable(skip.isEmpty() ? error : skip));
        return 0;
    }
    g_lab = lab.get();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
