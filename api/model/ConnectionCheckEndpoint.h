#pragma once

#include <QString>
#include <memory>
#include <nlohmann/json.hpp>

class KeyedDecodingContainer;

// A captive-portal probe: an address that the connectivity checker fetches, and the text a
// free, unintercepted network answers for it. Shared by reference.
class ConnectionCheckEndpoint final {
public:
    ConnectionCheckEndpoint(QString url, QString expectedResponse)
        : url(std::move(url)), expectedResponse(std::move(expectedResponse)) {}

    QString url;
    QString expectedResponse;

    // The built-in probe that ends every list of endpoints: the deployment's captive-portal
    // probe page, made on first use. Replaceable, though nothing in the system replaces it.
    static std::shared_ptr<ConnectionCheckEndpoint> defaultEndpoint();
    static void setDefaultEndpoint(std::shared_ptr<ConnectionCheckEndpoint> endpoint);

    // "url" and "expectedResponse" are required texts.
    static std::shared_ptr<ConnectionCheckEndpoint> decode(const KeyedDecodingContainer &container);
    // "url", then "expectedResponse".
    nlohmann::ordered_json encode() const;

    // Same address; the expected answer is not compared.
    bool operator==(const ConnectionCheckEndpoint &other) const { return url == other.url; }
};
