#pragma once

#include "api/model/ConnectionCheckEndpoint.h"

#include <memory>
#include <nlohmann/json.hpp>
#include <vector>

class KeyedDecodingContainer;

// The client configuration in the service's status answer. Its one setting is the list of
// captive-portal probes, which always ends with the default endpoint (the same shared
// object), so the connectivity checker has at least one probe.
class ConsumerConfiguration final {
public:
    enum class CodingKeys { settings };  // "macos_settings"

    class Settings final {
    public:
        enum class CodingKeys { captiveEndpoints };  // "captiveEndpoints"

        // Only the default endpoint.
        Settings();

        const std::vector<std::shared_ptr<ConnectionCheckEndpoint>> &captiveEndpoints() const {
            return m_captiveEndpoints;
        }

        // An unreadable "captiveEndpoints" (absent, not a list, or one element without text
        // "url" or "expectedResponse") gives an empty list; the default endpoint is then
        // appended, always, even when the list already holds its address.
        static std::shared_ptr<Settings> decode(const KeyedDecodingContainer &container);
        // "captiveEndpoints" with the whole list, the default endpoint included.
        nlohmann::ordered_json encode() const;

    private:
        std::vector<std::shared_ptr<ConnectionCheckEndpoint>> m_captiveEndpoints;
    };

    // Settings with only the default endpoint.
    ConsumerConfiguration();
    explicit ConsumerConfiguration(std::shared_ptr<Settings> settings);

    const std::shared_ptr<Settings> &settings() const { return m_settings; }

    // Unreadable "macos_settings" (absent included) give the default settings.
    static std::shared_ptr<ConsumerConfiguration> decode(const KeyedDecodingContainer &container);
    // "macos_settings" with the settings object.
    nlohmann::ordered_json encode() const;

private:
    std::shared_ptr<Settings> m_settings;
};

const char *stringValue(ConsumerConfiguration::CodingKeys key);
const char *stringValue(ConsumerConfiguration::Settings::CodingKeys key);
