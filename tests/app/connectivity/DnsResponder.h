/*
 * Answers DNS queries over UDP from a table of names that the tests fill before a lookup. Each
 * arriving datagram is parsed, looked up and turned into a reply built on the bytes of its own
 * question. This happens on the event loop of the owning thread, so a lookup that blocked that
 * thread would get no reply.
 */
#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QMap>
#include <QNetworkDatagram>
#include <QString>
#include <QUdpSocket>

// A DNS server on 127.0.0.1:53 for the names it is given: each name answers its addresses
// (A and AAAA as asked), fails (SERVFAIL), or answers with no address at all. Unknown names
// are NXDOMAIN. Enough of the protocol for the system's resolver, nothing more.
class DnsResponder final {
public:
    enum class Mode { answer, fail, empty };
    struct Entry {
        Mode mode = Mode::answer;
        QList<QHostAddress> addresses;
    };

    DnsResponder() {
        m_socket.bind(QHostAddress(QHostAddress::LocalHost), 53);
        QObject::connect(&m_socket, &QUdpSocket::readyRead, &m_socket, [this] { read(); });
    }

    bool isListening() const { return m_socket.state() == QAbstractSocket::BoundState; }
    // Names are stored and looked up in lower case, because DNS names do not depend on case.
    void set(const QString &name, Entry entry) { m_entries[name.toLower()] = std::move(entry); }
    int queries() const { return m_queries; }

private:
    void read() {
        while (m_socket.hasPendingDatagrams()) {
            const QNetworkDatagram datagram = m_socket.receiveDatagram();
            const QByteArray reply = answer(datagram.data());
            if (!reply.isEmpty()) m_socket.writeDatagram(datagram.makeReply(reply));
        }
    }

    QByteArray answer(const QByteArray &query) {
        // A header of 12 bytes, a root label of 1 and type and class of 2 each make 17, the
        // shortest possible question. Shorter input gives an empty reply, which is not sent.
        if (query.size() < 17) return {};
        ++m_queries;
        // The question: labels up to the root, then type and class.
        qsizetype at = 12;
        QStringList labels;
        // Each label is a length byte followed by its text. For "a.b" the position goes from 12 to
        // 14 to 16, where the zero byte ends the name.
        while (at < query.size() && query[at] != 0) {
            const int length = quint8(query[at]);
            labels << QString::fromLatin1(query.mid(at + 1, length));
            at += length + 1;
        }
        // The ending zero byte, type and class must all be present, which also catches a label
        // length that points past the end.
        if (at + 5 > query.size()) return {};
        const qsizetype questionEnd = at + 5;
        const int type = (quint8(query[at + 1]) << 8) | quint8(query[at + 2]);
        const auto found = m_entries.find(labels.join('.').toLower());

        QList<QHostAddress> answers;
        // Code 3 means that the name does not exist, 2 a server failure and 0 success. A known
        // name without an address of the asked family keeps 0 with no records.
        int rcode = 3;
        if (found != m_entries.end()) {
            rcode = found->mode == Mode::fail ? 2 : 0;
            if (found->mode == Mode::answer) {
                for (const QHostAddress &address : found->addresses) {
                    const bool v4 = address.protocol() == QAbstractSocket::IPv4Protocol;
                    if ((type == 1 && v4) || (type == 28 && !v4)) answers << address;
                }
            }
        }
        // Keeping the front of the query preserves its id and question, by which the resolver
        // matches the reply. Extra records after the question are cut off, so their counts are
        // zeroed below.
        QByteArray reply = query.left(questionEnd);
        reply[2] = char(0x81 | (query[2] & 0x01));  // an answer, recursion as asked
        reply[3] = char(0x80 | rcode);
        reply[6] = char(answers.size() >> 8);
        reply[7] = char(answers.size() & 0xff);
        reply[8] = reply[9] = reply[10] = reply[11] = 0;
        for (const QHostAddress &address : answers) {
            const bool v4 = address.protocol() == QAbstractSocket::IPv4Protocol;
            // The top two bits mark a pointer, and 0x0c is offset 12, where the question's name
            // begins.
            reply.append("\xc0\x0c", 2);  // the name of the question
            reply.append(char(0)).append(char(v4 ? 1 : 28)).append(char(0)).append(char(1));
            reply.append("\x00\x00\x00\x3c", 4);  // one minute
            if (v4) {
                const quint32 value = address.toIPv4Address();
                reply.append(char(0)).append(char(4));
                // Writes the highest byte first, as DNS requires.
                for (int shift = 24; shift >= 0; shift -= 8) reply.append(char(value >> shift));
            } else {
                const Q_IPV6ADDR value = address.toIPv6Address();
                reply.append(char(0)).append(char(16));
                reply.append(reinterpret_cast<const char *>(value.c), 16);
            }
        }
        return reply;
    }

    QUdpSocket m_socket;
    QMap<QString, Entry> m_entries;
    int m_queries = 0;
};
