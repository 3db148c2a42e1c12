/*
 * Answers requests at or below one base path from an in-memory map of click records. handle()
 * returns nothing for a path outside it, which leaves the request to another host. A post to the
 * base path either registers a click through addRecord() or is kept as an event body, and a longer
 * path names one record to fetch or update.
 */
#include "FakeAttributionHost.h"

#include <QUrl>

QString FakeAttributionHost::addRecord(const nlohmann::json &clickData, const QString &clickId) {
    // The number is used up even when the caller brings an identifier: a first call without one
    // gives "click-1" and "record-1", a second with "abc" gives "abc" and "record-2", a third
    // without one "click-3".
    const int number = m_next++;
    const QString id = clickId.isEmpty() ? QStringLiteral("click-%1").arg(number) : clickId;
    records[id] = {{"id", QStringLiteral("record-%1").arg(number).toStdString()},
                   {"clickId", id.toStdString()},
                   {"clickData", clickData}};
    return id;
}

std::optional<FakeReply> FakeAttributionHost::handle(const FakeRequest &request) {
    const QString base = path();
    if (request.path != base && !request.path.startsWith(base + QLatin1Char('/'))) {
        return std::nullopt;
    }
    const nlohmann::json body = request.json();
    if (request.path == base) {
        if (request.method != "POST") return FakeReply::empty(405);
        if (!body.is_object()) return FakeReply::json(400, {{"error", "no JSON object"}});
        if (!body.contains("clickData")) {
            feedbackPosts.append(body);
            return FakeReply::json(200, nlohmann::json::object());
        }
        clickRequests.append(request);
        const QString id = addRecord(body["clickData"]);
        return FakeReply::json(200, records[id]);
    }
    // Noted before the checks below, so requests that end in 404, 405 or 400 are listed too.
    clickRequests.append(request);
    const QString encoded = request.path.mid(base.size() + 1);
    // The path is still percent-encoded here, so a slash inside an identifier arrives as %2F and
    // passes; only a literal slash is refused.
    if (encoded.contains(QLatin1Char('/'))) return FakeReply::json(404, {{"error", "NOT FOUND"}});
    const QString clickId = QUrl::fromPercentEncoding(encoded.toUtf8());
    const auto record = records.find(clickId);
    if (record == records.end()) return FakeReply::json(404, {{"error", "NOT FOUND"}});
    if (request.method == "GET") return FakeReply::json(200, *record);
    if (request.method != "PUT") return FakeReply::empty(405);
    if (!body.is_object() || !body.contains("clickData") || !body["clickData"].is_object()) {
        return FakeReply::json(400, {{"error", "no click data"}});
    }
    (*record)["clickData"] = body["clickData"];
    return FakeReply::json(200, *record);
}

// Leaves m_next alone, so generated identifiers go on counting and do not repeat those from before
// the call.
void FakeAttributionHost::clear() {
    records.clear();
    feedbackPosts.clear();
    clickRequests.clear();
}
