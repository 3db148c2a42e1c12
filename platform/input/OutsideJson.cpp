#include "platform/input/OutsideJson.h"

namespace {

enum class Shape { fits, tooDeep, tooManyValues };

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
            // The parser reads a NUL outside a text as the end of the input.
            case '\0':
                return Shape::fits;
            case '"':
                inString = true;
                break;
            case '[':
            case '{':
                if (++depth > depthLimit) return Shape::tooDeep;
                if (++values > valueLimit) return Shape::tooManyValues;
                break;
            case ']':
            case '}':
                if (depth > 0) --depth;
                break;
            case ',':
                if (++values > valueLimit) return Shape::tooManyValues;
                break;
            default:
                break;
        }
    }
    return Shape::fits;
}

// Reads a text as the parser would, building nothing, until it meets a syntax error or a
// container past the depth limit: whichever comes first in the text is the text's fault, the
// same one the readers that decode straight from the text report.
class FirstFault final : public nlohmann::json_sax<nlohmann::json> {
public:
    enum class Fault { none, notJson, tooDeep };

    static Fault of(const QByteArray &text, std::size_t depthLimit) {
        FirstFault reader(depthLimit);
        nlohmann::json::sax_parse(text.cbegin(), text.cend(), &reader);
        return reader.m_fault;
    }

    bool null() override { return true; }
    bool boolean(bool) override { return true; }
    bool number_integer(number_integer_t) override { return true; }
    bool number_unsigned(number_unsigned_t) override { return true; }
    bool number_float(number_float_t, const string_t &) override { return true; }
    bool string(string_t &) override { return true; }
    bool binary(binary_t &) override { return true; }
    bool start_object(std::size_t) override { return deeper(); }
    bool key(string_t &) override { return true; }
    bool end_object() override { return shallower(); }
    bool start_array(std::size_t) override { return deeper(); }
    bool end_array() override { return shallower(); }
    bool parse_error(std::size_t, const std::string &,
                     const nlohmann::detail::exception &) override {
        m_fault = Fault::notJson;
        return false;
    }

private:
    explicit FirstFault(std::size_t depthLimit) : m_depthLimit(depthLimit) {}
    bool deeper() {
        if (++m_depth <= m_depthLimit) return true;
        m_fault = Fault::tooDeep;
        return false;
    }
    bool shallower() {
        --m_depth;
        return true;
    }

    std::size_t m_depthLimit;
    std::size_t m_depth = 0;
    Fault m_fault = Fault::none;
};

}  // namespace

OutsideJson::Parsed OutsideJson::parse(const QByteArray &text) {
    switch (documentShape(text, maxDepth, maxValues)) {
        case Shape::tooDeep:
            // The count of brackets can't tell a text that breaks off before its deep part.
            if (FirstFault::of(text, maxDepth) == FirstFault::Fault::notJson) {
                return {std::nullopt, Fault::notJson};
            }
            return {std::nullopt, Fault::tooDeep};
        case Shape::tooManyValues:
            return {std::nullopt, Fault::tooManyValues};
        case Shape::fits:
            break;
    }
    nlohmann::json document = nlohmann::json::parse(text.cbegin(), text.cend(), nullptr, false);
    if (document.is_discarded()) return {std::nullopt, Fault::notJson};
    return {std::move(document), std::nullopt};
}

nlohmann::json OutsideJson::document(const QByteArray &text) {
    Parsed parsed = parse(text);
    if (!parsed.document) return nlohmann::json(nlohmann::json::value_t::discarded);
    return std::move(*parsed.document);
}

QString OutsideJson::describe(Fault fault) {
    switch (fault) {
        case Fault::notJson:
            return QStringLiteral("The given data was not valid JSON.");
        case Fault::tooDeep:
            return QStringLiteral("The given data nests deeper than %1 levels.").arg(maxDepth);
        case Fault::tooManyValues:
            return QStringLiteral("The given data holds more than %1 values.").arg(maxValues);
    }
    return {};
}
