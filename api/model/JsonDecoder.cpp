#include "api/model/JsonDecoder.h"

namespace {

enum class Shape { fits, tooDeep, tooLarge };

// Whether a document of a JSON text would fit the limits: its arrays and objects nested no
// deeper than `depthLimit`, and no more than `valueLimit` values in it (every element and
// member, counted as the containers and the commas between their values). It reads only
// brackets, commas and strings and stops at the first limit passed, so it costs a pass over
// the text and no memory; a text that is no JSON is left to the parser to refuse.
Shape documentShape(const QByteArray &text, std::size_t depthLimit, std::size_t valueLimit) {
    std::size_t depth = 0;
    std::size_t values = 0;
    bool inString = false;
    bool escaped = false;
    for (const char c : text) {
        if (inString) {
            if (escaped) {
                escaped = false;
            } else if (c == '\\') {
                escaped = true;
            } else if (c == '"') {
                inString = false;
            }
            continue;
        }
        switch (c) {
            case '"':
                inString = true;
                break;
            case '[':
            case '{':
                if (++depth > depthLimit) return Shape::tooDeep;
                if (++values > valueLimit) return Shape::tooLarge;
                break;
            case ']':
            case '}':
                if (depth > 0) --depth;
                break;
            case ',':
                if (++values > valueLimit) return Shape::tooLarge;
                break;
            default:
                break;
        }
    }
    return Shape::fits;
}

}  // namespace

DecodeResult<nlohmann::json> JsonDecoder::parse(const QByteArray &data) {
    switch (documentShape(data, maxDepth, maxDocumentValues)) {
        case Shape::tooDeep:
            return {std::nullopt, tooDeep()};
        case Shape::tooLarge:
            return {std::nullopt,
                    DecodingError(DecodingError::Kind::dataCorrupted, {},
                                  QStringLiteral("The given data holds more than %1 values.")
                                      .arg(maxDocumentValues))};
        case Shape::fits:
            break;
    }
    nlohmann::json document = nlohmann::json::parse(data.cbegin(), data.cend(), nullptr, false);
    if (document.is_discarded()) return {std::nullopt, notJson()};
    return {std::move(document), std::nullopt};
}

DecodingError JsonDecoder::notJson() {
    return DecodingError(DecodingError::Kind::dataCorrupted, {},
                         QStringLiteral("The given data was not valid JSON."));
}

DecodingError JsonDecoder::tooDeep() {
    return DecodingError(
        DecodingError::Kind::dataCorrupted, {},
        QStringLiteral("The given data nests deeper than %1 levels.").arg(maxDepth));
}
