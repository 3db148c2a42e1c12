#pragma once

#include "app/core/interfaces/AttributionService.h"
#include "app/tracking/ClickData.h"
#include "app/tracking/TrackingVocabulary.h"
#include "platform/http/HttpRequest.h"

#include <QString>
#include <functional>
#include <memory>
#include <optional>

class HttpClient;
class Scheduler;
class UserDefaults;

// The install-attribution requests of the program. At launch: with a stored click identifier
// ("cid") it fetches that click's record, otherwise it registers a new installation and
// stores the click identifier the endpoint hands out. The launch goes on when the reply is
// handled or, at the latest, after the time-out: a slow endpoint never holds the interface
// back, and its reply is still taken when it comes. The upgrade screen updates the record with the
// conversion point the user reached. A record that arrives becomes TrackingDefaults::feedbackData.
// Once the user has declined tracking, none of these requests is sent: the continuations run all
// the same.
class InstallAttribution : public AttributionService {
public:
    using FeedbackItem = ::FeedbackItem;

    // Null client and scheduler: the process's own.
    explicit InstallAttribution(UserDefaults &defaults, HttpClient *client = nullptr,
                                Scheduler *scheduler = nullptr);
    ~InstallAttribution() override;
    InstallAttribution(const InstallAttribution &) = delete;
    InstallAttribution &operator=(const InstallAttribution &) = delete;

    // Runs `continuation` exactly once: after the reply, or after `timeout` seconds, or at
    // once when no request can be formed. A record that arrives after the time-out is kept.
    void request(double timeout, Continuation continuation) override;

    // Updates the record with the screen's conversion point, then runs `continuation` exactly
    // once, whatever became of the update (the upgrade page opens in every case).
    virtual void updateConversion(ConversionPoint conversionPoint, Continuation continuation);

    // The click data the upgrade screen sends: the stored record's (or an empty one) with
    // the channel "client", the conversion point, and the initial values where the record
    // has none.
    static ClickData upgradeClickData(const std::optional<FeedbackItem> &stored,
                                      ConversionPoint conversionPoint);

    // The launch request for a stored click identifier (none or empty: a new installation)
    // against the endpoint's base address; none when the address is no https URL.
    static std::optional<HttpRequest> makeRequest(const std::optional<QString> &clickId,
                                                  const QString &baseUrl);
    // A reply body as a record; none unless it decodes.
    static std::optional<FeedbackItem> decode(const QByteArray &body);

    const std::optional<FeedbackItem> &feedbackData() const;

    // Tells the attribution service that the user went to buy a plan from a screen (the
    // conversion point, e.g. "subscription needed screen"). Never holds anything back.
    void reportConversion(const QString &conversionPoint) override;

private:
    bool declined() const;

    UserDefaults &m_defaults;
    HttpClient *m_client;
    Scheduler *m_scheduler;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};
