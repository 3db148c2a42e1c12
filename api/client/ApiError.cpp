/*
 * Unpacks the variant in ApiError: each accessor returns a copy of the held error if it is of the
 * kind asked for, and none otherwise.
 */
#include "api/client/ApiError.h"

std::optional<ResponseError> ApiError::responseError() const {
    if (const auto *error = std::get_if<ResponseError>(&m_error)) return *error;
    return std::nullopt;
}

std::optional<LoginError> ApiError::loginError() const {
    if (const auto *error = std::get_if<LoginError>(&m_error)) return *error;
    return std::nullopt;
}

std::optional<DecodingError> ApiError::decodingError() const {
    if (const auto *error = std::get_if<DecodingError>(&m_error)) return *error;
    return std::nullopt;
}

QString ApiError::description() const {
    if (const auto *error = std::get_if<ResponseError>(&m_error)) return error->description();
    // The leading :: picks the free function for LoginError; an unqualified call would find this
    // member, which takes no argument.
    if (const auto *error = std::get_if<LoginError>(&m_error)) return ::description(*error);
    // The two tests above leave DecodingError as the remaining alternative.
    return std::get<DecodingError>(m_error).description();
}
