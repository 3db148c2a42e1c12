/*
 * Describes the status request; its constructor takes the base URL before the partner id.
 */
#pragma once

#include "api/client/v1/ApiCallV1.h"

// The service status ("status").
class StatusCallV1 final : public ApiCallV1 {
public:
    StatusCallV1(ApiEnvironment environment, QString baseUrl, qint64 partnersId);

    using ApiCallV1::setEncoding;
    using ApiCallV1::setEnvironment;
};
