#pragma once

#include "api/client/v1/ApiCallV1.h"

// Obtains an access token ("oauth/access_token"); the log-in adds the credentials.
// Its flags are laid over the default parameters, not under them.
class LoginCallV1 final : public ApiCallV1 {
public:
    LoginCallV1(bool resetDevices, bool qlImport, ApiEnvironment environment, qint64 partnersId,
                QString baseUrl);

    nlohmann::json parameters() const override;

private:
    bool m_resetDevices;
    bool m_qlImport;
};
