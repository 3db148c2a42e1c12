/*
 * Describes the account request, which needs no input beyond what every call takes.
 */
#pragma once

#include "api/client/v1/ApiCallV1.h"

// The signed-in account ("users/me").
class UserCallV1 final : public ApiCallV1 {
public:
    UserCallV1(ApiEnvironment environment, qint64 partnersId, QString baseUrl);

protected:
    nlohmann::json ownParameters() const override;
};
