/*
 * Builds a GET on the server list in which the filter id alone selects the favourites.
 */
#include "api/client/v1/DefaultFavoritesCallV1.h"

DefaultFavoritesCallV1::DefaultFavoritesCallV1(qint64 filterId, ApiEnvironment environment,
                                               qint64 partnersId, QString baseUrl)
    : ApiCallV1(HttpMethod::get, QStringLiteral("servers"), ParameterEncoding::url, environment,
                partnersId, std::move(baseUrl)),
      m_filterId(filterId) {}

nlohmann::json DefaultFavoritesCallV1::ownParameters() const {
    // The doubled braces make a JSON object, not an array.
    return {{"filter", m_filterId}};
}
