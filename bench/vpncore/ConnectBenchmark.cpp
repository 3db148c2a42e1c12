// Request-to-connected through the facade, beside `swanctl --initiate` of the same profile
// on the same lab. Needs root (network namespaces); without them it says why and runs
// nothing. The secret store is the in-memory one: the keyring is not what is measured.
#include "Lab.h"
#include "api/client/Keychain.h"
#include "platform/bundle/DeploymentSettings.h"
#include "platform/log/Log.h"
#include "platform/secretstore/InMemorySecretStore.h"
#include "platform/vpn/StrongSwanVpnManager.h"
#include "platform/vpn/ViciConnection.h"
#include "vpncore/MarrowvaneVpnCore.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <cstdio>

namespace {

const QString kService = QStringLiteral("com.quorlin.osx.token");
Lab *g_lab = nullptr;

class Recorder final : public VpnConnectionDelegate {
public:
    void didChangeStatus(VpnConnectionStatus status, std::optional<QDateTime>) override {
        last = status;
    }
    void didFinishInitializing() override { initialized = true; }
    VpnConnectionStatus last = VpnConnectionStatus::invalid;
    bool initialized = false;
};

bool spinUntil(const std::function<bool()> &done, int timeoutMs = 15000) {
    QDeadlineTimer deadline(timeoutMs);
    while (!done()) {
        if (deadline.hasExpired()) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

struct Setup {
    InMemorySecretStore store;
    std::unique_ptr<StrongSwanVpnManager> system;
    std::unique_ptr<MarrowvaneVpnCore> core;
    Recorder recorder;
    ServerInfo server;
    Keychain::TokenData token;

    Setup() {
        SecretStore::setShared(&store);
        DeploymentSettings settings;
        settings.vpnServerDomain = g_lab->domain();
        settings.extraTrustedCaFile = g_lab->caFile();
        settings.strongSwanViciSocket = g_lab->viciSocket();
        DeploymentSettings::setShared(settings);
        Keychain::setPassword(kService, Lab::defaultUser(), Lab::defaultSecret());
        token = *Keychain::getTokenData(kService);
        StrongSwanVpnManager::Options options;
        options.watchSleep = false;
        system = std::make_unique<StrongSwanVpnManager>(options);
        SystemVpnManager::setShared(system.get());
        core = std::make_unique<MarrowvaneVpnCore>(MarrowvaneVpnCore::VpnProtocol::ikev2, kService);
        core->setDelegate(&recorder);
        spinUntil([&] { return recorder.initialized; });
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
        return spinUntil([&] { return recorder.last == VpnConnectionStatus::connected; });
    }
    bool disconnect() {
        core->disconnect();
        return spinUntil([&] { return recorder.last == VpnConnectionStatus::disconnected; });
    }
};

void BM_FacadeConnect(benchmark::State &state) {
    Setup setup;
    if (!setup.connect() || !setup.disconnect()) {  // warm: CAs loaded, caches filled
        state.SkipWithError("the first connect failed");
        return;
    }
    for (auto _ : state) {
        if (!setup.connect()) {
            state.SkipWithError("connect failed");
            return;
        }
        state.PauseTiming();
        setup.disconnect();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_FacadeConnect)->UseRealTime()->Unit(benchmark::kMillisecond)->MinTime(2);

// The same profile as the facade stores, initiated by charon's own command-line client.
void BM_SwanctlInitiate(benchmark::State &state) {
    Setup setup;
    if (!setup.connect() || !setup.disconnect()) {
        state.SkipWithError("the facade could not load the profile");
        return;
    }
    const QString name = StrongSwanVpnManager::defaultConnectionName();
    ViciConnection vici(g_lab->viciSocket());
    auto loadSecret = [&] {
        bool done = false;
        vici.request("load-shared",
                     ViciMessage()
                         .add("id", name + "-eap")
                         .add("type", "EAP")
                         .add("data", Lab::defaultSecret())
                         .addList("owners", {Lab::defaultUser().toUtf8()}),
                     [&](std::optional<ViciMessage>, QString) { done = true; });
        spinUntil([&] { return done; });
    };
    for (auto _ : state) {
        state.PauseTiming();
        loadSecret();
        state.ResumeTiming();
        const int code = g_lab->clientSwanctl({"--initiate", "--child", name, "--ike", name});
        state.PauseTiming();
        if (code != 0) {
            state.SkipWithError("swanctl --initiate failed");
            return;
        }
        g_lab->clientSwanctl({"--terminate", "--ike", name});
        state.ResumeTiming();
    }
}
BENCHMARK(BM_SwanctlInitiate)->UseRealTime()->Unit(benchmark::kMillisecond)->MinTime(2);

}  // namespace

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    QTemporaryDir home;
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
