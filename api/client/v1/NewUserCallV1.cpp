/*
 * Builds the POST that creates an account from credentials and machine details, which are kept as
 * members and turned into a JSON body by ownParameters().
 */
#include "api/client/v1/NewUserCallV1.h"

NewUserCallV1::NewUserCallV1(ApiEnvironment environment, qint64 partnersId, QString email,
                             QString password, QString machineName, QString machineId,
                             QString baseUrl)
    : ApiCallV1(HttpMethod::post, QStringLiteral("users"), ParameterEncoding::json, environment,
                partnersId, std::move(baseUrl)),
      m_email(std::move(email)),
      m_password(std::move(password)),
      m_machineName(std::move(machineName)),
      m_machineId(std::move(machineId)) {}

nlohmann::json NewUserCallV1::ownParameters() const {
    // One value may fill several keys: the e-mail is both username and useremail, and the machine
    // id is both x_auth_machineid and hid.
    return {{"username", m_email.toStdString()},
            {"password", m_password.toStdString()},
            {"useremail", m_email.toStdString()},
            {"source", "mac"},
            {"x_auth_machinename", m_machineName.toStdString()},
            {"x_auth_machineid", m_machineId.toStdString()},
            {"hid", m_machineId.toStdString()}};
}
