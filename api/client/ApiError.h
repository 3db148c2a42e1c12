#pragma once

#include "api/client/LoginError.h"
#include "api/client/ResponseError.h"
#include "api/model/DecodingError.h"

#include <QString>
#include <optional>
#include <variant>

// The error an API completion reports: a failed request (ResponseError), a failed log-in
// (LoginError) or a record that could not be decoded (DecodingError). Callers test for the
// kind they act on:
//     if (error && error->responseError() == ResponseError::notReachable) ...
class ApiError final {
public:
    ApiError(ResponseError error) : m_error(std::move(error)) {}          // NOLINT
    ApiError(ResponseError::Kind kind) : m_error(ResponseError(kind)) {}  // NOLINT
    ApiError(LoginError error) : m_error(error) {}                        // NOLINT
    ApiError(DecodingError error) : m_error(std::move(error)) {}          // NOLINT

    std::optional<ResponseError> responseError() const;
    std::optional<LoginError> loginError() const;
    std::optional<DecodingError> decodingError() const;

    // For the logs: the error's own description.
    QString description() const;

    bool operator==(const ApiError &other) const = default;

private:
    std::variant<ResponseError, LoginError, DecodingError> m_error;
};
