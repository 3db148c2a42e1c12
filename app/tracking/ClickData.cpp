/*
 * Turns the click record, its update body and the endpoint's reply into JSON and back. One table
 * of keys and member pointers drives both directions of the record, so a field is written and read
 * under the same key. Decoding is strict: a single value of the wrong kind refuses the whole
 * record, and the wrapper and the reply are refused with it. Failures come back as an empty
 * optional, so the kinds are checked before a value is taken out.
 */
#include "app/tracking/ClickData.h"

#include "platform/input/OutsideJson.h"

namespace {

using TextField = ClickData::Text ClickData::*;

// Ties a JSON key to the ClickData member that holds its text, so the loops in toJson() and
// fromJson() need no code per field.
struct Field {
    const char *key;
    TextField member;  // null for "custom"
};

// In declaration order, which is also the order of encoding.
const Field fields[] = {
    {"os", &ClickData::os},
    {"personalizations", &ClickData::personalizations},
    {"experiments", &ClickData::experiments},
    {"media_source", &ClickData::media_source},
    {"affiliate", &ClickData::affiliate},
    {"campaign", &ClickData::campaign},
    {"ad", &ClickData::ad},
    {"lp", &ClickData::lp},
    {"channel", &ClickData::channel},
    {"conversionpoint", &ClickData::conversionpoint},
    {"adgroup", &ClickData::adgroup},
    {"keyword", &ClickData::keyword},
    {"matchtype", &ClickData::matchtype},
    {"referral_conversionpoint", &ClickData::referral_conversionpoint},
    {"referral_campaign", &ClickData::referral_campaign},
    {"referral_channel", &ClickData::referral_channel},
    {"distinct_id", &ClickData::distinct_id},
    {"custom", nullptr},
    {"initial_channel", &ClickData::initial_channel},
    {"initial_conversionpoint", &ClickData::initial_conversionpoint},
    {"connection_attempts", &ClickData::connection_attempts},
    {"succesfull_connections", &ClickData::succesfull_connections},
    {"unsuccesfull_connections", &ClickData::unsuccesfull_connections},
    {"api_version", &ClickData::api_version},
    {"app_name", &ClickData::app_name},
    {"app_version", &ClickData::app_version},
    {"architecture", &ClickData::architecture},
    {"client_version", &ClickData::client_version},
    {"client_language", &ClickData::client_language},
    {"country", &ClickData::country},
    {"city", &ClickData::city},
    {"os_country", &ClickData::os_country},
    {"os_version", &ClickData::os_version},
    {"plan_id", &ClickData::plan_id},
    {"plan_type", &ClickData::plan_type},
    {"product_id", &ClickData::product_id},
    {"initial_referrer", &ClickData::initial_referrer},
    {"initial_referring_domain", &ClickData::initial_referring_domain},
    {"connection_source", &ClickData::connection_source},
    {"connection_type", &ClickData::connection_type},
};
// 39 texts and "custom". A new member of ClickData needs a row above and a higher count here; the
// check counts rows, not members, so a member without a row compiles but is neither written nor
// read.
static_assert(std::size(fields) == 40);

// The value must be a string: get() throws on any other kind, so callers test is_string() first.
QString text(const nlohmann::json &value) {
    return QString::fromStdString(value.get<std::string>());
}

// A value inside "custom" as text; none for anything that is no scalar.
std::optional<QString> customText(const nlohmann::json &value) {
    if (value.is_string()) return text(value);
    if (value.is_boolean())
        return value.get<bool>() ? QStringLiteral("true") : QStringLiteral("false");
    // The integer's own digits are kept: 9007199254740993 stays exact, where a detour through
    // double would round it.
    if (value.is_number_integer()) return QString::fromStdString(value.dump());
    // 17 significant digits are enough to get the same double back: 0.5 becomes "0.5", 0.1 becomes
    // "0.10000000000000001".
    if (value.is_number_float()) return QString::number(value.get<double>(), 'g', 17);
    return std::nullopt;
}

// A null counts as a missing key. The pointer leads into the given object and is good only as long
// as that object is.
const nlohmann::json *member(const nlohmann::json &object, const char *key) {
    const auto it = object.find(key);
    if (it == object.end() || it->is_null()) return nullptr;
    return &*it;
}

}  // namespace

