#pragma once

#include "FakeReply.h"
#include "FakeRequest.h"

#include <nlohmann/json.hpp>

#include <QByteArray>
#include <QList>
#include <QString>
#include <optional>

// The hosted help desk's interface for end users, as the feedback form uses it: no
// credential, JSON in and out.
//
//   POST /api/v2/uploads.json?filename=NAME   (file bytes)   201 {"upload": {"token", ...}}
//   POST /api/v2/requests.json {"request": {...}}             201 {"request": {"id", ...}}
//
// A ticket needs a requester with a name and an e-mail address, a subject and a comment with
// a body; the comment's "uploads" must name tokens of this help desk. Anything else is
// answered 422 with the help desk's error object, which has no "request".
class FakeHelpDesk final {
public:
    static QString requestsPath() { return QStringLiteral("/api/v2/requests.json"); }
    static QString uploadsPath() { return QStringLiteral("/api/v2/uploads.json"); }
    // The largest upload it takes; larger ones get 413.
    static constexpr qint64 maxUploadBytes = 50 * 1024 * 1024;

    struct Upload {
        QString fileName;
        QByteArray data;
        QString token;
    };

    std::optional<FakeReply> handle(const FakeRequest &request);
    // A ticket request in short, for a log line: the request object with each custom field's
    // value by its id, the long log field's by its length only.
    static nlohmann::json summary(const FakeRequest &request);
    // An upload in short: its file name, its size and the SHA-256 of its bytes in hex.
    static nlohmann::json uploadSummary(const FakeRequest &request);

    // The accepted ticket requests, as sent.
    QList<FakeRequest> tickets;
    QList<Upload> uploads;
    void clear();

private:
    FakeReply createTicket(const FakeRequest &request);
    FakeReply upload(const FakeRequest &request);

    qint64 m_nextTicket = 17;
    int m_nextUpload = 1;
};
