#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QNetworkDatagram>
#include <QTimer>
#include <QUdpSocket>
#include <vector>

// A UDP peer on loopback: records every datagram it gets and, unless silent, answers each one
// after a delay with `replies` datagrams; numbered answers end in the number of the datagram
// they answer, from 1.
struct ResponderOptions {
    int delayMs = 0;
    int replies = 1;
    bool silent = false;
    QByteArray answer = QByteArray("ike answer");
    bool numbered = false;
    // Where it listens: any free port unless one is given.
    QHostAddress address = QHostAddress(QHostAddress::LocalHost);
    quint16 port = 0;
};

class LoopbackResponder final {
public:
    using Options = ResponderOptions;

    LoopbackResponder() : LoopbackResponder(Options{}) {}
    explicit LoopbackResponder(Options options) : m_options(options) {
        m_socket.bind(options.address, options.port);
        QObject::connect(&m_socket, &QUdpSocket::readyRead, &m_socket, [this] { read(); });
    }

    quint16 port() const { return m_socket.localPort(); }
    const std::vector<QByteArray> &received() const { return m_received; }
    // The local port each datagram came from, in order.
    const std::vector<quint16> &senderPorts() const { return m_senderPorts; }
    int answered() const { return m_answered; }

private:
    void read() {
        while (m_socket.hasPendingDatagrams()) {
            const QNetworkDatagram datagram = m_socket.receiveDatagram();
            m_received.push_back(datagram.data());
            const QHostAddress sender = datagram.senderAddress();
            const quint16 senderPort = static_cast<quint16>(datagram.senderPort());
            m_senderPorts.push_back(senderPort);
            if (m_options.silent) continue;
            QByteArray answer = m_options.answer;
            if (m_options.numbered) answer += " " + QByteArray::number(m_received.size());
            QTimer::singleShot(m_options.delayMs, Qt::PreciseTimer, &m_socket,
                               [this, sender, senderPort, answer] {
                                   for (int i = 0; i < m_options.replies; ++i) {
                                       m_socket.writeDatagram(answer, sender, senderPort);
                                   }
                                   ++m_answered;
                               });
        }
    }

    Options m_options;
    QUdpSocket m_socket;
    std::vector<QByteArray> m_received;
    std::vector<quint16> m_senderPorts;
    int m_answered = 0;
};
