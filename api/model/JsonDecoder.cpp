/*
 * Turns OutsideJson's parse outcome into the decoder's result type and builds the errors that the
 * text list reader shares with it. Their path is empty because they concern the whole text, not
 * one key in it.
 */
#include "api/model/JsonDecoder.h"

#include "platform/input/OutsideJson.h"

DecodeResult<nlohmann::json> JsonDecoder::parse(const QByteArray &data) {
    OutsideJson::Parsed parsed = OutsideJson::parse(data);
    if (parsed.document) return {std::move(parsed.document), std::nullopt};
    return {std::nullopt,
            DecodingError(DecodingError::Kind::dataCorrupted, {}, parsed.faultText())};
}

DecodingError JsonDecoder::notJson() {
    return DecodingError(DecodingError::Kind::dataCorrupted, {},
                         OutsideJson::describe(OutsideJson::Fault::notJson));
}

DecodingError JsonDecoder::tooDeep() {
    return DecodingError(DecodingError::Kind::dataCorrupted, {},
                         OutsideJson::describe(OutsideJson::Fault::tooDeep));
}
