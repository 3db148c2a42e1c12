// What a flooding banner costs the tray, in the tray's own process: the tray's banners
// (WebBanners) with the real browser opener, a signed-in API facade and the log set up as the
// program sets it up, against the fake service on loopback. Each scenario runs until its
// banner has ended and its process is gone, or for 30 seconds at most:
//   - frames: a stand-in banner process writes three million two-byte frames;
//   - links: a stand-in banner process asks for 2,000 links to be opened;
//   - page links: a page in the real banner program sends 500 "openURL" and 100
//     "openAuthURL" commands, one signed-in link after every five plain ones;
//   - page settings: a page in the real banner program sends 200,000 "setSetting" commands.
// Figures per scenario: log lines and bytes the tray wrote, the tray's CPU time (the fake
// service, which runs in this process, included), browser launches (addresses handed to the
// desktop, which this tool records instead), sign-in tokens the service handed out, and the
// main thread's longest stall (the latest a 10 ms timer fired).
//
//     banner_flood_benchmark [scenario...]
#include "bench/support/Figures.h"

#include "FakeService.h"
#include "api/client/MarrowvaneApi.h"
#include "app/banner/WebBanners.h"
#include "app/links/DefaultBrowser.h"
#include "platform/bundle/DeploymentSettings.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/log/Log.h"
#include "platform/secretstore/InMemorySecretStore.h"

#include <unistd.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTimer>
#include <atomic>
#include <cstdio>
#include <functional>

namespace {

constexpr qint64 kCapMilliseconds = 30'000;

struct CountingBrowser final : DefaultBrowser {
    using DefaultBrowser::DefaultBrowser;
    bool openUrl(const QUrl &url) override {
        if (!isOpenable(url)) return false;
        ++launches;
        return true;
    }
    int launches = 0;
};

bool waitFor(const std::function<bool()> &condition, qint64 milliseconds) {
    QElapsedTimer clock;
    clock.start();
    // Sleeps in the event loop between looks, so that waiting costs no CPU of its own.
    while (!condition()) {
        if (clock.elapsed() > milliseconds) return false;
        QEventLoop loop;
        QTimer::singleShot(5, &loop, &QEventLoop::quit);
        loop.exec();
    }
    return true;
}

QByteArray frameOf(const QByteArray &body) {
    QByteArray bytes(4, '\0');
    const quint32 size = quint32(body.size());
    for (int i = 0; i < 4; ++i) bytes[i] = char((size >> (24 - 8 * i)) & 0xff);
    return bytes + body;
}

QByteArray repeated(const QByteArray &frame, int times) {
    QByteArray bytes;
    bytes.reserve(frame.size() * qsizetype(times));
    for (int i = 0; i < times; ++i) bytes += frame;
    return bytes;
}

struct Scenario {
    const char *name;
    // Bytes a stand-in process writes; empty: the real banner program shows `script`.
    QByteArray bytes;
    QString script;
};

class Bench {
public:
    bool start() {
        if (!m_service.start()) return false;
        DeploymentSettings::setShared(m_service.deploymentSettings());
        SecretStore::setShared(&m_store);
        m_defaults = std::make_unique<UserDefaults>(m_folder.filePath("settings.plist"));
        Log::Setup setup;
        setup.consoleLevel = LogLevel::error;
        setup.fileFolder = m_folder.filePath("logs");
        setup.fileLevel = LogLevel::verbose;
        Log::setUp(setup);
        Log::addRecorder(LogLevel::verbose, [this](LogLevel, const std::string &line) {
            ++m_lines;
            m_bytes += qint64(line.size()) + 1;
        });
        const FakeApiV1 &v1 = m_service.v1();
        const QString host = m_service.apiHost();
        m_api = std::make_unique<MarrowvaneApi>(ApiVersion::v1, v1.consumerKey, v1.consumerSecret,
                                                2, QUuid::createUuid(), "com.quorlin.osx.token",
                                                FilterIds{51, 44, 45, 50, 46, 47, 48, 49, 52},
                                                ApiUrl(host, host, host, host));
        bool done = false;
        m_api->login(FakeApiV1::kUsername, FakeApiV1::kPassword, false, false,
                     [&](auto, auto) { done = true; });
        return waitFor([&] { return done; }, kCapMilliseconds) && m_api->currentUser();
    }

