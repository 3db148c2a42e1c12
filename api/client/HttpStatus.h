#pragma once

#include <optional>

// The HTTP statuses the framework names.
enum class HttpStatus {
    ok = 200,
    created = 201,
    noContent = 204,
    notModified = 304,
    badRequest = 400,
    unauthorized = 401,
    paymentRequired = 402,
    forbidden = 403,
    notFound = 404,
    requestTimeout = 408,
    tooManyRequests = 429,
    serverError = 500,
};

inline int rawValue(HttpStatus status) {
    return int(status);
}
// The case of a status code, or none for a code without one.
std::optional<HttpStatus> httpStatusFromRawValue(int rawValue);
