// Memory of a banner against a bare web engine page, both showing the fake service's banner
// page in a 500 × 400 window:
//   - bare page: a QWebEngineView, nothing else;
//   - banner: the program's banner window (WebBanners), shown by its page;
//   - banner closed: the same process once the banner has closed, which shows what closing
//     gives back.
// Each figure is the proportional set size (PSS, from /proc/<pid>/smaps_rollup) summed over
// the process and every web engine process under it, measured in a fresh process per run.
// The summary gives the banner as a multiple of the bare page (the goal is at most 1.2).
//
//     banner_memory_benchmark [--runs N] [benchmark options]
#include <benchmark/benchmark.h>

#include "FakeService.h"
#include "app/banner/view/BannerWindow.h"
#include "app/banner/view/WebBanners.h"
#include "app/common/DefaultBrowser.h"
#include "platform/bundle/DeploymentSettings.h"
#include "platform/defaults/UserDefaults.h"

#include <unistd.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTextStream>
#include <QTimer>
#include <QWebEngineCertificateError>
#include <QWebEnginePage>
#include <QWebEngineView>
#include <cstdio>
#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace {

constexpr char kChild[] = "--child";
// The page has settled: scripts ran, first frames drawn.
constexpr int kSettleMilliseconds = 3000;

// ---- the measured process -------------------------------------------------------------------

// Writes a line to the parent and flushes it.
void tell(const char *line) {
    std::printf("%s\n", line);
    std::fflush(stdout);
}

// Waits for the parent's next line on standard input.
void waitForParent() {
    char buffer[64];
    if (!std::fgets(buffer, sizeof buffer, stdin)) std::_Exit(0);
}

int runBare(const QUrl &url) {
    QWebEngineView view;
    QObject::connect(view.page(), &QWebEnginePage::certificateError,
                     [](const QWebEngineCertificateError &error) {
                         // Loopback only, the fake service's own authority.
                         QWebEngineCertificateError answer = error;
                         answer.acceptCertificate();
                     });
    QObject::connect(view.page(), &QWebEnginePage::loadFinished, [](bool) {
        QTimer::singleShot(kSettleMilliseconds, [] {
            tell("ready");
            waitForParent();
            QCoreApplication::exit(0);
        });
    });
    view.resize(500, 400);
    view.show();
    view.load(url);
    return QApplication::exec();
}

int runBanner() {
    QTemporaryDir folder;
    UserDefaults defaults(folder.filePath("settings.plist"));
    DefaultBrowser browser(nullptr, &defaults);
    BannerServices services;
    services.browser = &browser;
    services.defaults = &defaults;
    auto banners = std::make_unique<WebBanners>(services);
    QPointer<BannerWindow> banner;
    QObject::connect(banners.get(), &WebBanners::bannerOpened, [&](BannerWindow *opened) {
        banner = opened;
        QTimer *poll = new QTimer(opened);
        QObject::connect(poll, &QTimer::timeout, [&, poll] {
            if (!banner || !banner->isBannerVisible()) return;
            poll->stop();
            QTimer::singleShot(kSettleMilliseconds, [&] {
                tell("ready");
                waitForParent();
                banner->close();
                QTimer::singleShot(kSettleMilliseconds, [] {
                    tell("closed");
                    waitForParent();
                    QCoreApplication::exit(0);
                });
            });
        });
        poll->start(50);
    });
    banners->show(BannerZone::afterConnect, {});
    return QApplication::exec();
}

int child(int argc, char **argv) {
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication application(argc, argv);
    // As in the program: a closed banner is not the end.
    QApplication::setQuitOnLastWindowClosed(false);
    const auto deployment = DeploymentSettings::loadDefault();
    if (!deployment.settings) return 2;
    DeploymentSettings::setShared(*deployment.settings);
    const QString mode = QString::fromLocal8Bit(argv[2]);
    if (mode == QLatin1String("bare")) {
        return runBare(
            QUrl("https://" + deployment.settings->bannerHost + FakeBannerHost::pagePath()));
    }
    return runBanner();
}

// ---- the measuring process ------------------------------------------------------------------

std::map<qint64, qint64> parents() {
    std::map<qint64, qint64> parentOf;
    for (const QString &entry : QDir("/proc").entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        bool isPid = false;
        const qint64 pid = entry.toLongLong(&isPid);
        if (!isPid) continue;
        QFile stat("/proc/" + entry + "/stat");
        if (!stat.open(QIODevice::ReadOnly)) continue;
        const QByteArray text = stat.readAll();
        // "pid (name) state ppid ...": the name may hold blanks, so read after the last ')'.
        const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
        if (fields.size() > 1) parentOf[pid] = fields[1].toLongLong();
    }
    return parentOf;
}

