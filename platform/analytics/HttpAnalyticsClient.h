#pragma once

#include "platform/analytics/AnalyticsClient.h"
#include "platform/analytics/AnalyticsQueue.h"

#include <QUrl>
#include <functional>
#include <memory>
#include <vector>

class HttpClient;
class Scheduler;
class Timer;

// The analytics client over the analytics service's HTTP ingestion interface, reached through
// a proxy of ours. Events go as JSON arrays to "track", people updates to "engage", both
// resolved against the proxy's address:
//
//   [{"event": "Signup", "properties": {"token": ..., "distinct_id": ..., "time": <ms>,
//                                       "$insert_id": ..., ...}}]
//   [{"$token": ..., "$distinct_id": ..., "$time": <ms>, "$set": {...}}]
//
// The insert identifier is made when the event is recorded, so that a batch sent twice (an
// answer lost on the way back) counts once. What is recorded waits in two bounded queues kept
// on disk under the instance's folder; they are sent every `flushInterval` seconds and on
// flush(), one batch at a time. A batch that meets a network failure or a 5xx or 429 answer
// stays at the front and is sent again after a growing delay; any other 4xx answer drops it,
// since sending it again would only be refused again.
class HttpAnalyticsClient final : public AnalyticsClient {
public:
    struct Configuration {
        QString token;
        // Names the instance's folder: each environment keeps its own queues and identity.
        QString instanceName;
        QUrl serverUrl;
        // Where the instance's folder is made; empty keeps everything in memory.
        QString storageFolder;
        double flushInterval = 60;
        bool optOutTrackingByDefault = false;
        std::size_t batchSize = 50;
        std::size_t queueCapacity = 10'000;
        // The delays before resending a failed batch; the last repeats.
        std::vector<double> retryDelays = {5, 10, 20, 40, 80, 160, 300};
    };

    // Null client and scheduler: the process's own.
    explicit HttpAnalyticsClient(Configuration configuration, HttpClient *client = nullptr,
                                 Scheduler *scheduler = nullptr);
    ~HttpAnalyticsClient() override;
    HttpAnalyticsClient(const HttpAnalyticsClient &) = delete;
    HttpAnalyticsClient &operator=(const HttpAnalyticsClient &) = delete;

    void track(const QString &event, const QVariantMap &properties) override;
    void optInTracking() override;
    // Drops what waits, on disk too, and records nothing more. The queues that the other
    // instances under the same storage folder (the other environments) left on disk go as
    // well: the user's decision holds for all of them.
    void optOutTracking() override;
    bool hasOptedOutTracking() const override { return m_optedOut; }
    void flush(std::function<void()> completion) override;

    void peopleSet(const QVariantMap &properties) override;
    void peopleSetOnce(const QVariantMap &properties) override;
    void peopleAdd(const QVariantMap &increments) override;
    void peopleUnion(const QVariantMap &lists) override;

    QString distinctId() const override { return m_distinctId; }
    void identify(const QString &distinctId) override;

    const Configuration &configuration() const { return m_configuration; }
    std::size_t queuedEventCount() const { return m_events.size(); }
    std::size_t queuedPeopleCount() const { return m_people.size(); }
    // The folder of this instance's queues and state; empty when kept in memory.
    QString instanceFolder() const;

    // Milliseconds since the epoch as the events' time; tests fix it.
    void setClock(std::function<qint64()> clock) { m_clock = std::move(clock); }

private:
    enum class Phase { idle, sending, waitingToRetry };

    void people(const char *operation, const QVariantMap &values);
    void removeOtherInstancesQueues();
    void sendNext();
    void batchAnswered(bool events, std::size_t count, int status, bool transportFailure);
    void finishFlush();
    void loadState();
    void saveState();

    Configuration m_configuration;
    HttpClient *m_client;
    Scheduler *m_scheduler;
    AnalyticsQueue m_events;
    AnalyticsQueue m_people;
    QString m_distinctId;
    bool m_optedOut = false;
    Phase m_phase = Phase::idle;
    std::size_t m_failures = 0;
    // Counts opt-outs, which empty the queues under a batch that is out.
    quint64 m_epoch = 0;
    std::vector<std::function<void()>> m_flushCompletions;
    std::shared_ptr<Timer> m_flushTimer;
    std::function<qint64()> m_clock;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};
