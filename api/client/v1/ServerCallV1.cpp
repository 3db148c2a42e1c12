/*
 * Builds the three kinds of server request. The static functions are the way in: each calls the
 * private constructor for path and record form, and two of them then fill in optional filters.
 * ownParameters() later sends just the filters that are set, so one class covers them all.
 */
#include "api/client/v1/ServerCallV1.h"

ServerCallV1::ServerCallV1(QString urlPath, ServerJsonKind jsonKind, ApiEnvironment environment,
                           qint64 partnersId, QString baseUrl)
    : ApiCallV1(HttpMethod::get, std::move(urlPath), ParameterEncoding::url, environment,
                partnersId, std::move(baseUrl)),
      m_jsonKind(jsonKind) {}

ServerCallV1 ServerCallV1::list(std::optional<qint64> filterId, std::optional<QString> countryCode,
                                std::optional<double> latitude, std::optional<double> longitude,
                                ServerJsonKind jsonKind, ApiEnvironment environment,
                                qint64 partnersId, QString baseUrl) {
    // The filters are set after construction because the constructor takes none; those left empty
    // are not sent.
    ServerCallV1 call(QStringLiteral("servers"), jsonKind, environment, partnersId,
                      std::move(baseUrl));
    call.m_filterId = filterId;
    call.m_countryCode = std::move(countryCode);
    call.m_latitude = latitude;
    call.m_longitude = longitude;
    return call;
}

ServerCallV1 ServerCallV1::candidates(qint64 filterId, QString countryCode, qint64 serviceId,
                                      ApiEnvironment environment, qint64 partnersId,
                                      QString baseUrl) {
    // Asks for the short record form and sets no coordinates, so position plays no part in this
    // request.
    ServerCallV1 call(QStringLiteral("servers"), ServerJsonKind::short_, environment, partnersId,
                      std::move(baseUrl));
    call.m_filterId = filterId;
    call.m_countryCode = std::move(countryCode);
    call.m_serviceId = serviceId;
    return call;
}

ServerCallV1 ServerCallV1::byId(qint64 id, ApiEnvironment environment, qint64 partnersId,
                                QString baseUrl) {
    // The id goes into the path, as in "servers/42" for 42, and no filter is set.
    return ServerCallV1(QStringLiteral("servers/") + QString::number(id), ServerJsonKind::long_,
                        environment, partnersId, std::move(baseUrl));
}

nlohmann::json ServerCallV1::ownParameters() const {
    // Starts as an empty object because a default-constructed json is null; a byId() call returns
    // it unchanged.
    nlohmann::json parameters = nlohmann::json::object();
    if (m_filterId) {
        parameters["filter"] = *m_filterId;
        // The protocol restriction goes along only with a filter id, so a list() call without one
        // is not limited to ipsec.
        parameters["filter_protocol"] = "ipsec";
    }
    if (m_countryCode) parameters["filter_country"] = m_countryCode->toStdString();
    if (m_serviceId) parameters["filter_content_id"] = *m_serviceId;
    // A lone latitude or longitude is dropped.
    if (m_latitude && m_longitude) {
        parameters["filter_user_latitude"] = *m_latitude;
        parameters["filter_user_longitude"] = *m_longitude;
    }
    return parameters;
}
