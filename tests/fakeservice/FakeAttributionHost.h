#pragma once

#include "FakeReply.h"
#include "FakeRequest.h"

#include <nlohmann/json.hpp>

#include <QList>
#include <QMap>
#include <QString>
#include <optional>

// The attribution host of the fake service, at "/v2/feedback": it keeps one click record per
// install and the properties of every tracked event posted to it.
//
//   POST /v2/feedback {"clickData": {...}}     registers an install: 200 with the new record
//   POST /v2/feedback {...}                    an event's properties: kept, 200
//   GET  /v2/feedback/<click id>?resolve=1     the record, or 404
//   PUT  /v2/feedback/<click id>?resolve=1     replaces the record's click data: 200, or 404
//
// Records are {"id", "clickId", "clickData"}; the click data is kept as sent, so the echo of a
// registration carries its number in "custom".
class FakeAttributionHost final {
public:
    static QString path() { return QStringLiteral("/v2/feedback"); }

    std::optional<FakeReply> handle(const FakeRequest &request);

    // By click identifier.
    QMap<QString, nlohmann::json> records;
    // The bodies of event posts, in order.
    QList<nlohmann::json> feedbackPosts;
    // Registrations, fetches and updates, in order.
    QList<FakeRequest> clickRequests;

    // Adds a record and gives its click identifier.
    QString addRecord(const nlohmann::json &clickData, const QString &clickId = QString());
    void clear();

private:
    int m_next = 1;
};
