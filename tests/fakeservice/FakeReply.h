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
    // When not negative: a body of this many filler bytes (spaces), made while it is sent so
    // that even gigabytes cost the service no memory; `body` is then ignored.
    qint64 generatedBodyBytes = -1;
    // Whether the header announces the length; without it the body ends when the
    // connection closes.
    bool declaresLength = true;
    // When positive: the body goes out one byte every this many seconds.
    double secondsPerByte = 0;

    static FakeReply json(int status, const nlohmann::json &body);
    static FakeReply text(int status, const QByteArray &body,
                          const QByteArray &contentType = "text/plain; charset=utf-8");
    static FakeReply empty(int status);
    static FakeReply dropped();
    // 200 with `bytes` bytes of generated body, with or without a Content-Length.
    static FakeReply huge(qint64 bytes, bool declaresLength = true);
    // 200 with `body`, one byte every `secondsPerByte` seconds after the header.
    static FakeReply trickled(const QByteArray &body, double secondsPerByte);

    FakeReply after(double seconds) const;
    FakeReply withHeader(const QByteArray &name, const QByteArray &value) const;
};
