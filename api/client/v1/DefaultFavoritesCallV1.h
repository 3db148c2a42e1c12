#pragma once

#include "api/client/v1/ApiCallV1.h"

// The service's default favourites ("servers" with their filter).
class DefaultFavoritesCallV1 final : public ApiCallV1 {
public:
    DefaultFavoritesCallV1(qint64 filterId, ApiEnvironment environment, qint64 partnersId,
                           QString baseUrl);

protected:
    nlohmann::json ownParameters() const override;

private:
    qint64 m_filterId;
};
