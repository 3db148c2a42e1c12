#pragma once

#include "api/client/ResponseError.h"

#include <optional>

// What comes with every reply body: the HTTP status (0 when no usable reply came) and the
// error of a failed request.
struct ApiResult {
    int status = 0;
    std::optional<ResponseError> error;
};
