// Memory of a banner, against a bare web engine page showing the same fake-service page in a
// 500 × 400 window, in runs that take turns (bare, banner, bare, banner, ...):
//   - bare page: a program with a QWebEngineView and nothing else;
//   - banner process: the banner program the tray starts, showing the page once it asked to
//     be shown. Goal: its peak resident size at most 1.2 × the bare page program's;
//   - tray: the program that starts the banner (the tray's WebBanners, no web engine), its
//     resident size once the banner has closed and its process ended against just before
//     the banner. Goal: back within 5 %.
// The bare page is a program of its own (banner_bare_web_page), and this benchmark's own
// tray side links no web engine, as the tray program doesn't.
// Peak resident size is VmHWM of /proc/<pid>/status of the program's own process. Left out:
// the web engine's helper processes (renderer, utility), which both programs start alike and
// which are listed beside the goal figures only, as the sum of their VmHWM; and the fake
// service, which runs in this measuring process.
//
//     banner_memory_benchmark [--runs N]
#include "bench/support/Figures.h"

#include "FakeService.h"
#include "app/banner/WebBanners.h"
#include "app/links/DefaultBrowser.h"
#include "platform/bundle/DeploymentSettings.h"
#include "platform/defaults/UserDefaults.h"

#include <unistd.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <map>
#include <optional>
#include <vector>

namespace {

using BenchFigures::median;

constexpr char kChild[] = "--child";
// The page has settled: scripts ran, first frames drawn.
constexpr int kSettleMilliseconds = 3000;

// ---- /proc ----------------------------------------------------------------------------------

// A field of /proc/<pid>/status in kilobytes ("VmHWM", "VmRSS"); 0 when unreadable.
qint64 statusKilobytes(qint64 pid, const QByteArray &field) {
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly)) return 0;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith(field + ':')) {
            return line.mid(field.size() + 1).trimmed().split(' ').first().toLongLong();
        }
    }
    return 0;
}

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

std::vector<qint64> descendants(qint64 root) {
    const auto parentOf = parents();
    std::vector<qint64> tree{root};
    for (std::size_t i = 0; i < tree.size(); ++i) {
        for (const auto &[pid, parent] : parentOf) {
            if (parent == tree[i]) tree.push_back(pid);
        }
    }
    tree.erase(tree.begin());
    return tree;
}

QByteArray commandName(qint64 pid) {
    QFile comm(QStringLiteral("/proc/%1/comm").arg(pid));
    return comm.open(QIODevice::ReadOnly) ? comm.readAll().trimmed() : QByteArray();
}

double megabytes(qint64 kilobytes) {
    return kilobytes / 1024.0;
}

// ---- the measured programs ------------------------------------------------------------------

void tell(const QByteArray &line) {
    std::printf("%s\n", line.constData());
    std::fflush(stdout);
}

void waitForParent() {
    char buffer[64];
    if (!std::fgets(buffer, sizeof buffer, stdin)) std::_Exit(0);
}

// The tray's side: its resident size before the banner and once the banner's process has
// gone, on one line.
int runTray() {
    QTemporaryDir folder;
    UserDefaults defaults(folder.filePath("settings.plist"));
    DefaultBrowser browser(nullptr, &defaults);
    BannerServices services;
    services.browser = &browser;
    services.defaults = &defaults;
    WebBanners banners(services);
    banners.setProgram(QString::fromLocal8Bit(qgetenv("BENCH_BANNER_PROGRAM")));
    // Settled after start-up, as a tray long running.
    QTimer::singleShot(kSettleMilliseconds, [&] {
        const qint64 before = statusKilobytes(getpid(), "VmRSS");
        banners.show(BannerZone::afterConnect, [&, before](BannerCloseReason) {
            auto *poll = new QTimer(&banners);
            QObject::connect(poll, &QTimer::timeout, [&, poll, before] {
                if (!banners.runningProcessIds().isEmpty()) return;
                poll->stop();
                QTimer::singleShot(kSettleMilliseconds, [before] {
                    const qint64 after = statusKilobytes(getpid(), "VmRSS");
                    tell("tray " + QByteArray::number(before) + ' ' + QByteArray::number(after));
                    waitForParent();
                    QCoreApplication::exit(0);
                });
            });
            poll->start(50);
        });
    });
    return QApplication::exec();
}

int child(int argc, char **argv) {
    QApplication application(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    const auto deployment = DeploymentSettings::loadDefault();
    if (!deployment.settings) return 2;
    DeploymentSettings::setShared(*deployment.settings);
    return runTray();
}

// ---- the measuring process ------------------------------------------------------------------

struct Run {
    double program = 0;  // the measured program's own peak, MB
    double helpers = 0;  // its web engine helpers' peaks, summed, MB
};

struct Figures {
    std::vector<Run> bare, banner;
    std::vector<double> trayBefore, trayAfter;
};

QString deploymentFile;
QString self;
QString bannerProgram;
QString barePageProgram;

QProcessEnvironment childEnvironment() {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("QUORLIN_DEPLOYMENT_SETTINGS", deploymentFile);
    environment.insert("QT_QPA_PLATFORM", "offscreen");
    environment.insert("QTWEBENGINE_CHROMIUM_FLAGS", "--disable-gpu");
    environment.insert("BENCH_BANNER_PROGRAM", bannerProgram);
    // The engine's sandbox can't start as root.
    if (geteuid() == 0) environment.insert("QTWEBENGINE_DISABLE_SANDBOX", "1");
    return environment;
}

bool waitUntil(const std::function<bool()> &done, QProcess &process) {
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < 60'000) {
        if (done()) return true;
        if (process.state() == QProcess::NotRunning) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    }
    return false;
}

