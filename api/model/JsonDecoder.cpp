#include "api/model/JsonDecoder.h"

namespace {

// Whether the arrays and objects of a JSON text nest deeper than `limit`. It reads only
// brackets and strings and stops at the first level too deep, so it costs a pass over the
// text and no memory; a text that is no JSON is left to the parser to refuse.
bool nestsDeeperThan(const QByteArray &text, std::size_t limit) {
    std::size_t depth = 0;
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
                if (++depth > limit) return true;
                break;
            case ']':
            case '}':
                if (depth > 0) --depth;
                break;
            default:
                break;
        }
    }
    return false;
}

}  // namespace

DecodeResult<nlohmann::json> JsonDecoder::parse(const QByteArray &data) {
    if (nestsDeeperThan(data, maxDepth)) return {std::nullopt, tooDeep()};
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
