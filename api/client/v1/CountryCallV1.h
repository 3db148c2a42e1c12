/*
 * Holds the filter and optional position given at construction until ownParameters() turns them
 * into request parameters.
 */
#pragma once

#include "api/client/v1/ApiCallV1.h"

// A country list ("servers" with a country filter).
class CountryCallV1 final : public ApiCallV1 {
public:
    CountryCallV1(qint64 filterId, std::optional<double> latitude, std::optional<double> longitude,
                  ApiEnvironment environment, qint64 partnersId, QString baseUrl);

protected:
    nlohmann::json ownParameters() const override;

private:
    qint64 m_filterId;
    // When either coordinate is empty, neither is sent.
    std::optional<double> m_latitude;
    std::optional<double> m_longitude;
};
