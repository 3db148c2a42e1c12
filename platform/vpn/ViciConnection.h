#pragma once

#include "platform/vpn/ViciMessage.h"
#include "platform/vpn/VpnResult.h"

#include <QByteArray>
#include <QString>
#include <deque>
#include <functional>
#include <memory>

class QLocalSocket;
class QTimer;

// One connection to charon's control socket, on the main thread and never blocking. It
// connects on first use; requests and event registrations are queued and sent one at a time,
// as the protocol wants (a request's answer is the next answer on the socket). Events that
// arrive, on their own or while a command streams, go to the event handler.
//
// Completions and events are delivered through the main queue, in the order they arrived,
// and only while the connection exists: destroying it drops what is still pending.
//
// Every request and registration has a time-out, counted from when it is sent (or from when
// the connection is asked to connect for it). charon answers in order, so a request that
// outlives it means a charon that hangs or stalled mid-message: the connection is dropped,
// and that request and everything queued behind it fail.
class ViciConnection final {
public:
    // charon's answer, or connectionFailed with what went wrong on the way to it.
    using Completion = std::function<void(VpnResult<ViciMessage> response)>;
    using Done = std::function<void(VpnResult<> result)>;
    using EventHandler = std::function<void(const QByteArray &name, const ViciMessage &message)>;
    using ClosedHandler = std::function<void(const QString &reason)>;

    static constexpr double defaultTimeout = 10;

    explicit ViciConnection(QString socketPath);
    ~ViciConnection();
    ViciConnection(const ViciConnection &) = delete;
    ViciConnection &operator=(const ViciConnection &) = delete;

    const QString &socketPath() const { return m_socketPath; }
    bool isOpen() const;

    // Connects (when not connected yet) and reports; requests don't need it first.
    void open(Done completion);
    // `timeout` in seconds; 0: the connection's `requestTimeout()`.
    void request(const QByteArray &command, const ViciMessage &message, Completion completion,
                 double timeout = 0);
    void registerEvent(const QByteArray &name, Done completion);
    double requestTimeout() const { return m_requestTimeout; }
    void setRequestTimeout(double seconds) { m_requestTimeout = seconds; }
    void setEventHandler(EventHandler handler) { m_eventHandler = std::move(handler); }
    // Called when a connection that was open is lost, or the peer broke the protocol.
    void setClosedHandler(ClosedHandler handler) { m_closedHandler = std::move(handler); }
    // Disconnects; pending requests fail with an error.
    void close();

private:
    enum class Expect { response, confirm, connected };
    struct Pending {
        Expect expect;
        QByteArray name;
        QByteArray bytes;
        Completion completion;
        double timeout = 0;
    };

    void enqueue(Pending pending);
    void pump();
    void connectSocket();
    void onConnected();
    void onReadyRead();
    void onSocketError();
    void onDisconnected();
    void finish(Pending &pending, VpnResult<ViciMessage> response);
    void failAll(const QString &error);
    void abort(const QString &reason);
    void protocolError(Pending &pending, const QString &reason);
    void deliver(std::function<void()> work);
    void armDeadline();
    void onDeadline();

    QString m_socketPath;
    std::unique_ptr<QLocalSocket> m_socket;
    std::deque<Pending> m_queue;
    bool m_inFlight = false;
    bool m_wasOpen = false;
    QByteArray m_buffer;
    EventHandler m_eventHandler;
    ClosedHandler m_closedHandler;
    double m_requestTimeout = defaultTimeout;
    std::unique_ptr<QTimer> m_deadline;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};