    void run(const Scenario &scenario) {
        CountingBrowser browser(nullptr, m_defaults.get());
        browser.setApiSource([this] { return m_api.get(); });
        BannerServices services;
        services.browser = &browser;
        services.defaults = m_defaults.get();
        WebBanners banners(services);
        if (scenario.script.isEmpty()) {
            const QString flood = m_folder.filePath("flood");
            QFile file(flood);
            file.open(QIODevice::WriteOnly | QIODevice::Truncate);
            file.write(scenario.bytes);
            file.close();
            banners.setProgram("/bin/sh", {"-c", "cat \"$0\"; exec sleep 60", flood});
        }
        m_service.banners().script = scenario.script;
        const auto tokensBefore = tokenRequests();
        Log::flush();
        const qint64 linesBefore = m_lines;
        const qint64 bytesBefore = m_bytes;

        QElapsedTimer sinceTick;
        qint64 longestStall = 0;
        QTimer ticker;
        ticker.setInterval(10);
        QObject::connect(&ticker, &QTimer::timeout,
                         [&] { longestStall = std::max(longestStall, sinceTick.restart() - 10); });
        bool ended = false;
        const double cpuBefore = BenchFigures::processCpuMilliseconds();
        QElapsedTimer wall;
        wall.start();
        sinceTick.start();
        ticker.start();
        banners.show(BannerZone::afterConnect, [&](BannerCloseReason) { ended = true; });
        waitFor([&] { return ended && banners.runningProcessIds().isEmpty(); }, kCapMilliseconds);
        const qint64 elapsed = wall.elapsed();
        // What was asked before the end still lands: token replies, browser launches.
        waitFor([] { return false; }, 1000);
        ticker.stop();
        const double cpu = BenchFigures::processCpuMilliseconds() - cpuBefore;
        Log::flush();
        std::printf("%-15s %8s %10lld %12lld %9.0f %9d %7lld %10lld %8lld\n", scenario.name,
                    ended ? "yes" : "no", static_cast<long long>(m_lines - linesBefore),
                    static_cast<long long>(m_bytes - bytesBefore), cpu, browser.launches,
                    static_cast<long long>(tokenRequests() - tokensBefore),
                    static_cast<long long>(longestStall), static_cast<long long>(elapsed));
        std::fflush(stdout);
    }

private:
    qint64 tokenRequests() const {
        qint64 count = 0;
        for (const FakeRequest &request : m_service.requests()) {
            if (request.path.endsWith(QLatin1String("users/me/authtoken"))) ++count;
        }
        return count;
    }

    FakeService m_service;
    InMemorySecretStore m_store;
    QTemporaryDir m_folder;
    std::unique_ptr<UserDefaults> m_defaults;
    std::unique_ptr<MarrowvaneApi> m_api;
    std::atomic<qint64> m_lines{0};
    std::atomic<qint64> m_bytes{0};
};

QByteArray childFrame(const QJsonObject &object) {
    QJsonObject message = object;
    message.insert("v", 1);
    return frameOf(QJsonDocument(message).toJson(QJsonDocument::Compact));
}

}  // namespace

int main(int argc, char **argv) {
    // The web engine refuses root unless its sandbox is off; the tray's side never loads it.
    if (geteuid() == 0) qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    qputenv("QTWEBENGINE_CHROMIUM_FLAGS", "--disable-gpu");
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication application(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    const QStringList wanted = QApplication::arguments().mid(1);

    const QString send =
        "function send(f, p) { window.webkit.messageHandlers.processCommand"
        ".postMessage(JSON.stringify({func: f, params: p})); }\n";
    const Scenario scenarios[] = {
        {"frames", repeated(frameOf("{}"), 3'000'000), {}},
        {"links",
         repeated(
             childFrame({{"type", "openLink"}, {"url", "https://example.org/"}, {"auth", false}}),
             2000),
         {}},
        {"page-links",
         {},
         send +
             "send('showPopup', {bannerName: 'flood'});\n"
             "for (var i = 0; i < 100; ++i) {\n"
             "  for (var j = 0; j < 5; ++j) send('openURL', {url: 'https://example.org/' + i});\n"
             "  send('openAuthURL', {url: 'https://example.org/a' + i});\n"
             "}\n"},
        {"page-settings",
         {},
         send + "for (var i = 0; i < 200000; ++i) send('setSetting', {settingname: 'k' + "
                "(i % 40), settingvalue: 'v' + i});\n"},
    };
    Bench bench;
    if (!bench.start()) {
        std::fprintf(stderr, "the fake service or its sign-in did not start\n");
        return 1;
    }
    std::printf("%-15s %8s %10s %12s %9s %9s %7s %10s %8s\n", "scenario", "ended", "log lines",
                "log bytes", "cpu ms", "launches", "tokens", "stall ms", "wall ms");
    for (const Scenario &scenario : scenarios) {
        if (!wanted.isEmpty() && !wanted.contains(QLatin1String(scenario.name))) continue;
        bench.run(scenario);
    }
    return 0;
}
