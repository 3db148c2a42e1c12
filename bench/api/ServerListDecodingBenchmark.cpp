// Decoding a list of 10,000 servers against nlohmann/json parsing the same text alone. The
// goal is a decode (parse included) of at most twice the bare parse; the ratio is printed
// after the runs.
//
// The main thread's cost: BM_DecodeServers is what a list cost the main thread when replies
// were decoded there; BM_MainThreadCostOfServerList is the main thread's CPU time for the
// whole getServers call (10,000 and 100,000 servers) over TLS from the fake service now that
// the list is decoded on a worker (the transport's own work included).
#include "FakeService.h"
#include "api/client/v1/ApiVersion1.h"
#include "api/model/JsonDecoder.h"
#include "api/model/Server.h"
#include "platform/bundle/DeploymentSettings.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QThread>
#include <QTimer>
#include <ctime>

#include <benchmark/benchmark.h>
#include <QByteArray>
#include <cstdio>
#include <map>
#include <string>

namespace {

// A list shaped like the service's answers: flat and nested places, nested and flat counts,
// lenient texts for numbers and flags, a configuration on every other server.
QByteArray makeServerList(int count) {
    std::string out = "[";
    for (int i = 0; i < count; ++i) {
        if (i) out += ',';
        const std::string n = std::to_string(i);
        out += R"({"id":")" + n + R"(","name":"srv-)" + n + R"(","dnsname":"srv)" + n +
               R"(.example.net","ip":"10.)" + std::to_string(i / 256 % 256) + "." +
               std::to_string(i % 256) + R"(.1","full":)" + (i % 7 ? "0" : "\"1\"");
        if (i % 2) {
            out += R"(,"location":{"countrycode":"DE","city":"Berlin","language":"de",)"
                   R"("latitude":52.52,"longitude":13.405,"mapx":512,"mapy":300},)"
                   R"("statistics":{"totalusers":)" +
                   std::to_string(i % 500) + R"(,"maxusers":500})";
        } else {
            out += R"(,"countrycode":"FR","city":"Paris","distance":")" + std::to_string(i % 900) +
                   R"(.5","latitude":48.85,"longitude":"2.35",)"
                   R"("Max_Users":"400","totalusers":)" +
                   std::to_string(i % 400);
        }
        if (i % 2 == 0) {
            out += R"(,"configurations":[{"id":1,"name":"ike","type":"ipsec",)"
                   R"("dns1":"10.0.0.1","dns2":"10.0.0.2","dns3":"","port":"500"}])";
        }
        out += '}';
    }
    out += ']';
    return QByteArray::fromStdString(out);
}

const QByteArray &serverList() {
    static const QByteArray text = makeServerList(10000);
    return text;
}

void BM_ParseOnly(benchmark::State &state) {
    const QByteArray &text = serverList();
    for (auto _ : state) {
        auto document = nlohmann::json::parse(text.cbegin(), text.cend());
        benchmark::DoNotOptimize(document);
    }
    state.SetBytesProcessed(state.iterations() * text.size());
}
BENCHMARK(BM_ParseOnly)->Unit(benchmark::kMillisecond);

void BM_DecodeServers(benchmark::State &state) {
    const QByteArray &text = serverList();
    for (auto _ : state) {
        auto servers = JsonDecoder().decodeArray<Server>(text);
        if (!servers || servers.value->size() != 10000) state.SkipWithError("decoding failed");
        benchmark::DoNotOptimize(servers);
    }
    state.SetBytesProcessed(state.iterations() * text.size());
}
BENCHMARK(BM_DecodeServers)->Unit(benchmark::kMillisecond);

double mainThreadCpuSeconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

// The main thread waits for the answer in its event loop, asleep between events, as the
// program does: a loop that polled for the answer would count its own spinning.
void BM_MainThreadCostOfServerList(benchmark::State &state) {
    const auto servers = static_cast<std::size_t>(state.range(0));
    const QByteArray list = makeServerList(static_cast<int>(servers));
    // The service answers from a thread of its own, so that its work is not counted.
    QThread serviceThread;
    serviceThread.start();
    QObject anchor;
    anchor.moveToThread(&serviceThread);
    std::unique_ptr<FakeService> service;
    bool started = false;
    QMetaObject::invokeMethod(
        &anchor,
        [&] {
            service = std::make_unique<FakeService>();
            started = service->start();
            service->setReply("GET", "/mv/servers", FakeReply::text(200, list, "application/json"));
        },
        Qt::BlockingQueuedConnection);
    if (started) {
        DeploymentSettings::setShared(service->deploymentSettings());
        const QString host = service->apiHost();
        auto api = std::make_shared<ApiVersion1>(
            service->v1().consumerKey, service->v1().consumerSecret, 2, QUuid::createUuid(),
            "bench", ApiEnvironment::live, ApiUrl(host, host, host, host));
        for (auto _ : state) {
            std::optional<std::size_t> count;
            // The program keeps the list it is given: freeing it is the receiver's business
            // and happens after the measurement.
            std::optional<ServerList> kept;
            QEventLoop loop;
            QTimer deadline;
            deadline.setSingleShot(true);
            QObject::connect(&deadline, &QTimer::timeout, &loop, &QEventLoop::quit);
            const double start = mainThreadCpuSeconds();
            api->getServers(50, "DE", std::nullopt, std::nullopt, [&](auto received, auto) {
                count = received ? received->size() : 0;
                kept = std::move(received);
                loop.quit();
            });
            if (!count) {
                deadline.start(30'000);
                loop.exec();
            }
            state.SetIterationTime(mainThreadCpuSeconds() - start);
            if (count != std::optional<std::size_t>(servers)) {
                state.SkipWithError("no list came back");
            }
        }
        DeploymentSettings::setShared(DeploymentSettings{});
    } else {
        state.SkipWithError("the fake service did not start");
    }
    QMetaObject::invokeMethod(
        &anchor, [&] { service.reset(); }, Qt::BlockingQueuedConnection);
    serviceThread.quit();
    serviceThread.wait();
}
BENCHMARK(BM_MainThreadCostOfServerList)
    ->Arg(10'000)
    ->Arg(100'000)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// Prints the decode-to-parse ratio once both have run.
class RatioReporter final : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run> &runs) override {
        for (const Run &run : runs) {
            if (run.run_type == Run::RT_Iteration) {
                m_times[run.benchmark_name()] = run.GetAdjustedRealTime();
            }
        }
        ConsoleReporter::ReportRuns(runs);
    }

    void Finalize() override {
        ConsoleReporter::Finalize();
        const auto parse = m_times.find("BM_ParseOnly");
        const auto decode = m_times.find("BM_DecodeServers");
        if (parse == m_times.end() || decode == m_times.end() || parse->second <= 0) return;
        std::printf("decode / bare parse ratio: %.2f (goal: at most 2.00)\n",
                    decode->second / parse->second);
    }

private:
    std::map<std::string, double> m_times;
};

}  // namespace

int main(int argc, char **argv) {
    QCoreApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