void settle() {
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < kSettleMilliseconds) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    }
}

Run peaks(qint64 program) {
    Run run;
    run.program = megabytes(statusKilobytes(program, "VmHWM"));
    for (const qint64 pid : descendants(program)) {
        run.helpers += megabytes(statusKilobytes(pid, "VmHWM"));
    }
    return run;
}

std::optional<Run> measureBare(FakeService &service) {
    service.banners().clearReports();
    QProcess process;
    process.setProcessEnvironment(childEnvironment());
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.start(barePageProgram, {"https://" + service.deploymentSettings().bannerHost +
                                    FakeBannerHost::pagePath()});
    if (!waitUntil([&] { return service.banners().reports().contains("loaded"); }, process)) {
        return std::nullopt;
    }
    settle();
    const Run run = peaks(process.processId());
    process.kill();
    process.waitForFinished(30'000);
    return run;
}

std::optional<Run> measureBanner(FakeService &service, Figures &figures) {
    service.banners().clearReports();
    QProcess process;
    process.setProcessEnvironment(childEnvironment());
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.start(self, {kChild});
    if (!waitUntil([&] { return service.banners().reports().contains("loaded"); }, process)) {
        return std::nullopt;
    }
    settle();
    qint64 banner = 0;
    for (const qint64 pid : descendants(process.processId())) {
        if (commandName(pid) == "quorlin-banner") banner = pid;
    }
    if (!banner) return std::nullopt;
    const Run run = peaks(banner);
    QByteArray line;
    if (!waitUntil([&] { return process.canReadLine() && (line = process.readLine()).size(); },
                   process)) {
        return std::nullopt;
    }
    const QList<QByteArray> fields = line.trimmed().split(' ');
    if (fields.size() != 3 || fields[0] != "tray") return std::nullopt;
    figures.trayBefore.push_back(megabytes(fields[1].toLongLong()));
    figures.trayAfter.push_back(megabytes(fields[2].toLongLong()));
    process.write("next\n");
    process.waitForFinished(30'000);
    return run;
}

template <typename Field>
double medianOf(const std::vector<Run> &runs, Field field) {
    std::vector<double> values;
    for (const Run &run : runs) values.push_back(run.*field);
    return median(values);
}

}  // namespace

int main(int argc, char **argv) {
    if (argc > 1 && QByteArray(argv[1]) == kChild) return child(argc, argv);

    int runs = 3;
    for (int i = 1; i + 1 < argc; ++i) {
        if (QByteArray(argv[i]) == "--runs") runs = std::max(1, std::atoi(argv[i + 1]));
    }
    QCoreApplication application(argc, argv);
    self = QCoreApplication::applicationFilePath();
    bannerProgram = QDir(QCoreApplication::applicationDirPath()).filePath("quorlin-banner");
    barePageProgram = QDir(QCoreApplication::applicationDirPath()).filePath("banner_bare_web_page");

    FakeService service;
    if (!service.start()) {
        std::fprintf(stderr, "the fake service did not start\n");
        return 1;
    }
    QTemporaryDir folder;
    deploymentFile = folder.filePath("deployment.json");
    QString error;
    if (!service.writeDeploymentSettings(deploymentFile, &error)) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return 1;
    }

    Figures figures;
    for (int run = 0; run < runs; ++run) {
        // The bare page loads the page without its commands; the banner's asks to be shown,
        // then closes once it has been measured.
        service.banners().script = "report('loaded');";
        const auto bare = measureBare(service);
        service.banners().script =
            QStringLiteral(
                "send('showPopup', {bannerName: 'benchmark'}); report('loaded');"
                "setTimeout(function () { send('closePopup', {popupResult: 'ok'}); }, %1);")
                .arg(3 * kSettleMilliseconds);
        const auto banner = measureBanner(service, figures);
        if (!bare || !banner) {
            std::fprintf(stderr, "run %d: the %s did not show\n", run + 1,
                         bare ? "banner" : "bare page");
            return 1;
        }
        figures.bare.push_back(*bare);
        figures.banner.push_back(*banner);
        std::printf(
            "run %d: bare page %.1f MB (+%.1f MB helpers), banner process %.1f MB "
            "(+%.1f MB helpers), tray %.1f MB before, %.1f MB after\n",
            run + 1, bare->program, bare->helpers, banner->program, banner->helpers,
            figures.trayBefore.back(), figures.trayAfter.back());
        std::fflush(stdout);
    }

    const double bare = medianOf(figures.bare, &Run::program);
    const double shown = medianOf(figures.banner, &Run::program);
    const double before = median(figures.trayBefore), after = median(figures.trayAfter);
    std::printf(
        "\nmedian peak resident size of %d runs: banner process %.1f MB, bare page %.1f MB: "
        "%.2fx (goal at most 1.2x)\n",
        runs, shown, bare, shown / bare);
    std::printf("web engine helpers (left out of the goal): banner %.1f MB, bare page %.1f MB\n",
                medianOf(figures.banner, &Run::helpers), medianOf(figures.bare, &Run::helpers));
    std::printf(
        "tray resident size: %.1f MB before the banner, %.1f MB after it closed: %.3fx "
        "(goal within 1.05x)\n",
        before, after, after / before);
    return 0;
}
