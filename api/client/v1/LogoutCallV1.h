#pragma once

#include "api/client/v1/ApiCallV1.h"

// Revokes an access token ("users/me/access_tokens/" + token).
class LogoutCallV1 final : public ApiCallV1 {
public:
    LogoutCallV1(const QString &token, ApiEnvironment environment, qint64 partnersId,
                 QString baseUrl);
};
