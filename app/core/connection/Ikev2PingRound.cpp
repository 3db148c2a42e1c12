#include "app/core/connection/Ikev2PingRound.h"

#include <algorithm>

#include "app/core/connection/Ikev2Ping.h"
#include "platform/log/Log.h"

namespace {

const Log ikev2PingRoundLog("Ikev2Ping");

bool isName(const DatagramRound::Outcome &outcome) {
    return outcome.error && outcome.error->code == UdpSocketError::Code::hostNotFound;
}

}  // namespace

Ikev2PingRound::Ikev2PingRound(std::vector<QString> hosts, int port, double timeout,
                               Completion onMain)
    : m_onMain(std::make_shared<Completion>(std::move(onMain))) {
    ikev2PingRoundLog.debug(QString("\"UDP Ping send\" to %1 server(s)").arg(hosts.size()));
    const bool portValid = port >= 1 && port <= 65535;
    // Read by the round's thread and, for the names, here; written by nobody. The round's
    // thread lets go of it last, after the last batch, so that a long list is not freed on the
    // main thread.
    auto list = std::make_shared<const std::vector<QString>>(std::move(hosts));
    auto deliver = [weakList = std::weak_ptr<const std::vector<QString>>(list), port, timeout,
                    weakOnMain =
                        std::weak_ptr<Completion>(m_onMain)](std::span<const Result> batch) {
        const auto onMain = weakOnMain.lock();
        if (!onMain) return;
        if (std::none_of(batch.begin(), batch.end(), isName)) {
            (*onMain)(batch);
            return;
        }
        const auto names = weakList.lock();
        std::vector<Result> addressed;
        for (const auto &outcome : batch) {
            if (!isName(outcome) || !names) {
                addressed.push_back(outcome);
                continue;
            }
            auto probe = Ikev2Ping::make();
            probe->onCompletion = [weakOnMain, peer = outcome.peer](
                                      std::optional<double> time,
                                      std::optional<UdpSocketError> error) {
                const Result result{peer, time, std::move(error)};
                if (const auto onMain = weakOnMain.lock()) (*onMain)({&result, 1});
            };
            probe->ping((*names)[outcome.peer], port, timeout);
        }
        if (!addressed.empty()) (*onMain)(addressed);
    };
    m_round = std::make_unique<DatagramRound>(Ikev2Ping::payload(), std::move(list),
                                              portValid ? static_cast<quint16>(port) : 0, timeout,
                                              timeout + Ikev2Ping::replyGrace, std::move(deliver));
}

Ikev2PingRound::~Ikev2PingRound() {
    // The round first, so that no batch is on its way while the listener goes.
    m_round.reset();
}
