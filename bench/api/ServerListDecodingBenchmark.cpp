// Decoding a list of 10,000 servers against nlohmann/json parsing the same text alone. The
// goal is a decode (parse included) of at most twice the bare parse; the ratio is printed
// after the runs.
#include "api/model/JsonDecoder.h"
#include "api/model/Server.h"

#include <benchmark/benchmark.h>
#include <QByteArray>
#include <cstdio>
#include <map>
#include <string>

namespace {

// A list shaped like the service's answers: flat and nested places, nested and flat counts,
// lenient texts for numbers and flags, a configuration on every other server.
const QByteArray &serverList() {
    static const QByteArray text = [] {
        std::string out = "[";
        for (int i = 0; i < 10000; ++i) {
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
                out += R"(,"countrycode":"FR","city":"Paris","distance":")" +
                       std::to_string(i % 900) +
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
    }();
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
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
