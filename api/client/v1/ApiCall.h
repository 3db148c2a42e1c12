#pragma once

#include "api/client/ApiEnvironment.h"
#include "platform/http/HttpRequest.h"

#include <nlohmann/json.hpp>

#include <QString>
#include <QUrl>
#include <optional>

// One request of the service's REST API: its method, its path below the base URL, its
// parameters with their encoding, and the environment it was made for. It sends nothing by
// itself.
class ApiCall {
public:
    virtual ~ApiCall() = default;

    virtual HttpMethod method() const = 0;
    // Below the base URL, without a leading "/".
    virtual QString urlPath() const = 0;
    // "https://" + host + "/mv"
    virtual QString baseUrl() const = 0;
    virtual void setBaseUrl(const QString &baseUrl) = 0;
    // None for every call of the service: the client adds its standard headers.
    virtual std::optional<HttpHeaders> headers() const { return std::nullopt; }
    // Built afresh on every read.
    virtual nlohmann::json parameters() const = 0;
    virtual ApiEnvironment environment() const = 0;
    virtual ParameterEncoding encoding() const = 0;

    // The base URL with the path appended as path components.
    QUrl url() const;
};
