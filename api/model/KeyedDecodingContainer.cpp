#include "api/model/KeyedDecodingContainer.h"

#include "api/model/NumberText.h"
#include "api/model/ServiceDate.h"

#include <cmath>
#include <limits>

namespace {

const char *kindOf(const nlohmann::json &value) {
    switch (value.type()) {
        case nlohmann::json::value_t::null:
            return "null";
        case nlohmann::json::value_t::boolean:
            return "a boolean";
        case nlohmann::json::value_t::string:
            return "a string";
        case nlohmann::json::value_t::array:
            return "an array";
        case nlohmann::json::value_t::object:
            return "an object";
        case nlohmann::json::value_t::number_integer:
        case nlohmann::json::value_t::number_unsigned:
        case nlohmann::json::value_t::number_float:
            return "a number";
        default:
            return "an unknown value";
    }
}

QString textOf(const nlohmann::json &value) {
    const auto &text = value.get_ref<const nlohmann::json::string_t &>();
    return QString::fromUtf8(text.data(), qsizetype(text.size()));
}

std::string_view viewOf(const nlohmann::json &value) {
    return value.get_ref<const nlohmann::json::string_t &>();
}

void appendPath(QString &out, const CodingPath *path) {
    if (!path) return;
    appendPath(out, path->parent);
    if (path->key.empty()) {
        if (path->parent) out += QStringLiteral("[%1]").arg(path->index);
        return;
    }
    if (!out.isEmpty()) out += '.';
    out += QString::fromUtf8(path->key.data(), qsizetype(path->key.size()));
}

}  // namespace

QString CodingPath::text() const {
    QString out;
    appendPath(out, this);
    return out;
}

KeyedDecodingContainer::KeyedDecodingContainer(const nlohmann::json &object,
                                               const JsonDecoder &decoder, CodingPath path)
    : m_object(&object), m_decoder(&decoder), m_path(path) {}

const nlohmann::json *KeyedDecodingContainer::member(std::string_view key) const {
    if (!m_object->is_object()) return nullptr;
    const auto &members = m_object->get_ref<const nlohmann::json::object_t &>();
    const auto found = members.find(key);
    return found == members.end() ? nullptr : &found->second;
}

bool KeyedDecodingContainer::contains(std::string_view key) const {
    const nlohmann::json *value = member(key);
    return value && !value->is_null();
}

QString KeyedDecodingContainer::pathText(std::string_view key) const {
    QString out = m_path.text();
    if (!key.empty()) {
        if (!out.isEmpty()) out += '.';
        out += QString::fromUtf8(key.data(), qsizetype(key.size()));
    }
    return out;
}

void KeyedDecodingContainer::throwTypeMismatch(std::string_view key, const char *expected,
                                               const nlohmann::json &found) const {
    throw DecodingError(DecodingError::Kind::typeMismatch, pathText(key),
                        QStringLiteral("Expected %1 but found %2 instead.")
                            .arg(QLatin1String(expected), QLatin1String(kindOf(found))),
                        QLatin1String(expected));
}

void KeyedDecodingContainer::throwMissing(std::string_view key, const char *expected) const {
    const nlohmann::json *value = member(key);
    if (value) {
        throw DecodingError(
            DecodingError::Kind::valueNotFound, pathText(key),
            QStringLiteral("Expected %1 but found null instead.").arg(QLatin1String(expected)),
            QLatin1String(expected));
    }
    throw DecodingError(DecodingError::Kind::keyNotFound, pathText(key),
                        QStringLiteral("No value associated with key \"%1\".")
                            .arg(QString::fromUtf8(key.data(), qsizetype(key.size()))));
}

void KeyedDecodingContainer::throwError(std::string_view key, JsonDecodeError error) const {
    throw DecodingError(error, pathText(key));
}

const nlohmann::json &KeyedDecodingContainer::required(std::string_view key,
                                                       const char *expected) const {
    const nlohmann::json *value = member(key);
    if (!value || value->is_null()) throwMissing(key, expected);
    return *value;
}

std::optional<qint64> KeyedDecodingContainer::exactInteger(const nlohmann::json &value) {
    switch (value.type()) {
        case nlohmann::json::value_t::number_integer:
            return value.get<nlohmann::json::number_integer_t>();
        case nlohmann::json::value_t::number_unsigned: {
            const auto number = value.get<nlohmann::json::number_unsigned_t>();
            if (number > nlohmann::json::number_unsigned_t(std::numeric_limits<qint64>::max())) {
                return std::nullopt;
            }
            return qint64(number);
        }
        case nlohmann::json::value_t::number_float: {
            // A literal like 42.0 or 1e3 still holds a whole number.
            const double number = value.get<double>();
            constexpr double limit = 9223372036854775808.0;  // 2^63
            if (!std::isfinite(number) || std::trunc(number) != number || number < -limit ||
                number >= limit) {
                return std::nullopt;
            }
            return qint64(number);
        }
        default:
            return std::nullopt;
    }
}

qint64 KeyedDecodingContainer::integerValue(std::string_view key,
                                            const nlohmann::json &value) const {
    if (!value.is_number()) throwTypeMismatch(key, "an integer", value);
    const auto number = exactInteger(value);
    if (!number) {
        throw DecodingError(DecodingError::Kind::dataCorrupted, pathText(key),
                            QStringLiteral("Parsed JSON number <%1> does not fit in Int.")
                                .arg(QString::fromStdString(value.dump())));
    }
    return *number;
}

