/*
 * Builds the GET for the account, with one fixed parameter sent as text, not a number.
 */
#include "api/client/v1/UserCallV1.h"

UserCallV1::UserCallV1(ApiEnvironment environment, qint64 partnersId, QString baseUrl)
    : ApiCallV1(HttpMethod::get, QStringLiteral("users/me"), ParameterEncoding::url, environment,
                partnersId, std::move(baseUrl)) {}

nlohmann::json UserCallV1::ownParameters() const {
    return {{"flags", "17"}};
}
