#pragma once

#include "platform/http/HttpRequest.h"

#include <QString>
#include <functional>
#include <memory>
#include <optional>

class HttpClient;
class Scheduler;
class UserDefaults;

// The install-attribution request of the launch: with a stored click identifier ("cid") it
// asks for that click's data, otherwise it announces a new installation and stores the click
// identifier the service hands out. The launch goes on when the reply is handled or, at the
// latest, after the time-out: a slow service never holds the interface back.
class InstallAttribution {
public:
    // The attribution reply.
    struct FeedbackItem {
        std::optional<QString> id;
        std::optional<QString> clickId;
        std::optional<QString> clickData;
        bool operator==(const FeedbackItem &) const = default;
    };
    using Continuation = std::function<void()>;

    // Null client and scheduler: the process's own.
    explicit InstallAttribution(UserDefaults &defaults, HttpClient *client = nullptr,
                                Scheduler *scheduler = nullptr);
    virtual ~InstallAttribution();
    InstallAttribution(const InstallAttribution &) = delete;
    InstallAttribution &operator=(const InstallAttribution &) = delete;

    // Runs `continuation` exactly once: after the reply, or after `timeout` seconds, or at
    // once when no request can be formed.
    virtual void request(double timeout, Continuation continuation);

    // The request for a stored click identifier (none or empty: a new installation) against
    // the endpoint's base address; none when the address is no https URL.
    static std::optional<HttpRequest> makeRequest(const std::optional<QString> &clickId,
                                                  const QString &baseUrl);
    // A reply body as a feedback item; none unless it is a JSON object.
    static std::optional<FeedbackItem> decode(const QByteArray &body);

    const std::optional<FeedbackItem> &feedbackData() const { return m_feedbackData; }

    // Tells the attribution service that the user went to buy a plan from a screen (the
    // conversion point, e.g. "subscription needed screen"). Never holds anything back.
    virtual void reportConversion(const QString &conversionPoint);

private:
    UserDefaults &m_defaults;
    HttpClient *m_client;
    Scheduler *m_scheduler;
    std::optional<FeedbackItem> m_feedbackData;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};