nlohmann::ordered_json ClickData::toJson() const {
    nlohmann::ordered_json json = nlohmann::ordered_json::object();
    for (const Field &field : fields) {
        if (!field.member) {
            // Absent and empty differ: no map leaves the key out, an empty map is written as {}.
            if (!custom) continue;
            nlohmann::ordered_json values = nlohmann::ordered_json::object();
            // QMap walks its keys in sorted order, so the entries may leave in another order than
            // they came.
            for (auto it = custom->begin(); it != custom->end(); ++it) {
                values[it.key().toStdString()] = it.value().toStdString();
            }
            json[field.key] = std::move(values);
            continue;
        }
        // Tests whether the optional is set, not whether the text has characters.
        if (const Text &value = this->*field.member) json[field.key] = value->toStdString();
    }
    return json;
}

std::optional<ClickData> ClickData::fromJson(const nlohmann::json &json) {
    if (!json.is_object()) return std::nullopt;
    ClickData data;
    // Walks the table, not the input, so unknown keys are passed over and are gone when the record
    // is encoded again. {"os":"linux","x":1} yields a record with only os set; {"os":5} yields
    // none.
    for (const Field &field : fields) {
        const nlohmann::json *value = member(json, field.key);
        if (!value) continue;
        if (field.member) {
            if (!value->is_string()) return std::nullopt;
            data.*field.member = text(*value);
            continue;
        }
        if (!value->is_object()) return std::nullopt;
        QMap<QString, QString> values;
        for (auto it = value->begin(); it != value->end(); ++it) {
            // A null entry is dropped, while an array or object refuses the record:
            // {"a":true,"b":null} is kept as a = "true" alone.
            if (it->is_null()) continue;
            const auto entry = customText(*it);
            if (!entry) return std::nullopt;
            values.insert(QString::fromStdString(it.key()), *entry);
        }
        data.custom = std::move(values);
    }
    return data;
}

nlohmann::ordered_json ClickDataWrapper::toJson() const {
    return {{"clickData", clickData.toJson()}};
}

std::optional<ClickDataWrapper> ClickDataWrapper::fromJson(const nlohmann::json &json) {
    if (!json.is_object()) return std::nullopt;
    const auto it = json.find("clickData");
    if (it == json.end()) return std::nullopt;
    // A null here is refused, unlike a null field inside the record, because ClickData::fromJson()
    // takes only an object.
    auto data = ClickData::fromJson(*it);
    if (!data) return std::nullopt;
    return ClickDataWrapper{std::move(*data)};
}

nlohmann::ordered_json FeedbackItem::toJson() const {
    return {{"id", id.toStdString()},
            {"clickId", clickId.toStdString()},
            {"clickData", clickData.toJson()}};
}

std::optional<FeedbackItem> FeedbackItem::fromJson(const nlohmann::json &json) {
    if (!json.is_object()) return std::nullopt;
    const auto id = json.find("id");
    const auto clickId = json.find("clickId");
    const auto clickData = json.find("clickData");
    // All three keys are required, and the two identifiers must be strings before text() may read
    // them. An empty identifier passes; the kind of "clickData" is left to ClickData::fromJson().
    if (id == json.end() || !id->is_string() || clickId == json.end() || !clickId->is_string() ||
        clickData == json.end()) {
        return std::nullopt;
    }
    auto data = ClickData::fromJson(*clickData);
    if (!data) return std::nullopt;
    return FeedbackItem{text(*id), text(*clickId), std::move(*data)};
}

std::optional<FeedbackItem> FeedbackItem::decode(const QByteArray &body) {
    const OutsideJson::Parsed parsed = OutsideJson::parse(body);
    if (!parsed) return std::nullopt;
    return fromJson(*parsed.document);
}
