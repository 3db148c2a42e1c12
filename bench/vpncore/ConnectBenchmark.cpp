// Request-to-connected through the facade, beside a bare VICI initiate and `swanctl
// --initiate` of the same profile on the same lab. Needs root (network namespaces); without
// them it says why and runs nothing. The secret store is the in-memory one and the profile
// file is already as the connect wants it: neither the keyring nor the disk is measured.
// Every wait sleeps in Qt's event loop until the awaited answer or status arrives.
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
#include <QEventLoop>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>
#include <cstdio>

namespace {

const QString kService = QStringLiteral("com.quorlin.osx.token");
Lab *g_lab = nullptr;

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

    Setup() {
        SecretStore::setShared(&store);
        DeploymentSettings settings;
        settings.vpnServerDomain = g_lab->domain();
        settings.vpnServerCaFiles = g_lab->caFile();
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

// One VICI command on an open connection, answered in the event loop.
std::optional<ViciMessage> command(ViciConnection &vici, const QByteArray &name,
                                   const ViciMessage &message) {
    Waiter waiter;
    bool answered = false;
    std::optional<ViciMessage> result;
    vici.request(name, message, [&](std::optional<ViciMessage> response, QString) {
        result = response;
        answered = true;
        waiter.wake();
    });
    waiter.until([&] { return answered; });
    return result;
}

// The facade's profile is loaded into charon; its secret goes in before each initiate, as
// the facade's own start does it.
struct Direct {
    Setup setup;
    QString name = StrongSwanVpnManager::defaultConnectionName();
    ViciConnection vici{g_lab->viciSocket()};

    bool ready() { return setup.connect() && setup.disconnect(); }
    void loadSecret() {
        command(vici, "load-shared",
                ViciMessage()
                    .add("id", name + "-eap")
                    .add("type", "EAP")
                    .add("data", Lab::defaultSecret())
                    .addList("owners", {Lab::defaultUser().toUtf8()}));
    }
    void terminate() {
        command(vici, "terminate", ViciMessage().add("ike", name).add("timeout", 3000LL));
    }
};

// The same profile initiated over VICI directly: what the facade costs on top of charon.
void BM_ViciInitiate(benchmark::State &state) {
    Direct direct;
    if (!direct.ready()) {
        state.SkipWithError("the facade could not load the profile");
        return;
    }
    const QByteArray name = direct.name.toUtf8();
    for (auto _ : state) {
        state.PauseTiming();
        direct.loadSecret();
        state.ResumeTiming();
        const auto answer =
            command(direct.vici, "initiate",
                    ViciMessage().add("child", name).add("ike", name).add("timeout", 15000LL));
        state.PauseTiming();
        if (!answer || !answer->flag("success")) {
            state.SkipWithError("initiate failed");
            return;
        }
        direct.terminate();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_ViciInitiate)->UseRealTime()->Unit(benchmark::kMillisecond)->MinTime(2);

// The same profile initiated by charon's own command-line client.
void BM_SwanctlInitiate(benchmark::State &state) {
    Direct direct;
    if (!direct.ready()) {
        state.SkipWithError("the facade could not load the profile");
        return;
    }
    for (auto _ : state) {
        state.PauseTiming();
        direct.loadSecret();
        state.ResumeTiming();
        const int code =
            g_lab->clientSwanctl({"--initiate", "--child", direct.name, "--ike", direct.name});
        state.PauseTiming();
        if (code != 0) {
            state.SkipWithError("swanctl --initiate failed");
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
