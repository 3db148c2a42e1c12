#pragma once

#include "api/client/v1/ApiCallV1.h"

// The devices of the account: its access tokens ("users/me/access_tokens").
// A GET whose default parameters travel as a JSON body.
class DevicesCallV1 final : public ApiCallV1 {
public:
    DevicesCallV1(ApiEnvironment environment, qint64 partnersId, QString baseUrl);
};
