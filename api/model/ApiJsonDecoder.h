#pragma once

#include "api/model/ApiVersion.h"
#include "api/model/JsonDecoder.h"

// A JSON decoder that carries the API generation, so that a record with two key sets (the
// OAuth token) reads the version-2 keys when the version is v2. There is deliberately no
// constructor without a version.
class ApiJsonDecoder final : public JsonDecoder {
public:
    explicit ApiJsonDecoder(ApiVersion forApi) : m_version(forApi) {}

    ApiVersion version() const { return m_version; }
    void setVersion(ApiVersion version) { m_version = version; }

    // Whether a record decoding with `decoder` reads the version-2 keys.
    static bool readsVersion2Keys(const JsonDecoder &decoder);

private:
    ApiVersion m_version;
};
