// What a list of servers costs, against an anchor measured in the same run: nlohmann/json
// parsing the same text into a document and freeing it. Lists of 10,000 and 100,000 servers,
// shaped like the service's answers. Goals: at most the anchor's processor time and at most
// its peak memory.
//
// BM_DecodeServerList runs, in turn, the anchor, the list read straight from its text (what
// the servers and countries calls do), the list decoded through a document (what they did
// before), and the list read from its text on a worker thread as the program does; each run
// builds its result and frees it. It reports, per way, the median
// processor time of every thread of the process (getrusage RUSAGE_SELF) and its ratio to the
// anchor's median, and the peak of allocated bytes during one run and its ratio to the
// anchor's. The peak counts every malloc, calloc, realloc and aligned allocation of the
// process (any thread, Qt's and the libraries' included) above what was allocated when the
// run began, at each block's usable size. It leaves out the text itself (held before every
// run), memory mapped without malloc, thread stacks, and the allocator's own bookkeeping and
// fragmentation.
//
// BM_ServerListCall is the whole getServers call over TLS from the fake service (request,
// transport, decoding on the worker, completion on the main thread), in turn with the anchor.
// It reports the processor time of every thread but the fake service's (whose own work of
// answering is left out), the main thread's alone, and the ratios of medians to the anchor.
// The received list is freed after each measurement, as the program keeps it.
#include "bench/support/Figures.h"
#include "bench/support/ServerListText.h"

#include "FakeService.h"
#include "api/client/v1/ApiVersion1.h"
#include "api/model/JsonDecoder.h"
#include "api/model/Server.h"
#include "platform/bundle/DeploymentSettings.h"

#include <malloc.h>
#include <pthread.h>
#include <sys/resource.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QThread>
#include <QThreadPool>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <ctime>

#include <benchmark/benchmark.h>
#include <QByteArray>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

// --- allocation peak -----------------------------------------------------------------------

extern "C" {
void *__libc_malloc(size_t size);
void __libc_free(void *block);
void *__libc_calloc(size_t count, size_t size);
void *__libc_realloc(void *block, size_t size);
void *__libc_memalign(size_t alignment, size_t size);
}

namespace {

using BenchFigures::makeServerList;
using BenchFigures::median;
using BenchFigures::processCpuMilliseconds;

std::atomic<bool> g_counting{false};
std::atomic<long long> g_live{0};
std::atomic<long long> g_peak{0};

void counted(void *block) {
    if (!block || !g_counting.load(std::memory_order_relaxed)) return;
    const auto size = static_cast<long long>(malloc_usable_size(block));
    const long long now = g_live.fetch_add(size, std::memory_order_relaxed) + size;
    long long peak = g_peak.load(std::memory_order_relaxed);
    while (now > peak && !g_peak.compare_exchange_weak(peak, now, std::memory_order_relaxed)) {
    }
}

void uncounted(void *block) {
    if (!block || !g_counting.load(std::memory_order_relaxed)) return;
    g_live.fetch_sub(static_cast<long long>(malloc_usable_size(block)), std::memory_order_relaxed);
}

}  // namespace

extern "C" void *malloc(size_t size) noexcept {
    void *block = __libc_malloc(size);
    counted(block);
    return block;
}

extern "C" void free(void *block) noexcept {
    uncounted(block);
    __libc_free(block);
}

extern "C" void *calloc(size_t count, size_t size) noexcept {
    void *block = __libc_calloc(count, size);
    counted(block);
    return block;
}

extern "C" void *realloc(void *block, size_t size) noexcept {
    uncounted(block);
    void *moved = __libc_realloc(block, size);
    // A failed realloc leaves the old block in place.
    counted(moved ? moved : (size ? block : nullptr));
    return moved;
}

extern "C" void *memalign(size_t alignment, size_t size) noexcept {
    void *block = __libc_memalign(alignment, size);
    counted(block);
    return block;
}

extern "C" void *aligned_alloc(size_t alignment, size_t size) noexcept {
    return memalign(alignment, size);
}

extern "C" int posix_memalign(void **out, size_t alignment, size_t size) noexcept {
    void *block = memalign(alignment, size);
    if (!block) return ENOMEM;
    *out = block;
    return 0;
}

