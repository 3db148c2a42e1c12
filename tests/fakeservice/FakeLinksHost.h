#pragma once

#include "FakeReply.h"
#include "FakeRequest.h"

#include <nlohmann/json.hpp>

#include <QMap>
#include <QString>
#include <optional>

// The links endpoint of the fake service, at "/mv/links/<link identifier>": it answers each
// identifier with its link record. An identifier without a record of its own gets one made
// up on the spot, whose "parsedURL" is "https://<origin>/pages/<identifier>" and whose German
// address is "https://<origin>/de/pages/<identifier>"; "unknown_link" gets a 404.
class FakeLinksHost final {
public:
    static QString pathPrefix() { return QStringLiteral("/mv/links/"); }

    void setOrigin(const QString &origin) { m_origin = origin; }
    std::optional<FakeReply> handle(const FakeRequest &request);

    // The made-up record of an identifier.
    nlohmann::json defaultRecord(const QString &identifier) const;

    // Records by identifier, sent as they are.
    QMap<QString, nlohmann::json> records;

private:
    QString m_origin;
};
