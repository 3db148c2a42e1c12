// Figures of outsized or hostile input taken through the program's own paths, one case per
// run, so that `/usr/bin/time -v` reports the peak resident size of that case alone:
//
//     app_hostile_input_figures deep-favourites   a 30 MiB "[[[[…" body as the default
//                                                 favourites reply
//     app_hostile_input_figures flat-favourites   a 30 MiB "[{},{},…" body as that reply
//     app_hostile_input_figures candidates        a candidate list of 110,000 servers (31 MiB,
//                                                 within the client's reply limit) from the
//                                                 reply to the hand-off to the connection
//                                                 manager
//     app_hostile_input_figures candidates-probed the same list on to the end of the probes
//                                                 (the connection manager's share added)
//     app_hostile_input_figures candidates-call   the API call of the list alone
//     app_hostile_input_figures feed-version      a feed whose <version> is a valid dotted
//                                                 version of 20 MB
//     app_hostile_input_figures feed-text         a feed whose <version> is 20 MB of text
//     app_hostile_input_figures feed-items        a feed of as many items as fit its size cap
//     app_hostile_input_figures sign-in           a sign-in: how long until it fails, and with
//                                                 what (run it where libcurl can't be loaded)
//
// The fake service answers from a thread of its own. Each case prints the wall time, the
// processor time of the whole process less the service's thread, that of the main thread
// alone, the main thread's longest stall (the latest a 10 ms timer fired) and the process's
// peak resident size (which counts the service's copy of the body).
#include "bench/support/Figures.h"
#include "bench/support/ServerListText.h"

#include "FakeService.h"
#include "api/client/Keychain.h"
#include "api/client/MarrowvaneApi.h"
#include "app/core/connection/ConnectPipeline.h"
#include "app/core/connection/ConnectionManager.h"
#include "app/core/settings/Settings.h"
#include "platform/bundle/DeploymentSettings.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/http/HttpClient.h"
#include "platform/secretstore/InMemorySecretStore.h"
#include "platform/updater/FeedUpdater.h"
#include "support/SimulatedVpnManager.h"

#include <pthread.h>
#include <sys/resource.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <ctime>
#include <functional>
#include <memory>

