#pragma once

// The text of a server list as the service answers it, for the benchmarks that feed one
// through the program.

#include <QByteArray>
#include <string>

namespace BenchFigures {

// A list shaped like the service's answers: flat and nested places, nested and flat counts,
// lenient texts for numbers and flags, a configuration on every other server. About 240
// bytes a server.
inline QByteArray makeServerList(int count) {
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

}  // namespace BenchFigures
