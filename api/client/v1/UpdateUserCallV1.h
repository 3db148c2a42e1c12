#pragma once

#include "api/client/UserField.h"
#include "api/client/v1/ApiCallV1.h"

// Changes one field of the account ("users/me"). The current value goes along
// as "old_password" for a password change only.
class UpdateUserCallV1 final : public ApiCallV1 {
public:
    UpdateUserCallV1(UserField field, QString newValue, std::optional<QString> oldValue,
                     ApiEnvironment environment, qint64 partnersId, QString baseUrl);

protected:
    nlohmann::json ownParameters() const override;

private:
    UserField m_field;
    QString m_newValue;
    std::optional<QString> m_oldValue;
};