namespace {

// Bytes allocated at the highest point of `work` above what was allocated when it began.
long long allocationPeak(const std::function<void()> &work) {
    g_live.store(0);
    g_peak.store(0);
    g_counting.store(true);
    work();
    g_counting.store(false);
    return g_peak.load();
}

double clockMilliseconds(clockid_t clock) {
    timespec now{};
    clock_gettime(clock, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

double mebibytes(long long bytes) {
    return double(bytes) / (1024.0 * 1024.0);
}

void parseDocument(const QByteArray &text) {
    auto document = nlohmann::json::parse(text.cbegin(), text.cend());
    benchmark::DoNotOptimize(document);
}

void decodeFromText(const QByteArray &text, std::size_t expected, benchmark::State &state) {
    auto servers = JsonDecoder().decodeArrayFromText<Server>(text);
    if (!servers || servers.value->size() != expected) state.SkipWithError("decoding failed");
    benchmark::DoNotOptimize(servers);
}

// The document is parsed here, not by the decoder's own parse: that one refuses a text of more
// than a million values (the program reads no long list through a document), which a list of
// 100,000 servers holds, and the figure is what building and decoding the document costs.
void decodeThroughDocument(const QByteArray &text, std::size_t expected, benchmark::State &state) {
    auto servers =
        JsonDecoder().decodeArray<Server>(nlohmann::json::parse(text.cbegin(), text.cend()));
    if (!servers || servers.value->size() != expected) state.SkipWithError("decoding failed");
    benchmark::DoNotOptimize(servers);
}

// As the program does it: on its one decoding thread, the records then freed on the main
// thread. glibc gives that thread an arena of its own, which hands freed memory back to the
// system and faults it in again for the next list.
void decodeFromTextOnWorker(QThreadPool &worker, const QByteArray &text, std::size_t expected,
                            benchmark::State &state) {
    std::optional<DecodeResult<ServerList>> servers;
    worker.start([&] { servers = JsonDecoder().decodeArrayFromText<Server>(text); });
    worker.waitForDone();
    if (!*servers || servers->value->size() != expected) state.SkipWithError("decoding failed");
}

void BM_DecodeServerList(benchmark::State &state) {
    const auto count = static_cast<std::size_t>(state.range(0));
    const QByteArray text = makeServerList(static_cast<int>(count));
    const int rounds = count > 50'000 ? 7 : 15;
    QThreadPool worker;
    worker.setMaxThreadCount(1);
    worker.setExpiryTimeout(-1);
    const std::function<void()> ways[] = {
        [&] { parseDocument(text); },
        [&] { decodeFromText(text, count, state); },
        [&] { decodeThroughDocument(text, count, state); },
        [&] { decodeFromTextOnWorker(worker, text, count, state); },
    };
    constexpr std::size_t wayCount = std::size(ways);
    for (auto _ : state) {
        for (const auto &way : ways) way();  // warm-up
        std::vector<double> cpu[wayCount];
        for (int round = 0; round < rounds; ++round) {
            for (std::size_t way = 0; way < wayCount; ++way) {
                const double before = processCpuMilliseconds();
                ways[way]();
                cpu[way].push_back(processCpuMilliseconds() - before);
            }
        }
        long long peak[wayCount];
        for (std::size_t way = 0; way < wayCount; ++way) peak[way] = allocationPeak(ways[way]);

        const double anchorCpu = median(cpu[0]);
        state.counters["anchor_cpu_ms"] = anchorCpu;
        state.counters["text_cpu_ms"] = median(cpu[1]);
        state.counters["document_cpu_ms"] = median(cpu[2]);
        state.counters["text_cpu_ratio"] = median(cpu[1]) / anchorCpu;
        state.counters["document_cpu_ratio"] = median(cpu[2]) / anchorCpu;
        state.counters["anchor_peak_mib"] = mebibytes(peak[0]);
        state.counters["text_peak_mib"] = mebibytes(peak[1]);
        state.counters["document_peak_mib"] = mebibytes(peak[2]);
        state.counters["text_peak_ratio"] = double(peak[1]) / double(peak[0]);
        state.counters["document_peak_ratio"] = double(peak[2]) / double(peak[0]);
        state.counters["text_on_worker_cpu_ms"] = median(cpu[3]);
        state.counters["text_on_worker_cpu_ratio"] = median(cpu[3]) / anchorCpu;
    }
    state.counters["text_mib"] = mebibytes(text.size());
}
BENCHMARK(BM_DecodeServerList)
    ->Arg(10'000)
    ->Arg(100'000)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

// The main thread waits for the answer in its event loop, asleep between events, as the
// program does: a loop that polled for the answer would count its own spinning.
void BM_ServerListCall(benchmark::State &state) {
    const auto servers = static_cast<std::size_t>(state.range(0));
    const QByteArray list = makeServerList(static_cast<int>(servers));
    const int rounds = servers > 50'000 ? 7 : 15;
    // The service answers from a thread of its own, whose time is taken out.
    QThread serviceThread;
    serviceThread.start();
    QObject anchor;
    anchor.moveToThread(&serviceThread);
    std::unique_ptr<FakeService> service;
    bool started = false;
    clockid_t serviceClock{};
    QMetaObject::invokeMethod(
        &anchor,
        [&] {
            pthread_getcpuclockid(pthread_self(), &serviceClock);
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
        // One call: the list, or none.
        const auto call = [&]() -> std::optional<ServerList> {
            std::optional<std::size_t> count;
            std::optional<ServerList> kept;
            QEventLoop loop;
            QTimer deadline;
            deadline.setSingleShot(true);
            QObject::connect(&deadline, &QTimer::timeout, &loop, &QEventLoop::quit);
            api->getServers(50, "DE", std::nullopt, std::nullopt, [&](auto received, auto) {
                count = received ? received->size() : 0;
                kept = std::move(received);
                loop.quit();
            });
            if (!count) {
                deadline.start(30'000);
                loop.exec();
            }
            return kept;
        };
        for (auto _ : state) {
            (void)call();  // warm-up: the connection and the worker
            std::vector<double> anchorCpu, allCpu, mainCpu;
            for (int round = 0; round < rounds; ++round) {
                double before = processCpuMilliseconds();
                parseDocument(list);
                anchorCpu.push_back(processCpuMilliseconds() - before);

                before = processCpuMilliseconds();
                const double serviceBefore = clockMilliseconds(serviceClock);
                const double mainBefore = clockMilliseconds(CLOCK_THREAD_CPUTIME_ID);
                auto received = call();
                mainCpu.push_back(clockMilliseconds(CLOCK_THREAD_CPUTIME_ID) - mainBefore);
                allCpu.push_back(processCpuMilliseconds() - before -
                                 (clockMilliseconds(serviceClock) - serviceBefore));
                if (!received || received->size() != servers) {
                    state.SkipWithError("no list came back");
                }
            }
            state.counters["anchor_cpu_ms"] = median(anchorCpu);
            state.counters["call_cpu_ms"] = median(allCpu);
            state.counters["call_main_thread_cpu_ms"] = median(mainCpu);
            state.counters["call_cpu_ratio"] = median(allCpu) / median(anchorCpu);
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
BENCHMARK(BM_ServerListCall)
    ->Arg(10'000)
    ->Arg(100'000)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char **argv) {
    QCoreApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
