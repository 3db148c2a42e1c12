/*
 * Builds the PUT that stores the chosen features on one access token; the path names the token and
 * the JSON body carries the feature ids.
 */
#include "api/client/v1/SetFeaturesCallV1.h"

SetFeaturesCallV1::SetFeaturesCallV1(std::vector<qint64> featureIds, ApiEnvironment environment,
                                     qint64 partnersId, QString machineId, const QString &token,
                                     QString baseUrl)
    : ApiCallV1(HttpMethod::put, QStringLiteral("users/me/access_tokens/") + token,
                ParameterEncoding::json, environment, partnersId, std::move(baseUrl)),
      m_featureIds(std::move(featureIds)),
      m_machineId(std::move(machineId)) {}

nlohmann::json SetFeaturesCallV1::ownParameters() const {
    // The ids become a JSON array: {3, 7} is sent as [3,7], and an empty vector as [].
    return {{"features_ids", m_featureIds}, {"machine_name", m_machineId.toStdString()}};
}
