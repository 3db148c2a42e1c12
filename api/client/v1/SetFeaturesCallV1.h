#pragma once

#include <vector>
#include "api/client/v1/ApiCallV1.h"

// Sets the active connection features of an access token
// ("users/me/access_tokens/" + token).
class SetFeaturesCallV1 final : public ApiCallV1 {
public:
    SetFeaturesCallV1(std::vector<qint64> featureIds, ApiEnvironment environment, qint64 partnersId,
                      QString machineId, const QString &token, QString baseUrl);

protected:
    nlohmann::json ownParameters() const override;

private:
    std::vector<qint64> m_featureIds;
    QString m_machineId;
};
