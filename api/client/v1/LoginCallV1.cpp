/*
 * Builds the POST for an access token, starting from the default parameters and adding up to two
 * flags.
 */
#include "api/client/v1/LoginCallV1.h"

LoginCallV1::LoginCallV1(bool resetDevices, bool qlImport, ApiEnvironment environment,
                         qint64 partnersId, QString baseUrl)
    : ApiCallV1(HttpMethod::post, QStringLiteral("oauth/access_token"), ParameterEncoding::url,
                environment, partnersId, std::move(baseUrl)),
      m_resetDevices(resetDevices),
      m_qlImport(qlImport) {}

nlohmann::json LoginCallV1::parameters() const {
    nlohmann::json parameters = defaultParameters();
    // A flag that is off is left out, not sent as "0".
    if (m_resetDevices) parameters["reset"] = "1";
    if (m_qlImport) parameters["import"] = "1";
    return parameters;
}
