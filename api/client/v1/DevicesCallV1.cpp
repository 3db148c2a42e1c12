/*
 * Describes the GET that lists the account's access tokens, adding no parameters of its own.
 */
#include "api/client/v1/DevicesCallV1.h"

DevicesCallV1::DevicesCallV1(ApiEnvironment environment, qint64 partnersId, QString baseUrl)
    : ApiCallV1(HttpMethod::get, QStringLiteral("users/me/access_tokens"), ParameterEncoding::json,
                environment, partnersId, std::move(baseUrl)) {}
