/*
 * Describes the GET for the service status, with no parameters of its own.
 */
#include "api/client/v1/StatusCallV1.h"

StatusCallV1::StatusCallV1(ApiEnvironment environment, QString baseUrl, qint64 partnersId)
    : ApiCallV1(HttpMethod::get, QStringLiteral("status"), ParameterEncoding::url, environment,
                partnersId, std::move(baseUrl)) {}
