/*
 * Builds the GET for a filtered server list that serves as the country list, optionally narrowed
 * by the user's position.
 */
#include "api/client/v1/CountryCallV1.h"

CountryCallV1::CountryCallV1(qint64 filterId, std::optional<double> latitude,
                             std::optional<double> longitude, ApiEnvironment environment,
                             qint64 partnersId, QString baseUrl)
    : ApiCallV1(HttpMethod::get, QStringLiteral("servers"), ParameterEncoding::url, environment,
                partnersId, std::move(baseUrl)),
      m_filterId(filterId),
      m_latitude(latitude),
      m_longitude(longitude) {}

nlohmann::json CountryCallV1::ownParameters() const {
    nlohmann::json parameters = {{"filter", m_filterId}};
    // Coordinates count only as a pair: with a latitude but no longitude, the result stays
    // {"filter": id}.
    if (m_latitude && m_longitude) {
        parameters["filter_user_latitude"] = *m_latitude;
        parameters["filter_user_longitude"] = *m_longitude;
    }
    return parameters;
}
