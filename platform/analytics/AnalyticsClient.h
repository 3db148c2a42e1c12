#pragma once

#include <QString>
#include <QVariantMap>
#include <functional>

// The usage-analytics client. Events and people updates wait in the client's queue and go out
// in batches, or at once on flush(). While opted out it records nothing and sends nothing.
// Property values are texts, whole numbers, flags, or lists of texts (for a union).
class AnalyticsClient {
public:
    virtual ~AnalyticsClient() = default;

    virtual void track(const QString &event, const QVariantMap &properties) = 0;
    virtual void optInTracking() = 0;
    // Drops whatever waits to be sent, and records nothing more until opted in again.
    virtual void optOutTracking() = 0;
    virtual bool hasOptedOutTracking() const = 0;
    // Sends what the client holds; `completion` runs once on the main queue when done,
    // whether or not the sending succeeded.
    virtual void flush(std::function<void()> completion) = 0;

    // Updates of the people profile of the current distinct identifier: set, set where the
    // profile has no value yet, add to a number, add to a list without duplicates.
    virtual void peopleSet(const QVariantMap &properties) = 0;
    virtual void peopleSetOnce(const QVariantMap &properties) = 0;
    virtual void peopleAdd(const QVariantMap &increments) = 0;
    virtual void peopleUnion(const QVariantMap &lists) = 0;

    // The identifier events and people updates are sent under.
    virtual QString distinctId() const = 0;
    // Takes `distinctId` for everything recorded from now on.
    virtual void identify(const QString &distinctId) = 0;

    // The client of this process, or null before the launch has made one.
    static AnalyticsClient *shared();
    // The caller keeps ownership; null removes the client.
    static void setShared(AnalyticsClient *client);
};