std::optional<QString> KeyedDecodingContainer::optionalText(std::string_view key) const {
    const nlohmann::json *value = member(key);
    if (!value || value->is_null()) return std::nullopt;
    if (!value->is_string()) throwTypeMismatch(key, "a string", *value);
    return textOf(*value);
}

QString KeyedDecodingContainer::requiredText(std::string_view key) const {
    const nlohmann::json &value = required(key, "a string");
    if (!value.is_string()) throwTypeMismatch(key, "a string", value);
    return textOf(value);
}

std::optional<qint64> KeyedDecodingContainer::optionalInteger(std::string_view key) const {
    const nlohmann::json *value = member(key);
    if (!value || value->is_null()) return std::nullopt;
    return integerValue(key, *value);
}

qint64 KeyedDecodingContainer::requiredInteger(std::string_view key) const {
    return integerValue(key, required(key, "an integer"));
}

std::optional<double> KeyedDecodingContainer::optionalReal(std::string_view key) const {
    const nlohmann::json *value = member(key);
    if (!value || value->is_null()) return std::nullopt;
    if (!value->is_number()) throwTypeMismatch(key, "a number", *value);
    return value->get<double>();
}

double KeyedDecodingContainer::requiredReal(std::string_view key) const {
    const nlohmann::json &value = required(key, "a number");
    if (!value.is_number()) throwTypeMismatch(key, "a number", value);
    return value.get<double>();
}

std::optional<bool> KeyedDecodingContainer::optionalFlag(std::string_view key) const {
    const nlohmann::json *value = member(key);
    if (!value || value->is_null()) return std::nullopt;
    if (!value->is_boolean()) throwTypeMismatch(key, "a boolean", *value);
    return value->get<bool>();
}

std::vector<qint64> KeyedDecodingContainer::requiredIntegerArray(std::string_view key) const {
    const nlohmann::json &value = required(key, "an array");
    if (!value.is_array()) throwTypeMismatch(key, "an array", value);
    const CodingPath arrayPath{&m_path, key};
    std::vector<qint64> result;
    result.reserve(value.size());
    std::size_t index = 0;
    for (const auto &element : value) {
        const KeyedDecodingContainer elementReader(element, *m_decoder,
                                                   CodingPath{&arrayPath, {}, index});
        if (element.is_null()) elementReader.throwMissing({}, "an integer");
        result.push_back(elementReader.integerValue({}, element));
        ++index;
    }
    return result;
}

std::map<QString, std::optional<QString>> KeyedDecodingContainer::requiredTextMap(
    std::string_view key) const {
    const nlohmann::json &value = required(key, "an object");
    if (!value.is_object()) throwTypeMismatch(key, "an object", value);
    const KeyedDecodingContainer inner(value, *m_decoder, CodingPath{&m_path, key});
    std::map<QString, std::optional<QString>> result;
    for (const auto &[name, text] : value.items()) {
        if (text.is_null()) {
            result.emplace(QString::fromStdString(name), std::nullopt);
        } else if (text.is_string()) {
            result.emplace(QString::fromStdString(name), textOf(text));
        } else {
            inner.throwTypeMismatch(name, "a string", text);
        }
    }
    return result;
}

KeyedDecodingContainer KeyedDecodingContainer::requiredContainer(std::string_view key) const {
    const nlohmann::json &value = required(key, "an object");
    if (!value.is_object()) throwTypeMismatch(key, "an object", value);
    return KeyedDecodingContainer(value, *m_decoder, CodingPath{&m_path, key});
}

std::optional<QString> KeyedDecodingContainer::decodeString(std::string_view key) const noexcept {
    const nlohmann::json *value = member(key);
    if (!value || !value->is_string()) return std::nullopt;
    return textOf(*value);
}

std::optional<double> KeyedDecodingContainer::decodeDouble(std::string_view key) const noexcept {
    const nlohmann::json *value = member(key);
    if (!value) return std::nullopt;
    if (value->is_number()) return value->get<double>();
    if (value->is_string()) return NumberText::realNumber(viewOf(*value));
    return std::nullopt;
}

std::optional<qint64> KeyedDecodingContainer::decodeInt(std::string_view key) const noexcept {
    const nlohmann::json *value = member(key);
    if (!value) return std::nullopt;
    if (value->is_number()) return exactInteger(*value);
    if (value->is_string()) return NumberText::wholeNumber(viewOf(*value));
    return std::nullopt;
}

std::optional<bool> KeyedDecodingContainer::decodeBool(std::string_view key) const noexcept {
    const nlohmann::json *value = member(key);
    if (!value) return std::nullopt;
    if (value->is_boolean()) return value->get<bool>();
    if (value->is_number()) {
        const auto number = exactInteger(*value);
        if (!number) return std::nullopt;
        return *number == 1;
    }
    if (value->is_string()) {
        const std::string_view text = viewOf(*value);
        return text == "true" || text == "1";
    }
    return std::nullopt;
}

std::optional<double> KeyedDecodingContainer::decodeTimeInterval(
    std::string_view key) const noexcept {
    return decodeDouble(key);
}

std::optional<QDateTime> KeyedDecodingContainer::decodeDate(std::string_view key) const noexcept {
    const nlohmann::json *value = member(key);
    if (!value || !value->is_string()) return std::nullopt;
    return ServiceDate::parse(viewOf(*value));
}
