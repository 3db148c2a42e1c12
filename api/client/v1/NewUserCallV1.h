/*
 * Keeps the new account's credentials and machine details from construction until its parameters
 * are asked for.
 */
#pragma once

#include "api/client/v1/ApiCallV1.h"

// Creates an account ("users").
class NewUserCallV1 final : public ApiCallV1 {
public:
    NewUserCallV1(ApiEnvironment environment, qint64 partnersId, QString email, QString password,
                  QString machineName, QString machineId, QString baseUrl);

protected:
    nlohmann::json ownParameters() const override;

private:
    // Sent twice, as the account's user name and as its address.
    QString m_email;
    QString m_password;
    QString m_machineName;
    QString m_machineId;
};
