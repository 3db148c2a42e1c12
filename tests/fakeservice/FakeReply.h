#pragma once

#include <nlohmann/json.hpp>

#include <QByteArray>
#include <QList>
#include <QPair>

// What the fake service answers to one request: any status, headers and body, after an
// optional delay, or no answer at all when the connection is to be dropped.
struct FakeReply {
    int status = 200;
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body;
    // Seconds to wait before answering (or dropping).
    double delay = 0;
    // Closes the connection instead of answering.
    bool drop = false;

    static FakeReply json(int status, const nlohmann::json &body);
    static FakeReply text(int status, const QByteArray &body,
                          const QByteArray &contentType = "text/plain; charset=utf-8");
    static FakeReply empty(int status);
    static FakeReply dropped();

    FakeReply after(double seconds) const;
    FakeReply withHeader(const QByteArray &name, const QByteArray &value) const;
};