namespace {

const FilterIds kFilters{51, 44, 45, 50, 46, 47, 48, 49, 52};
constexpr qsizetype kMiB = 1024 * 1024;

double clockMilliseconds(clockid_t clock) {
    timespec now{};
    clock_gettime(clock, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

// The fake service on a thread of its own, so that its work is not the client's.
class ServiceThread final {
public:
    ServiceThread() {
        m_thread.start();
        m_anchor.moveToThread(&m_thread);
        run([this] {
            pthread_getcpuclockid(pthread_self(), &m_clock);
            m_service = std::make_unique<FakeService>();
            m_started = m_service->start();
        });
    }
    ~ServiceThread() {
        run([this] { m_service.reset(); });
        m_thread.quit();
        m_thread.wait();
    }

    void run(const std::function<void()> &work) {
        QMetaObject::invokeMethod(&m_anchor, work, Qt::BlockingQueuedConnection);
    }
    bool started() const { return m_started; }
    FakeService &service() { return *m_service; }
    double cpuMilliseconds() const { return clockMilliseconds(m_clock); }

private:
    QThread m_thread;
    QObject m_anchor;
    std::unique_ptr<FakeService> m_service;
    clockid_t m_clock{};
    bool m_started = false;
};

// Runs the event loop until `done` is called or a minute has passed.
class Wait final {
public:
    std::function<void()> done() {
        return [this] {
            m_done = true;
            m_loop.quit();
        };
    }
    bool exec() {
        if (m_done) return true;
        QTimer::singleShot(60'000, &m_loop, &QEventLoop::quit);
        m_loop.exec();
        return m_done;
    }

private:
    QEventLoop m_loop;
    bool m_done = false;
};

class Measure final {
public:
    explicit Measure(const ServiceThread &service) : m_service(service) {
        m_wall.start();
        m_cpu = BenchFigures::processCpuMilliseconds() - service.cpuMilliseconds();
        m_main = clockMilliseconds(CLOCK_THREAD_CPUTIME_ID);
        m_tick.setTimerType(Qt::PreciseTimer);
        m_tick.setInterval(kTickMs);
        QObject::connect(&m_tick, &QTimer::timeout, [this] {
            m_longestStall = std::max(m_longestStall, m_sinceTick.restart() - kTickMs);
        });
        m_sinceTick.start();
        m_tick.start();
    }
    void report(const char *name) const {
        const double cpu =
            BenchFigures::processCpuMilliseconds() - m_service.cpuMilliseconds() - m_cpu;
        rusage usage{};
        getrusage(RUSAGE_SELF, &usage);
        std::printf(
            "%s: wall %.0f ms, client cpu %.0f ms, main thread cpu %.1f ms, longest stall %lld ms, "
            "peak rss %.0f MiB\n",
            name, double(m_wall.nsecsElapsed()) / 1e6, cpu,
            clockMilliseconds(CLOCK_THREAD_CPUTIME_ID) - m_main,
            static_cast<long long>(std::max(m_longestStall, m_sinceTick.elapsed() - kTickMs)),
            double(usage.ru_maxrss) / 1024.0);
    }

private:
    static constexpr qint64 kTickMs = 10;

    const ServiceThread &m_service;
    QTimer m_tick;
    QElapsedTimer m_sinceTick;
    qint64 m_longestStall = 0;
    QElapsedTimer m_wall;
    double m_cpu = 0;
    double m_main = 0;
};

std::unique_ptr<MarrowvaneApi> makeApi(FakeService &service) {
    const QString host = service.apiHost();
    return std::make_unique<MarrowvaneApi>(
        ApiVersion::v1, service.v1().consumerKey, service.v1().consumerSecret, 2,
        QUuid::createUuid(), "com.quorlin.osx.token", kFilters, ApiUrl(host, host, host, host));
}

int favourites(ServiceThread &thread, bool deep) {
    QByteArray body;
    if (deep) {
        body = QByteArray(30 * kMiB, '[');
    } else {
        body = "[" + QByteArray(30 * kMiB / 3, '{').replace("{", "{},") + "{}]";
    }
    thread.run([&] {
        thread.service().setReply("GET", "/mv/servers",
                                  FakeReply::text(200, body, "application/json"));
    });
    auto api = makeApi(thread.service());
    Wait wait;
    Measure measure(thread);
    QString outcome;
    api->getDefaultFavorites([&, done = wait.done()](auto items, auto error) {
        outcome = items   ? QString("%1 items").arg(items->size())
                  : error ? error->description()
                          : QStringLiteral("none");
        done();
    });
    if (!wait.exec()) return 1;
    measure.report(deep ? "deep favourites" : "flat favourites");
    std::printf("  outcome: %s\n", qPrintable(outcome));
    return 0;
}

void serveCandidates(ServiceThread &thread) {
    const QByteArray list = BenchFigures::makeServerList(110'000);
    std::printf("candidate list: %.1f MiB\n", double(list.size()) / double(kMiB));
    thread.run([&] {
        thread.service().setReply("GET", "/mv/servers",
                                  FakeReply::text(200, list, "application/json"));
    });
}

// The API call alone, for what the pipeline adds to it.
int candidatesCall(ServiceThread &thread) {
    serveCandidates(thread);
    auto api = makeApi(thread.service());
    Wait wait;
    Measure measure(thread);
    std::size_t count = 0;
    api->getCandidateServers("DE", ServerProfile::general, std::nullopt,
                             [&, done = wait.done()](auto servers, auto) {
                                 count = servers ? servers->size() : 0;
                                 done();
                             });
    if (!wait.exec()) return 1;
    measure.report("candidates call");
    std::printf("  received: %zu servers\n", count);
    return 0;
}

int candidates(ServiceThread &thread, bool probed) {
    serveCandidates(thread);
    auto api = makeApi(thread.service());
    SimulatedVpnManager vpn;
    SystemVpnManager::setShared(&vpn);
    InMemorySecretStore secrets;
    SecretStore::setShared(&secrets);
    // Without a profile the manager keeps the candidates and asks the user first, so what is
    // measured ends with the hand-off and leaves the probes out; with one, it ends when the
    // probes are over and the first attempt starts.
    ConnectionManager manager("com.quorlin.osx.token");
    if (probed) {
        Keychain::setPassword("com.quorlin.osx.token", "token", "secret");
        Wait installed;
        manager.vpnConnection().createProfile([done = installed.done()](auto) { done(); });
        if (!installed.exec()) return 1;
    }
    const auto end = probed ? ConnectionManager::RequestState::attempting
                            : ConnectionManager::RequestState::waitingForUser;
    Wait wait;
    QObject::connect(&manager, &ConnectionManager::requestStateChanged,
                     [done = wait.done(), end](auto state) {
                         if (state == end) done();
                     });
    QString failure;
    ConnectPipeline pipeline(manager, {.api = [&] { return api.get(); }});
    QObject::connect(&pipeline, &ConnectPipeline::requestFailed,
                     [&, done = wait.done()](auto, const std::optional<ApiError> &error) {
                         failure = error ? error->description() : QStringLiteral("no servers");
                         done();
                     });
    QCoreApplication::processEvents();
    Measure measure(thread);
    pipeline.connect(UILocation{.kind = LocationType::country,
                                .name = "Germany",
                                .countryCode = "DE",
                                .category = LocationCategory::general},
                     ConnectionInitiator::user);
    if (!wait.exec()) return 1;
    measure.report(probed ? "candidates, probed" : "candidates");
    if (!failure.isEmpty()) std::printf("  failed: %s\n", qPrintable(failure));
    const auto &kept = manager.connectionInfo();
    std::printf("  handed over: %zu servers\n",
                kept && kept->servers ? kept->servers->size() : std::size_t(0));
    SecretStore::setShared(nullptr);
    SystemVpnManager::setShared(nullptr);
    return 0;
}

struct SilentAnnouncer final : UpdateAnnouncer {
    void updateAvailable(const AvailableUpdate &update) override {
        outcome = QString("update available, version of %1 characters").arg(update.version.size());
    }
    void upToDate(const QString &) override { outcome = QStringLiteral("up to date"); }
    void checkFailed(const QString &reason) override {
        outcome = "check failed: " + reason.left(200);
    }
    QString outcome;
};

enum class FeedCase { longVersion, longText, items };

QByteArray feedText(FeedCase which) {
    if (which == FeedCase::items) {
        QByteArray xml = "<?xml version=\"1.0\"?><rss version=\"2.0\"><channel>";
        const QByteArray end = "</channel></rss>";
        for (int i = 0;; ++i) {
            const QByteArray item = "<item><title>Quorlin 1." + QByteArray::number(i) +
                                    "</title><version>1." + QByteArray::number(i) +
                                    "</version><link>https://example.com/get/" +
                                    QByteArray::number(i) + "</link></item>";
            if (xml.size() + item.size() + end.size() > FeedUpdater::maxFeedBytes) break;
            xml += item;
        }
        return xml + end;
    }
    QByteArray version;
    if (which == FeedCase::longVersion) {
        version = "1";
        while (version.size() < 20'000'000) version += ".1";
    } else {
        version = QByteArray(20'000'000, 'x');
    }
    return "<?xml version=\"1.0\"?><rss version=\"2.0\"><channel><item><title>"
           "Quorlin</title><version>" +
           version +
           "</version><link>https://example.com/get</link></item>"
           "</channel></rss>";
}

int feed(ServiceThread &thread, FeedCase which) {
    const QByteArray xml = feedText(which);
    thread.run(
        [&] { thread.service().setReply("GET", "/appcast.xml", FakeReply::text(200, xml)); });
    SilentAnnouncer announcer;
    FeedUpdater updater(QUrl("https://" + thread.service().apiHost() + "/appcast.xml"), "1.0.0",
                        announcer);
    QElapsedTimer waited;
    waited.start();
    Measure measure(thread);
    updater.checkForUpdates();
    while (announcer.outcome.isEmpty() && waited.elapsed() < 300'000) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    }
    if (announcer.outcome.isEmpty()) return 1;
    measure.report(which == FeedCase::longVersion ? "feed, valid version"
                   : which == FeedCase::longText  ? "feed, text version"
                                                  : "feed, items up to its size cap");
    std::printf("  outcome: %s\n", qPrintable(announcer.outcome));
    return 0;
}

int signIn(ServiceThread &thread) {
    auto api = makeApi(thread.service());
    Wait wait;
    Measure measure(thread);
    QString outcome;
    api->login(FakeApiV1::kUsername, FakeApiV1::kPassword, false, false,
               [&, done = wait.done()](auto, std::optional<ApiError> error) {
                   outcome = error ? error->description() : QStringLiteral("signed in");
                   done();
               });
    if (!wait.exec()) return 1;
    measure.report("sign-in");
    std::printf("  outcome: %s\n", qPrintable(outcome));
    return 0;
}

}  // namespace

int main(int argc, char **argv) {
    // Settings and keyring of the run's own, never the user's.
    QTemporaryDir home;
    qputenv("XDG_CONFIG_HOME", home.filePath("config").toUtf8());
    qputenv("XDG_STATE_HOME", home.filePath("state").toUtf8());
    qputenv("XDG_CACHE_HOME", home.filePath("cache").toUtf8());
    QCoreApplication application(argc, argv);
    const QString which = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString();
    ServiceThread thread;
    if (!thread.started()) {
        std::fprintf(stderr, "the fake service did not start\n");
        return 1;
    }
    DeploymentSettings::setShared(thread.service().deploymentSettings());
    UserDefaults defaults(home.filePath("settings.plist"));
    Settings settings(defaults);
    Settings::setShared(&settings);
    int result = 2;
    if (which == u"deep-favourites") result = favourites(thread, true);
    if (which == u"flat-favourites") result = favourites(thread, false);
    if (which == u"candidates") result = candidates(thread, false);
    if (which == u"candidates-probed") result = candidates(thread, true);
    if (which == u"candidates-call") result = candidatesCall(thread);
    if (which == u"feed-version") result = feed(thread, FeedCase::longVersion);
    if (which == u"feed-text") result = feed(thread, FeedCase::longText);
    if (which == u"feed-items") result = feed(thread, FeedCase::items);
    if (which == u"sign-in") result = signIn(thread);
    if (result == 2) {
        std::fprintf(stderr,
                     "usage: %s "
                     "deep-favourites|flat-favourites|candidates|candidates-probed|candidates-call|"
                     "feed-version|"
                     "feed-text|feed-items|sign-in\n",
                     argv[0]);
    }
    Settings::setShared(nullptr);
    return result;
}
