/*
 * Accepts a status code only if the enum names it: 200 gives ok, while 202 gives none although it
 * is a success code. A new enumerator must also be added to this switch, or its code keeps
 * returning none.
 */
#include "api/client/HttpStatus.h"

std::optional<HttpStatus> httpStatusFromRawValue(int rawValue) {
    switch (rawValue) {
        case 200:
        case 201:
        case 204:
        case 304:
        case 400:
        case 401:
        case 402:
        case 403:
        case 404:
        case 408:
        case 429:
        case 500:
            return HttpStatus(rawValue);
        default:
            return std::nullopt;
    }
}
