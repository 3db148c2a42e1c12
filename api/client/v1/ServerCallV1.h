#pragma once

#include "api/client/ServerJsonKind.h"
#include "api/client/v1/ApiCallV1.h"

// A server list ("servers" with filters) or one server ("servers/" + id).
class ServerCallV1 final : public ApiCallV1 {
public:
    // The servers of a filter, of a country when one is given, near the coordinates when
    // both are given.
    static ServerCallV1 list(std::optional<qint64> filterId, std::optional<QString> countryCode,
                             std::optional<double> latitude, std::optional<double> longitude,
                             ServerJsonKind jsonKind, ApiEnvironment environment, qint64 partnersId,
                             QString baseUrl);
    // The candidates of a country for one streaming service.
    static ServerCallV1 candidates(qint64 filterId, QString countryCode, qint64 serviceId,
                                   ApiEnvironment environment, qint64 partnersId, QString baseUrl);
    static ServerCallV1 byId(qint64 id, ApiEnvironment environment, qint64 partnersId,
                             QString baseUrl);

    // Which form of the server records the answer carries; nothing reads it back.
    ServerJsonKind jsonKind() const { return m_jsonKind; }

protected:
    nlohmann::json ownParameters() const override;

private:
    ServerCallV1(QString urlPath, ServerJsonKind jsonKind, ApiEnvironment environment,
                 qint64 partnersId, QString baseUrl);

    ServerJsonKind m_jsonKind;
    std::optional<qint64> m_filterId;
    std::optional<QString> m_countryCode;
    std::optional<double> m_latitude;
    std::optional<double> m_longitude;
    std::optional<qint64> m_serviceId;
};
