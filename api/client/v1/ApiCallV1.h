#pragma once

#include "api/client/v1/ApiCall.h"

#include <QtGlobal>

// A call of the version-1 API. Every call carries the partner number, and its parameters
// include the default parameters, which replace a call's own of the same key.
class ApiCallV1 : public ApiCall {
public:
    HttpMethod method() const override { return m_method; }
    QString urlPath() const override { return m_urlPath; }
    QString baseUrl() const override { return m_baseUrl; }
    void setBaseUrl(const QString &baseUrl) override { m_baseUrl = baseUrl; }
    ApiEnvironment environment() const override { return m_environment; }
    ParameterEncoding encoding() const override { return m_encoding; }
    nlohmann::json parameters() const override;

    qint64 partnersId() const { return m_partnersId; }

    // "language", "region", "version", "os", "partnersId" and, when the user's defaults hold
    // a click identifier under "cid", "clickid"; all texts.
    nlohmann::json defaultParameters() const;

protected:
    ApiCallV1(HttpMethod method, QString urlPath, ParameterEncoding encoding,
              ApiEnvironment environment, qint64 partnersId, QString baseUrl)
        : m_method(method),
          m_urlPath(std::move(urlPath)),
          m_environment(environment),
          m_encoding(encoding),
          m_baseUrl(std::move(baseUrl)),
          m_partnersId(partnersId) {}

    void setEnvironment(ApiEnvironment environment) { m_environment = environment; }
    void setEncoding(ParameterEncoding encoding) { m_encoding = encoding; }

    // The call's own parameters, before the defaults are laid over them.
    virtual nlohmann::json ownParameters() const { return nlohmann::json::object(); }

private:
    HttpMethod m_method;
    QString m_urlPath;
    ApiEnvironment m_environment;
    ParameterEncoding m_encoding;
    QString m_baseUrl;
    qint64 m_partnersId;
};
