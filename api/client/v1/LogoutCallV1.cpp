/*
 * Builds the DELETE that revokes one access token, which the path names instead of a parameter.
 */
#include "api/client/v1/LogoutCallV1.h"

LogoutCallV1::LogoutCallV1(const QString &token, ApiEnvironment environment, qint64 partnersId,
                           QString baseUrl)
    : ApiCallV1(HttpMethod::delete_, QStringLiteral("users/me/access_tokens/") + token,
                ParameterEncoding::url, environment, partnersId, std::move(baseUrl)) {}
