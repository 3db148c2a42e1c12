/*
 * Describes the GET for a web sign-in token; it adds no parameters of its own.
 */
#include "api/client/v1/AuthTokenCallV1.h"

AuthTokenCallV1::AuthTokenCallV1(ApiEnvironment environment, qint64 partnersId, QString baseUrl)
    : ApiCallV1(HttpMethod::get, QStringLiteral("users/me/authtoken"), ParameterEncoding::url,
                environment, partnersId, std::move(baseUrl)) {}
