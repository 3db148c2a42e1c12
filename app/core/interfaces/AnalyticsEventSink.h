#pragma once

#include <QString>

// One analytics event of a connection, as the connection manager describes it; the analytics
// side turns it into its tracking event and sends it at once, without the consent gate.
struct ConnectionTrackingEvent {
    enum class Kind {
        connectionEstablished,                 // "Connection established"
        connectionAutomaticallyReestablished,  // "Connection automatically reestablished"
        connectionDropped,                     // "Connection dropped": error, description
        connectionFailed,                      // "Connection failed": error, description, no data
        connectionTerminated,                  // "Connection terminated"
    };

    Kind kind;
    QString error;
    QString errorDescription;

    bool operator==(const ConnectionTrackingEvent &) const = default;
};

// Where the connection manager hands its analytics events.
class AnalyticsEventSink {
public:
    virtual ~AnalyticsEventSink() = default;

    virtual void send(const ConnectionTrackingEvent &event) = 0;
};
