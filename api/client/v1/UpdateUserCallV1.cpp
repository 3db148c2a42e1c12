/*
 * Builds the PUT that changes one account field; the field decides the JSON key of the new value
 * and whether the old value has a key too.
 */
#include "api/client/v1/UpdateUserCallV1.h"

UpdateUserCallV1::UpdateUserCallV1(UserField field, QString newValue,
                                   std::optional<QString> oldValue, ApiEnvironment environment,
                                   qint64 partnersId, QString baseUrl)
    : ApiCallV1(HttpMethod::put, QStringLiteral("users/me"), ParameterEncoding::json, environment,
                partnersId, std::move(baseUrl)),
      m_field(field),
      m_newValue(std::move(newValue)),
      m_oldValue(std::move(oldValue)) {}

nlohmann::json UpdateUserCallV1::ownParameters() const {
    nlohmann::json parameters = {
        {updateParameter(m_field).toStdString(), m_newValue.toStdString()}};
    const auto old = oldParameter(m_field);
    // Needs both a key for this field and a value from the caller; otherwise only the new value is
    // sent.
    if (old && m_oldValue) parameters[old->toStdString()] = m_oldValue->toStdString();
    return parameters;
}