// PSS in kilobytes of the process and all its descendants.
qint64 treePssKilobytes(qint64 root) {
    const auto parentOf = parents();
    std::vector<qint64> tree{root};
    for (std::size_t i = 0; i < tree.size(); ++i) {
        for (const auto &[pid, parent] : parentOf) {
            if (parent == tree[i]) tree.push_back(pid);
        }
    }
    qint64 total = 0;
    for (const qint64 pid : tree) {
        QFile rollup(QStringLiteral("/proc/%1/smaps_rollup").arg(pid));
        if (!rollup.open(QIODevice::ReadOnly)) continue;
        for (const QByteArray &line : rollup.readAll().split('\n')) {
            if (!line.startsWith("Pss:")) continue;
            total += line.mid(4).trimmed().split(' ').first().toLongLong();
        }
    }
    return total;
}

struct Figures {
    std::vector<double> bare, banner, closed;
};
Figures figures;
QString deploymentFile;
QString self;

bool waitForLine(QProcess &process, const QByteArray &expected) {
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < 60'000) {
        if (process.canReadLine()) {
            if (process.readLine().trimmed() == expected) return true;
            continue;
        }
        if (process.state() == QProcess::NotRunning) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    }
    return false;
}

std::optional<std::pair<double, double>> measure(const char *mode) {
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("QUORLIN_DEPLOYMENT_SETTINGS", deploymentFile);
    environment.insert("QT_QPA_PLATFORM", "offscreen");
    environment.insert("QTWEBENGINE_CHROMIUM_FLAGS", "--disable-gpu");
    // The engine's sandbox can't start as root.
    if (geteuid() == 0) environment.insert("QTWEBENGINE_DISABLE_SANDBOX", "1");
    process.setProcessEnvironment(environment);
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.start(self, {kChild, mode});
    if (!waitForLine(process, "ready")) return std::nullopt;
    const double shown = treePssKilobytes(process.processId()) / 1024.0;
    double after = 0;
    process.write("next\n");
    if (QByteArray(mode) == "banner") {
        if (!waitForLine(process, "closed")) return std::nullopt;
        after = treePssKilobytes(process.processId()) / 1024.0;
        process.write("next\n");
    }
    process.waitForFinished(30'000);
    return std::make_pair(shown, after);
}

void bare_page(benchmark::State &state) {
    for (auto _ : state) {
        const auto result = measure("bare");
        if (!result) {
            state.SkipWithError("the bare page did not load");
            return;
        }
        figures.bare.push_back(result->first);
        state.counters["pss_mb"] = result->first;
    }
}

void banner(benchmark::State &state) {
    for (auto _ : state) {
        const auto result = measure("banner");
        if (!result) {
            state.SkipWithError("the banner did not show");
            return;
        }
        figures.banner.push_back(result->first);
        figures.closed.push_back(result->second);
        state.counters["pss_mb"] = result->first;
        state.counters["closed_pss_mb"] = result->second;
    }
}

double median(std::vector<double> values) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

}  // namespace

int main(int argc, char **argv) {
    if (argc > 2 && QByteArray(argv[1]) == kChild) return child(argc, argv);

    int runs = 3;
    std::vector<char *> arguments;
    for (int i = 0; i < argc; ++i) {
        if (QByteArray(argv[i]) == "--runs" && i + 1 < argc) {
            runs = std::max(1, std::atoi(argv[++i]));
            continue;
        }
        arguments.push_back(argv[i]);
    }
    int count = int(arguments.size());
    QCoreApplication application(count, arguments.data());
    self = QCoreApplication::applicationFilePath();

    FakeService service;
    if (!service.start()) {
        std::fprintf(stderr, "the fake service did not start\n");
        return 1;
    }
    service.banners().script = "send('showPopup', {bannerName: 'benchmark'});";
    QTemporaryDir folder;
    deploymentFile = folder.filePath("deployment.json");
    QString error;
    if (!service.writeDeploymentSettings(deploymentFile, &error)) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return 1;
    }

    benchmark::RegisterBenchmark("bare_page", bare_page)
        ->Iterations(runs)
        ->Unit(benchmark::kSecond);
    benchmark::RegisterBenchmark("banner", banner)->Iterations(runs)->Unit(benchmark::kSecond);
    benchmark::Initialize(&count, arguments.data());
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    const double bare = median(figures.bare), shown = median(figures.banner),
                 closed = median(figures.closed);
    if (bare > 0 && shown > 0) {
        std::printf(
            "\nmedian PSS: bare page %.1f MB, banner %.1f MB (%.2fx the bare page; goal "
            "at most 1.2x), after the banner closed %.1f MB (%.1f MB given back)\n",
            bare, shown, shown / bare, closed, shown - closed);
    }
    return 0;
}
