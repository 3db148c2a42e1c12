#pragma once

#include <QString>
#include <map>
#include <memory>
#include <vector>

#include "platform/net/UdpSocket.h"
#include "support/ManualScheduler.h"

// A network of probe targets in manual time, for tests that need many servers answering at
// chosen moments: an address either answers every datagram after its delay or stays silent.
// Sent and received callbacks run on the scheduler, so ManualScheduler::advance() drives all.
class SimulatedUdpNetwork final {
public:
    explicit SimulatedUdpNetwork(Scheduler &scheduler) : m_scheduler(scheduler) {}

    void answer(const QString &address, double afterSeconds) { m_delays[address] = afterSeconds; }
    void silence(const QString &address) { m_delays.erase(address); }
    // The addresses datagrams went to, in the order they were sent.
    const std::vector<QString> &probed() const { return m_probed; }

    UdpSocket::Maker maker() {
        return [this](UdpSocketDelegate *delegate) -> std::unique_ptr<UdpSocket> {
            return std::make_unique<Socket>(*this, delegate);
        };
    }

private:
    class Socket final : public UdpSocket {
    public:
        Socket(SimulatedUdpNetwork &network, UdpSocketDelegate *delegate)
            : m_network(network), m_delegate(delegate) {}

        std::optional<UdpSocketError> bind(quint16) override { return std::nullopt; }
        std::optional<UdpSocketError> receiveOnce() override { return std::nullopt; }
        void send(const QByteArray &, const QString &host, quint16, double, long tag) override {
            m_network.m_probed.push_back(host);
            Scheduler &scheduler = m_network.m_scheduler;
            std::weak_ptr<bool> alive = m_alive;
            scheduler.after(0, [this, alive, tag] {
                if (!alive.expired()) m_delegate->udpSocketDidSendData(*this, tag);
            });
            const auto delay = m_network.m_delays.find(host);
            if (delay == m_network.m_delays.end()) return;
            scheduler.after(delay->second, [this, alive, host] {
                if (!alive.expired() && !m_closed) {
                    m_delegate->udpSocketDidReceiveData(*this, "answer", QHostAddress(host), 500);
                }
            });
        }
        void close() override { m_closed = true; }
        quint16 localPort() const override { return 50000; }

    private:
        SimulatedUdpNetwork &m_network;
        UdpSocketDelegate *m_delegate;
        std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
        bool m_closed = false;
    };

    Scheduler &m_scheduler;
    std::map<QString, double> m_delays;
    std::vector<QString> m_probed;
};
