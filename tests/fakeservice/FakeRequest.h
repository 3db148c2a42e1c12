#pragma once

#include <nlohmann/json.hpp>

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <optional>

// One request as the fake service received it: the method, the path and query exactly as
// sent (percent-encoded), every header and the body bytes.
struct FakeRequest {
    QByteArray method;
    QString path;
    QByteArray query;
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body;

    bool hasHeader(const QByteArray &name) const;
    // The first header of that name (names compare without case); empty when absent.
    QByteArray header(const QByteArray &name) const;
    // Query items in the order sent, decoded ("+" stays "+").
    QList<QPair<QString, QString>> queryItems() const;
    std::optional<QString> queryValue(const QString &key) const;
    // The body as a form (application/x-www-form-urlencoded), decoded.
    QList<QPair<QString, QString>> formItems() const;
    // The body parsed as JSON; a discarded value when it is not JSON.
    nlohmann::json json() const;
    // "GET /mv/users/me?flags=17"
    QString line() const;
};
