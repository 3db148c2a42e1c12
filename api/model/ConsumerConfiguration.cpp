/*
 * Decodes the client configuration so that unreadable parts turn into defaults instead of errors.
 * Failures are absorbed at two levels: Settings::decode handles a bad probe list, and the outer
 * decode handles a bad settings object. Both paths end with the default endpoint in the list.
 */
#include "api/model/ConsumerConfiguration.h"

#include "api/model/DecodingError.h"
#include "api/model/KeyedDecodingContainer.h"

// The argument is ignored because the enum has a single key; a second one would need a real
// mapping.
const char *stringValue(ConsumerConfiguration::CodingKeys) {
    return "macos_settings";
}

const char *stringValue(ConsumerConfiguration::Settings::CodingKeys) {
    return "captiveEndpoints";
}

ConsumerConfiguration::Settings::Settings()
    : m_captiveEndpoints{ConnectionCheckEndpoint::defaultEndpoint()} {}

std::shared_ptr<ConsumerConfiguration::Settings> ConsumerConfiguration::Settings::decode(
    const KeyedDecodingContainer &container) {
    auto settings = std::make_shared<Settings>();
    try {
        // Replaces the list from the constructor, which already holds the default endpoint.
        settings->m_captiveEndpoints = container.requiredArray<ConnectionCheckEndpoint>(
            stringValue(CodingKeys::captiveEndpoints));
    } catch (const DecodingError &) {
        // The assignment did not happen, so the constructor's default endpoint is still there;
        // without clearing, the append below would list it twice.
        settings->m_captiveEndpoints.clear();
    }
    settings->m_captiveEndpoints.push_back(ConnectionCheckEndpoint::defaultEndpoint());
    return settings;
}

nlohmann::ordered_json ConsumerConfiguration::Settings::encode() const {
    nlohmann::ordered_json list = nlohmann::ordered_json::array();
    // Since the default is written too, decoding this output again yields its address twice, once
    // from the list and once appended.
    for (const auto &endpoint : m_captiveEndpoints) list.push_back(endpoint->encode());
    nlohmann::ordered_json json = nlohmann::ordered_json::object();
    json[stringValue(CodingKeys::captiveEndpoints)] = std::move(list);
    return json;
}

ConsumerConfiguration::ConsumerConfiguration() : m_settings(std::make_shared<Settings>()) {}

// A null argument is replaced by default settings, since encode dereferences the pointer
// unchecked.
ConsumerConfiguration::ConsumerConfiguration(std::shared_ptr<Settings> settings)
    : m_settings(settings ? std::move(settings) : std::make_shared<Settings>()) {}

std::shared_ptr<ConsumerConfiguration> ConsumerConfiguration::decode(
    const KeyedDecodingContainer &container) {
    try {
        return std::make_shared<ConsumerConfiguration>(
            container.requiredNested<Settings>(stringValue(CodingKeys::settings)));
    } catch (const DecodingError &) {
        return std::make_shared<ConsumerConfiguration>();
    }
}

nlohmann::ordered_json ConsumerConfiguration::encode() const {
    nlohmann::ordered_json json = nlohmann::ordered_json::object();
    json[stringValue(CodingKeys::settings)] = m_settings->encode();
    return json;
}
