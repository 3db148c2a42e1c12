/*
 * Fixes the method, path and URL encoding and leaves everything else to ApiCallV1.
 */
#include "api/client/v1/AddDeviceCallV1.h"

AddDeviceCallV1::AddDeviceCallV1(ApiEnvironment environment, qint64 partnersId, QString baseUrl)
    : ApiCallV1(HttpMethod::post, QStringLiteral("oauth/access_token"), ParameterEncoding::url,
                environment, partnersId, std::move(baseUrl)) {}
