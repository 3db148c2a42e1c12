#pragma once

#include <nlohmann/json.hpp>

#include <QByteArray>
#include <QMap>
#include <QString>
#include <optional>

// The click record that the attribution endpoint keeps per install: where the install came
// from, the conversion points the user passed and figures of the install. The program reads
// four of its fields and carries every other one through unchanged. An absent field is left
// out of the JSON; an empty text is a present value.
struct ClickData {
    using Text = std::optional<QString>;

    Text os;
    Text personalizations;
    Text experiments;
    Text media_source;
    Text affiliate;
    Text campaign;
    Text ad;
    Text lp;
    Text channel;
    Text conversionpoint;
    Text adgroup;
    Text keyword;
    Text matchtype;
    Text referral_conversionpoint;
    Text referral_campaign;
    Text referral_channel;
    Text distinct_id;
    std::optional<QMap<QString, QString>> custom;
    Text initial_channel;
    Text initial_conversionpoint;
    Text connection_attempts;
    Text succesfull_connections;
    Text unsuccesfull_connections;
    Text api_version;
    Text app_name;
    Text app_version;
    Text architecture;
    Text client_version;
    Text client_language;
    Text country;
    Text city;
    Text os_country;
    Text os_version;
    Text plan_id;
    Text plan_type;
    Text product_id;
    Text initial_referrer;
    Text initial_referring_domain;
    Text connection_source;
    Text connection_type;

    bool operator==(const ClickData &) const = default;

    nlohmann::ordered_json toJson() const;
    // None when a field holds a value of the wrong kind. Values inside "custom" may be
    // numbers or flags too, as the endpoint echoes what it was sent: they are kept as text.
    static std::optional<ClickData> fromJson(const nlohmann::json &json);
};

// The body of an update of the record.
struct ClickDataWrapper {
    ClickData clickData;

    bool operator==(const ClickDataWrapper &) const = default;

    nlohmann::ordered_json toJson() const;
    static std::optional<ClickDataWrapper> fromJson(const nlohmann::json &json);
};

// The endpoint's reply: the record's identifiers and the record.
struct FeedbackItem {
    QString id;
    QString clickId;
    ClickData clickData;

    bool operator==(const FeedbackItem &) const = default;

    nlohmann::ordered_json toJson() const;
    static std::optional<FeedbackItem> fromJson(const nlohmann::json &json);
    // A reply body; none unless it is JSON that decodes.
    static std::optional<FeedbackItem> decode(const QByteArray &body);
};
