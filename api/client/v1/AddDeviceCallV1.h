#pragma once

#include "api/client/v1/ApiCallV1.h"

// Registers a device ("oauth/access_token"); nothing makes one.
class AddDeviceCallV1 final : public ApiCallV1 {
public:
    AddDeviceCallV1(ApiEnvironment environment, qint64 partnersId, QString baseUrl);
};
