#include "api/model/JsonDecoder.h"

DecodeResult<nlohmann::json> JsonDecoder::parse(const QByteArray &data) {
    nlohmann::json document = nlohmann::json::parse(data.cbegin(), data.cend(), nullptr, false);
    if (document.is_discarded()) return {std::nullopt, notJson()};
    return {std::move(document), std::nullopt};
}

DecodingError JsonDecoder::notJson() {
    return DecodingError(DecodingError::Kind::dataCorrupted, {},
                         QStringLiteral("The given data was not valid JSON."));
}
