#pragma once

#include <QString>
#include <QVariantMap>
#include <functional>

// The usage-analytics client. While opted out it keeps every event to itself; what it holds
// goes out in batches, or at once on flush().
class AnalyticsClient {
public:
    virtual ~AnalyticsClient() = default;

    virtual void track(const QString &event, const QVariantMap &properties) = 0;
    virtual void optInTracking() = 0;
    virtual void optOutTracking() = 0;
    // Sends what the client holds; `completion` runs once on the main queue when done,
    // whether or not the sending succeeded.
    virtual void flush(std::function<void()> completion) = 0;

    // The client of this process, or null before the launch has made one.
    static AnalyticsClient *shared();
    // The caller keeps ownership; null removes the client.
    static void setShared(AnalyticsClient *client);
};
