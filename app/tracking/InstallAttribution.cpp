/*
 * Gets the attribution record of this install at launch and later updates it with the screen that
 * led to a purchase. A reply that holds a record puts it in the shared TrackingDefaults, and
 * updateConversion() builds its update from there, so it works from whatever request() or an
 * earlier update left. The stored decline is read afresh at the start of both calls. The callbacks
 * can outlive this object, so each holds a weak pointer to m_alive and touches the members or the
 * shared record only while that pointer locks.
 */
#include "app/tracking/InstallAttribution.h"

#include "app/tracking/FeedbackApi.h"
#include "app/tracking/TrackingDefaults.h"
#include "platform/defaults/UserDefaultKeys.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/log/Log.h"
#include "platform/runtime/MainQueue.h"
#include "platform/runtime/Scheduler.h"

static const Log installAttributionLog("InstallAttribution");

namespace {

// What a new installation registers with.
nlohmann::json registration() {
    // The doubled braces matter: a list of pairs becomes a JSON object, so this gives
    // {"clickData":{"custom":{"installationCounter":1}}}, while a single pair in single braces
    // would become an array.
    return {{"clickData", {{"custom", {{"installationCounter", 1}}}}}};
}

}  // namespace

InstallAttribution::InstallAttribution(UserDefaults &defaults, HttpClient *client,
                                       Scheduler *scheduler)
    : m_defaults(defaults), m_client(client), m_scheduler(scheduler) {}

InstallAttribution::~InstallAttribution() {
    *m_alive = false;
}

// The reference is into the process-wide state: it shows a record that a later reply stores, and
// it reads as empty after TrackingDefaults::reset().
const std::optional<FeedbackItem> &InstallAttribution::feedbackData() const {
    return TrackingDefaults::shared().feedbackData;
}

std::optional<HttpRequest> InstallAttribution::makeRequest(const std::optional<QString> &clickId,
                                                           const QString &baseUrl) {
    const QString base = baseUrl + QStringLiteral("/v2/feedback");
    HttpRequest request;
    if (clickId && !clickId->isEmpty()) {
        const auto url = FeedbackApi::clickUrl(base, *clickId);
        if (!url) return std::nullopt;
        request.method = HttpMethod::get;
        request.url = *url;
        // clickUrl() has put "resolve=1" into the address already. The query is cleared because
        // the same pair goes in as a parameter below.
        request.url.setQuery(QString());
        request.parameters = {{"resolve", "1"}};
        request.encoding = ParameterEncoding::url;
        return request;
    }
    const QUrl url(base, QUrl::StrictMode);
    // Validity alone is not enough: an empty baseUrl leaves "/v2/feedback", which QUrl accepts as
    // a relative address without scheme or host.
    if (!url.isValid() || url.scheme() != QLatin1String("https") || url.host().isEmpty()) {
        return std::nullopt;
    }
    request.method = HttpMethod::post;
    request.url = url;
    request.parameters = registration();
    request.encoding = ParameterEncoding::json;
    return request;
}

std::optional<FeedbackItem> InstallAttribution::decode(const QByteArray &body) {
    return FeedbackItem::decode(body);
}

bool InstallAttribution::declined() const {
    return TrackingDefaults::trackingDeclined(m_defaults);
}

