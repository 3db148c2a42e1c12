/*
 * Turns events and people updates into JSON records in two journaled queues and posts them in
 * batches, one request at a time. sendNext() takes a batch from a queue's front, and
 * batchAnswered() either removes it and goes on to the next or schedules a retry. m_phase keeps a
 * second request from starting while one is out, and m_epoch tells an answer that an opt-out came
 * in between. The identifier and the opt-out flag are kept in a state file beside the journals.
 */
#include "platform/analytics/HttpAnalyticsClient.h"

#include "platform/analytics/AnalyticsJson.h"
#include "platform/defaults/AtomicFile.h"
#include "platform/http/HttpClient.h"
#include "platform/input/OutsideFile.h"
#include "platform/input/OutsideJson.h"
#include "platform/log/Log.h"
#include "platform/runtime/MainQueue.h"
#include "platform/runtime/Scheduler.h"
#include "platform/runtime/Uuid.h"

#include <nlohmann/json.hpp>

#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QUuid>

static const Log httpAnalyticsClientLog("HttpAnalyticsClient");

namespace {

// Dumped without indentation, and JSON escapes line breaks inside texts, so a record fits the one
// line that AnalyticsQueue requires.
QByteArray compact(const nlohmann::json &json) {
    // Texts come from QString and are valid UTF-8; replace rather than throw all the same.
    return QByteArray::fromStdString(
        json.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
}

const QString kEventsJournal = QStringLiteral("events.journal");
const QString kPeopleJournal = QStringLiteral("people.journal");
// The state is an identifier and a flag.
constexpr qint64 kMaxStateBytes = 64 * 1024;

QString newInsertId() {
    return QUuid::createUuid().toString(QUuid::WithoutBraces).remove(QLatin1Char('-'));
}

}  // namespace

// instanceFolder() reads m_configuration, so that member must be declared ahead of the queues.
// Without a folder both queues get an empty path and stay in memory.
HttpAnalyticsClient::HttpAnalyticsClient(Configuration configuration, HttpClient *client,
                                         Scheduler *scheduler)
    : m_configuration(std::move(configuration)),
      m_client(client),
      m_scheduler(scheduler),
      m_events(instanceFolder().isEmpty() ? QString() : instanceFolder() + '/' + kEventsJournal,
               m_configuration.queueCapacity),
      m_people(instanceFolder().isEmpty() ? QString() : instanceFolder() + '/' + kPeopleJournal,
               m_configuration.queueCapacity),
      m_clock([] { return QDateTime::currentMSecsSinceEpoch(); }) {
    // With a batch size of zero, pop() would remove nothing and sendNext() would post empty
    // batches without end.
    if (m_configuration.batchSize == 0) m_configuration.batchSize = 1;
    // batchAnswered() uses size() - 1 as its last index, which would wrap around on an empty list.
    if (m_configuration.retryDelays.empty()) m_configuration.retryDelays = {60};
    loadState();
    m_events.load();
    m_people.load();
    if (m_configuration.flushInterval > 0) {
        Scheduler &timers = m_scheduler ? *m_scheduler : Scheduler::shared();
        // The weak pointer no longer locks once the client is gone, so `this` isn't touched then.
        // Only the idle phase sends: a batch waiting to be retried keeps its delay.
        m_flushTimer = timers.scheduledTimer(m_configuration.flushInterval, true,
                                             [this, alive = std::weak_ptr<bool>(m_alive)](Timer &) {
                                                 if (alive.lock() && m_phase == Phase::idle)
                                                     sendNext();
                                             });
    }
}

HttpAnalyticsClient::~HttpAnalyticsClient() {
    *m_alive = false;
    if (m_flushTimer) m_flushTimer->invalidate();
}

// An empty result means there is no storage, and callers then skip their file work. As an example,
// the name "a/../b" becomes "a____b".
QString HttpAnalyticsClient::instanceFolder() const {
    if (m_configuration.storageFolder.isEmpty()) return {};
    QString name = m_configuration.instanceName;
    // The name becomes a folder: keep it to one plain path segment.
    name.replace(QRegularExpression(QStringLiteral("[^A-Za-z0-9_-]")), QStringLiteral("_"));
    if (name.isEmpty()) name = QStringLiteral("default");
    return m_configuration.storageFolder + QLatin1Char('/') + name;
}

void HttpAnalyticsClient::track(const QString &event, const QVariantMap &properties) {
    if (m_optedOut) return;
    nlohmann::json props = nlohmann::json::object();
    for (auto it = properties.begin(); it != properties.end(); ++it) {
        props[it.key().toStdString()] = analyticsJson(it.value());
    }
    // Set after the caller's properties, so that a property with one of these names can't replace
    // the client's own value.
    props["token"] = m_configuration.token.toStdString();
    props["distinct_id"] = m_distinctId.toStdString();
    props["time"] = m_clock();
    // Made once and stored in the record, so a batch sent again carries the same identifiers as
    // the first time.
    props["$insert_id"] = newInsertId().toStdString();
    m_events.append(compact({{"event", event.toStdString()}, {"properties", std::move(props)}}));
}

// `operation` becomes the key that holds the values: peopleAdd() with logins = 1 gives "$add":
// {"logins": 1} beside the token, identifier and time.
void HttpAnalyticsClient::people(const char *operation, const QVariantMap &values) {
    // An empty update would change nothing on the profile.
    if (m_optedOut || values.isEmpty()) return;
    nlohmann::json update = {{"$token", m_configuration.token.toStdString()},
                             {"$distinct_id", m_distinctId.toStdString()},
                             {"$time", m_clock()},
                             {operation, analyticsJson(values)}};
    m_people.append(compact(update));
}

void HttpAnalyticsClient::peopleSet(const QVariantMap &properties) {
    people("$set", properties);
}

void HttpAnalyticsClient::peopleSetOnce(const QVariantMap &properties) {
    people("$set_once", properties);
}

void HttpAnalyticsClient::peopleAdd(const QVariantMap &increments) {
    people("$add", increments);
}

void HttpAnalyticsClient::peopleUnion(const QVariantMap &lists) {
    people("$union", lists);
}

// Records already queued keep the identifier they were stamped with; only later ones carry the new
// one.
void HttpAnalyticsClient::identify(const QString &distinctId) {
    if (distinctId.isEmpty() || distinctId == m_distinctId) return;
    m_distinctId = distinctId;
    saveState();
}

void HttpAnalyticsClient::optInTracking() {
    if (!m_optedOut) return;
    m_optedOut = false;
    saveState();
}

// The queues are emptied even if the client is already opted out, because the constructor loads
// the journals whatever the stored flag says. Raising m_epoch makes the answer to a batch still
// out remove nothing from queues that may have been filled again since.
void HttpAnalyticsClient::optOutTracking() {
    ++m_epoch;
    m_events.clear();
    m_people.clear();
    removeOtherInstancesQueues();
    if (m_optedOut) return;
    m_optedOut = true;
    saveState();
}

// Journals of other instances under the same storage folder go too, while their state files stay.
// The client's own folder is skipped, as clear() has dealt with its journals.
void HttpAnalyticsClient::removeOtherInstancesQueues() {
    const QString own = instanceFolder();
    if (own.isEmpty()) return;
    QDirIterator folders(m_configuration.storageFolder, QDir::Dirs | QDir::NoDotAndDotDot);
    while (folders.hasNext()) {
        const QString folder = folders.next();
        if (QFileInfo(folder) == QFileInfo(own)) continue;
        for (const QString &journal : {kEventsJournal, kPeopleJournal}) {
            const QString path = folder + '/' + journal;
            if (QFile::exists(path) && !QFile::remove(path)) {
                httpAnalyticsClientLog.error("can't delete the analytics queue " + path);
            }
        }
    }
}

// While a batch is out, the completion just joins the list, and runs when the queues are empty or
// a batch fails.
void HttpAnalyticsClient::flush(std::function<void()> completion) {
    if (completion) m_flushCompletions.push_back(std::move(completion));
    switch (m_phase) {
        case Phase::sending:
            return;
        case Phase::waitingToRetry:
            // Asked for now: try at once; the pending retry then finds nothing to do.
            m_phase = Phase::idle;
            [[fallthrough]];
        case Phase::idle:
            sendNext();
            return;
    }
}

// Events go first, and people updates wait until no event is left. With a batch size of 50, 120
// events go out as 50, 50 and 20 before the first update.
void HttpAnalyticsClient::sendNext() {
    const bool events = !m_events.isEmpty();
    AnalyticsQueue &queue = events ? m_events : m_people;
    if (m_optedOut || queue.isEmpty()) {
        m_phase = Phase::idle;
        finishFlush();
        return;
    }
    // The last part of the server path is replaced unless it ends in a slash: "/v1/" gives
    // "/v1/track", but "/v1" gives "/track".
    const QUrl endpoint = m_configuration.serverUrl.resolved(
        QUrl(events ? QStringLiteral("track") : QStringLiteral("engage")));
    // The records stay queued, and waiting completions still run, so a caller of flush() isn't
    // left hanging.
    if (endpoint.scheme() != QLatin1String("https") || endpoint.host().isEmpty()) {
        httpAnalyticsClientLog.error("analytics server is no https address; nothing is sent");
        m_phase = Phase::idle;
        finishFlush();
        return;
    }
    const QList<QByteArray> records = queue.front(m_configuration.batchSize);
    nlohmann::json batch = nlohmann::json::array();
    for (const QByteArray &record : records) {
        // The journal is a file anyone of the user's may have written to.
        OutsideJson::Parsed parsed = OutsideJson::parse(record);
        // A record that doesn't parse is left out of the batch but still counted below, so it is
        // removed along with the rest: of three records with one broken, two are posted and three
        // popped.
        if (parsed) batch.push_back(std::move(*parsed.document));
    }
    HttpRequest request;
    request.method = HttpMethod::post;
    request.url = endpoint;
    request.encoding = ParameterEncoding::json;
    request.parameters = std::move(batch);
    // Set before send(), so that an answer arriving within that call doesn't have its new phase
    // overwritten.
    m_phase = Phase::sending;
    const std::size_t count = std::size_t(records.size());
    HttpClient &client = m_client ? *m_client : HttpClient::shared();
    client.send(request, [this, alive = std::weak_ptr<bool>(m_alive), events, count,
                          epoch = m_epoch](const HttpResponse &response) {
        if (!alive.lock()) return;
        // An opt-out while the batch was out emptied the queues: its front is no longer the
        // batch.
        batchAnswered(events, epoch == m_epoch ? count : 0, response.status,
                      response.isTransportFailure());
    });
}

void HttpAnalyticsClient::batchAnswered(bool events, std::size_t count, int status,
                                        bool transportFailure) {
    AnalyticsQueue &queue = events ? m_events : m_people;
    // No answer, a server error or 429 may pass with time, so the batch is kept. Any other status
    // settles it: 200 as delivered, 400 as refused.
    const bool retry = transportFailure || status >= 500 || status == 429;
    if (!retry) {
        if (status < 200 || status >= 300) {
            httpAnalyticsClientLog.warning(
                QString("analytics batch of %1 refused with status %2; dropped")
                    .arg(count)
                    .arg(status));
        }
        // A refused batch is removed as well, or it would block everything queued behind it.
        queue.pop(count);
        m_failures = 0;
        m_phase = Phase::idle;
        sendNext();
        return;
    }
    const auto &delays = m_configuration.retryDelays;
    // The last delay repeats once the list is used up: with delays of 10 and 60, failures wait 10,
    // 60, 60 and so on.
    const double delay = delays[std::min(m_failures, delays.size() - 1)];
    ++m_failures;
    httpAnalyticsClientLog.warning(
        QString("analytics batch not delivered (status %1); again in %2 s").arg(status).arg(delay));
    m_phase = Phase::waitingToRetry;
    // Completions don't wait for the retry; a failed attempt ends the flush too.
    finishFlush();
    Scheduler &timers = m_scheduler ? *m_scheduler : Scheduler::shared();
    // If a flush tries early and fails as well, it sets its own timer with a higher count. The
    // older timer then sees 2 where it noted 1 and leaves the retry to the newer one.
    const std::size_t failures = m_failures;
    timers.after(delay, [this, alive = std::weak_ptr<bool>(m_alive), failures] {
        // A flush in the meantime has sent already, or is sending.
        if (!alive.lock() || m_phase != Phase::waitingToRetry || m_failures != failures) return;
        m_phase = Phase::idle;
        sendNext();
    });
}

// The list is taken out before the completions are queued, so one that calls flush() again joins
// the next round. A moved-from list has no guaranteed content, hence the clear().
void HttpAnalyticsClient::finishFlush() {
    auto completions = std::move(m_flushCompletions);
    m_flushCompletions.clear();
    for (auto &completion : completions) MainQueue::async(std::move(completion));
}

// The configured opt-out default holds unless the file has a boolean flag, which counts even when
// the identifier is unusable. A missing or empty identifier is replaced by a new one, saved at
// once so that the next start finds it.
void HttpAnalyticsClient::loadState() {
    m_optedOut = m_configuration.optOutTrackingByDefault;
    const QString folder = instanceFolder();
    bool loaded = false;
    if (!folder.isEmpty()) {
        // Read at the start: a FIFO or a device here must not hold it up.
        OutsideFile file = OutsideFile::read(folder + "/state.json", kMaxStateBytes);
        const nlohmann::json state = OutsideJson::document(file.bytes());
        if (state.is_object()) {
            const auto id = state.find("distinct_id");
            if (id != state.end() && id->is_string() && !id->get<std::string>().empty()) {
                m_distinctId = QString::fromStdString(id->get<std::string>());
                loaded = true;
            }
            const auto out = state.find("opted_out");
            if (out != state.end() && out->is_boolean()) m_optedOut = out->get<bool>();
        }
    }
    if (!loaded) {
        m_distinctId = uuidText(QUuid::createUuid());
        saveState();
    }
}

// Without a folder nothing is stored, so such a client gets a new identifier at each start.
void HttpAnalyticsClient::saveState() {
    const QString folder = instanceFolder();
    if (folder.isEmpty()) return;
    QDir().mkpath(folder);
    const nlohmann::json state = {{"distinct_id", m_distinctId.toStdString()},
                                  {"opted_out", m_optedOut}};
    const AtomicFileResult result = AtomicFile::write(folder + "/state.json", compact(state));
    if (!result.ok())
        httpAnalyticsClientLog.error("can't store the analytics state: " + result.error);
}
