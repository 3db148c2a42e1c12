/*
 * Tells at run time whether a decoder carries a version; a plain JsonDecoder gives false.
 */
#include "api/model/ApiJsonDecoder.h"

bool ApiJsonDecoder::readsVersion2Keys(const JsonDecoder &decoder) {
    const auto *versioned = dynamic_cast<const ApiJsonDecoder *>(&decoder);
    return versioned && versioned->version() == ApiVersion::v2;
}
