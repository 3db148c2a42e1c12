#pragma once

#include "api/client/v1/ApiCallV1.h"

// A sign-in token for the service's web pages ("users/me/authtoken").
class AuthTokenCallV1 final : public ApiCallV1 {
public:
    AuthTokenCallV1(ApiEnvironment environment, qint64 partnersId, QString baseUrl);

    using ApiCallV1::setEncoding;
    using ApiCallV1::setEnvironment;
};