void InstallAttribution::request(double timeout, Continuation continuation) {
    // The consent screen promises that nothing about the install leaves the machine after a
    // decline; before the answer, the launch asks as ever.
    if (declined()) {
        installAttributionLog.debug("attribution: tracking declined; nothing is asked");
        // Queued rather than called here, so request() returns to its caller before the
        // continuation runs.
        if (continuation) MainQueue::async(std::move(continuation));
        return;
    }
    const auto clickId = m_defaults.stringForKey(rawValue(UserDefaultKeys::cid));
    const bool known = clickId && !clickId->isEmpty();
    FeedbackApi api(FeedbackApi::defaultBaseUrl(),
                    {{QStringLiteral("resolve"), QStringLiteral("1")}}, m_client);
    // The launch goes on at the reply or at the time-out, whichever comes first. A reply that
    // comes after the time-out is kept all the same: dropping it would have every slow launch
    // register the install again, and leave an orphan record at the host each time.
    auto goOn = std::make_shared<Continuation>(std::move(continuation));
    // The timer and the reply share one continuation through the pointer: the first to come
    // empties it and the second finds nothing to run. An empty continuation from the caller ends
    // at the same test.
    const auto goOnOnce = [goOn] {
        if (!*goOn) return;
        // Moved out and cleared before the call, so a reply handled while the continuation is
        // still running can't start it again. The explicit null is needed because a moved-from
        // std::function may still hold something.
        const Continuation run = std::move(*goOn);
        *goOn = nullptr;
        run();
    };
    const std::weak_ptr<bool> alive = m_alive;
    // With a time-out of zero or less no timer is set, and the launch waits for the reply alone.
    if (timeout > 0) {
        Scheduler &timers = m_scheduler ? *m_scheduler : Scheduler::shared();
        timers.after(timeout, [alive, goOnOnce] {
            if (alive.lock()) goOnOnce();
        });
    }
    auto handle = [this, alive, known, goOn, goOnOnce](std::optional<FeedbackItem> item) {
        if (!alive.lock()) return;
        if (!item) {
            installAttributionLog.debug(
                "attribution: no usable reply; the launch goes on without it");
        } else {
            if (!*goOn)
                installAttributionLog.debug("attribution: the reply came after the launch went on");
            // Only a fresh registration stores the identifier; a fetch leaves the stored one as it
            // is. This has to come before the next line, which moves the record away.
            if (!known) m_defaults.set(item->clickId, rawValue(UserDefaultKeys::cid));
            TrackingDefaults::shared().feedbackData = std::move(item);
        }
        // Last, so that a continuation run by a reply in time already finds the record in
        // TrackingDefaults.
        goOnOnce();
    };
    if (known) {
        api.getClickData(*clickId, std::move(handle));
    } else {
        api.postClickData(registration(), std::move(handle));
    }
}

ClickData InstallAttribution::upgradeClickData(const std::optional<FeedbackItem> &stored,
                                               ConversionPoint conversionPoint) {
    ClickData data = stored ? stored->clickData : ClickData();
    const QString client = QStringLiteral("client");
    const QString point = rawValue(conversionPoint);
    // An empty text counts as missing. For example, a record with initial channel "web" and no
    // initial conversion point keeps "web", gets "client" as its channel, and takes the new point
    // both as current and as initial.
    const bool hasChannel = data.initial_channel && !data.initial_channel->isEmpty();
    const bool hasPoint = data.initial_conversionpoint && !data.initial_conversionpoint->isEmpty();
    data.channel = client;
    data.conversionpoint = point;
    if (!hasChannel) data.initial_channel = client;
    if (!hasPoint) data.initial_conversionpoint = point;
    return data;
}

void InstallAttribution::updateConversion(ConversionPoint conversionPoint,
                                          Continuation continuation) {
    if (declined()) {
        if (continuation) MainQueue::async(std::move(continuation));
        return;
    }
    // With no stored identifier this is empty, for which putClickData() sends nothing but still
    // runs the completion, so the continuation is not lost.
    const QString clickId =
        m_defaults.stringForKey(rawValue(UserDefaultKeys::cid)).value_or(QString());
    const ClickData data =
        upgradeClickData(TrackingDefaults::shared().feedbackData, conversionPoint);
    FeedbackApi(FeedbackApi::defaultBaseUrl(), {{QStringLiteral("resolve"), QStringLiteral("1")}},
                m_client)
        .putClickData(clickId, data,
                      [alive = std::weak_ptr<bool>(m_alive),
                       continuation = std::move(continuation)](std::optional<FeedbackItem> item) {
                          // A failed update leaves the earlier record in place. The continuation
                          // below does not depend on this object and runs even when it is gone.
                          if (item && alive.lock()) {
                              TrackingDefaults::shared().feedbackData = std::move(item);
                          }
                          if (continuation) continuation();
                      });
}

void InstallAttribution::reportConversion(const QString &conversionPoint) {
    // The text must equal the raw value of a listed point exactly. A new conversion point has to
    // be added to this list too, or its reports end in the error log.
    for (const ConversionPoint point :
         {ConversionPoint::subscriptionExpiredScreen, ConversionPoint::subscriptionNeededScreen,
          ConversionPoint::mainScreen}) {
        if (rawValue(point) == conversionPoint) {
            updateConversion(point, {});
            return;
        }
    }
    installAttributionLog.error("no such conversion point: " + conversionPoint);
}
