/*
 * Reads typed members of one JSON object for the record decoders, in two styles. The required and
 * optional reads throw a DecodingError with the full path of the value, and the optional ones let
 * only an absent key or a null pass. The decode reads report a value they cannot use as nullopt,
 * and those for numbers and flags also accept text. Both styles look members up through
 * JsonValueRef, so the source of the JSON makes no difference. Nested readers link to their
 * parent's path by pointer, and the path text is put together when an error needs it.
 */
#include "api/model/KeyedDecodingContainer.h"

#include "api/model/NumberText.h"
#include "api/model/ServiceDate.h"

namespace {

QString textOf(JsonValueRef value) {
    const std::string_view text = value.text();
    return QString::fromUtf8(text.data(), qsizetype(text.size()));
}

// Recurses to the parent first, so the outermost part is written first. A root adds nothing, a key
// adds its name and an element its index: root, "ids", element 2 gives "ids[2]".
void appendPath(QString &out, const CodingPath *path) {
    if (!path) return;
    appendPath(out, path->parent);
    // An empty key stands for an array element when there is a parent, and for the root when there
    // is none.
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

// Only views and pointers are kept: the JSON value, the decoder and every parent path must outlive
// this reader.
KeyedDecodingContainer::KeyedDecodingContainer(JsonValueRef object, const JsonDecoder &decoder,
                                               CodingPath path)
    : m_object(object), m_decoder(&decoder), m_path(path) {}

std::optional<JsonValueRef> KeyedDecodingContainer::member(std::string_view key) const {
    return m_object.member(key);
}

// A member holding null counts as absent, as it does for the optional reads.
bool KeyedDecodingContainer::contains(std::string_view key) const {
    const auto value = member(key);
    return value && !value->isNull();
}

QString KeyedDecodingContainer::pathText(std::string_view key) const {
    QString out = m_path.text();
    // An empty key means the container's own value, so the path ends at the container, without a
    // trailing dot.
    if (!key.empty()) {
        if (!out.isEmpty()) out += '.';
        out += QString::fromUtf8(key.data(), qsizetype(key.size()));
    }
    return out;
}

void KeyedDecodingContainer::throwTypeMismatch(std::string_view key, const char *expected,
                                               JsonValueRef found) const {
    throw DecodingError(DecodingError::Kind::typeMismatch, pathText(key),
                        QStringLiteral("Expected %1 but found %2 instead.")
                            .arg(QLatin1String(expected), QLatin1String(found.kindName())),
                        QLatin1String(expected));
}

void KeyedDecodingContainer::throwMissing(std::string_view key, const char *expected) const {
    // Tells a null from an absent key. Callers come here only after finding no usable value, so a
    // member that exists is reported as null.
    if (member(key)) {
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

JsonValueRef KeyedDecodingContainer::required(std::string_view key, const char *expected) const {
    const auto value = member(key);
    // throwMissing does not return, so the value is present when it is dereferenced below.
    if (!value || value->isNull()) throwMissing(key, expected);
    return *value;
}

// Separates two failures: the text "42" is a typeMismatch, while 4.2 or 2^63 is a number without
// an exact qint64 and gives dataCorrupted. A literal 42.0 passes as 42.
qint64 KeyedDecodingContainer::integerValue(std::string_view key, JsonValueRef value) const {
    if (!value.isNumber()) throwTypeMismatch(key, "an integer", value);
    const auto number = value.exactInteger();
    if (!number) {
        throw DecodingError(DecodingError::Kind::dataCorrupted, pathText(key),
                            QStringLiteral("Parsed JSON number <%1> does not fit in Int.")
                                .arg(QString::fromStdString(value.numberText())));
    }
    return *number;
}

std::optional<QString> KeyedDecodingContainer::optionalText(std::string_view key) const {
    const auto value = member(key);
    if (!value || value->isNull()) return std::nullopt;
    // Optional covers absence only; a number or an object under the key still throws.
    if (!value->isString()) throwTypeMismatch(key, "a string", *value);
    return textOf(*value);
}

QString KeyedDecodingContainer::requiredText(std::string_view key) const {
    const JsonValueRef value = required(key, "a string");
    if (!value.isString()) throwTypeMismatch(key, "a string", value);
    return textOf(value);
}

std::optional<qint64> KeyedDecodingContainer::optionalInteger(std::string_view key) const {
    const auto value = member(key);
    if (!value || value->isNull()) return std::nullopt;
    return integerValue(key, *value);
}

qint64 KeyedDecodingContainer::requiredInteger(std::string_view key) const {
    // The inner call runs first, so an absent or null member is reported before its kind is looked
    // at.
    return integerValue(key, required(key, "an integer"));
}

std::optional<double> KeyedDecodingContainer::optionalReal(std::string_view key) const {
    const auto value = member(key);
    if (!value || value->isNull()) return std::nullopt;
    if (!value->isNumber()) throwTypeMismatch(key, "a number", *value);
    // Whole numbers are accepted too and converted to double.
    return value->real();
}

double KeyedDecodingContainer::requiredReal(std::string_view key) const {
    const JsonValueRef value = required(key, "a number");
    if (!value.isNumber()) throwTypeMismatch(key, "a number", value);
    return value.real();
}

std::optional<bool> KeyedDecodingContainer::optionalFlag(std::string_view key) const {
    const auto value = member(key);
    if (!value || value->isNull()) return std::nullopt;
    // Strict, unlike decodeBool: 1 or "true" throws here.
    if (!value->isBoolean()) throwTypeMismatch(key, "a boolean", *value);
    return value->boolean();
}

std::vector<qint64> KeyedDecodingContainer::requiredIntegerArray(std::string_view key) const {
    const JsonValueRef value = required(key, "an array");
    if (!value.isArray()) throwTypeMismatch(key, "an array", value);
    // The element paths point at this one, so it has to live in the function for as long as the
    // loop runs.
    const CodingPath arrayPath{&m_path, key};
    std::vector<qint64> result;
    result.reserve(value.size());
    std::size_t index = 0;
    value.forEachElement([&](JsonValueRef element) {
        const KeyedDecodingContainer elementReader(element, *m_decoder,
                                                   CodingPath{&arrayPath, {}, index});
        if (element.isNull()) elementReader.throwMissing({}, "an integer");
        // The element is passed directly and the key left empty, as there is no name to look up. A
        // text as third element of "ids" fails with the path "ids[2]", and one bad element
        // discards the whole list.
        result.push_back(elementReader.integerValue({}, element));
        ++index;
    });
    return result;
}

std::map<QString, std::optional<QString>> KeyedDecodingContainer::requiredTextMap(
    std::string_view key) const {
    const JsonValueRef value = required(key, "an object");
    if (!value.isObject()) throwTypeMismatch(key, "an object", value);
    // Used only for its path, so that a bad entry is reported under both the map's key and its own
    // name.
    const KeyedDecodingContainer inner(value, *m_decoder, CodingPath{&m_path, key});
    std::map<QString, std::optional<QString>> result;
    value.forEachMember([&](std::string_view name, JsonValueRef text) {
        const QString nameText = QString::fromUtf8(name.data(), qsizetype(name.size()));
        if (text.isNull()) {
            // A null entry is kept with an empty value, so callers can tell it from a name that is
            // absent.
            result.emplace(nameText, std::nullopt);
        } else if (text.isString()) {
            result.emplace(nameText, textOf(text));
        } else {
            inner.throwTypeMismatch(name, "a string", text);
        }
    });
    return result;
}

KeyedDecodingContainer KeyedDecodingContainer::requiredContainer(std::string_view key) const {
    const JsonValueRef value = required(key, "an object");
    if (!value.isObject()) throwTypeMismatch(key, "an object", value);
    // The result points at this reader's path, so this reader must stay alive and in place while
    // the nested one is used.
    return KeyedDecodingContainer(value, *m_decoder, CodingPath{&m_path, key});
}

// Here a wrong kind is treated like an absent key. Being noexcept, the function must not call the
// throwing reads, as an escaping exception would end the program.
std::optional<QString> KeyedDecodingContainer::decodeString(std::string_view key) const noexcept {
    const auto value = member(key);
    if (!value || !value->isString()) return std::nullopt;
    return textOf(*value);
}

std::optional<double> KeyedDecodingContainer::decodeDouble(std::string_view key) const noexcept {
    const auto value = member(key);
    if (!value) return std::nullopt;
    if (value->isNumber()) return value->real();
    // A number sent as text is handed to NumberText; booleans, null, arrays and objects give
    // nullopt.
    if (value->isString()) return NumberText::realNumber(value->text());
    return std::nullopt;
}

std::optional<qint64> KeyedDecodingContainer::decodeInt(std::string_view key) const noexcept {
    const auto value = member(key);
    if (!value) return std::nullopt;
    // A fraction is not rounded: 42.0 gives 42 and 4.2 gives nullopt.
    if (value->isNumber()) return value->exactInteger();
    if (value->isString()) return NumberText::wholeNumber(value->text());
    return std::nullopt;
}

// The result has three states, and which values count as unreadable depends on their kind.
std::optional<bool> KeyedDecodingContainer::decodeBool(std::string_view key) const noexcept {
    const auto value = member(key);
    if (!value) return std::nullopt;
    if (value->isBoolean()) return value->boolean();
    if (value->isNumber()) {
        const auto number = value->exactInteger();
        if (!number) return std::nullopt;
        // 1 and 1.0 are true, 0 and 2 are false; 1.5 has already left as nullopt.
        return *number == 1;
    }
    if (value->isString()) {
        const std::string_view text = value->text();
        // The match is exact and case-sensitive. Other text, such as "True" or "yes", is false and
        // not nullopt, so a caller's default for nullopt does not apply to it.
        return text == "true" || text == "1";
    }
    return std::nullopt;
}

std::optional<double> KeyedDecodingContainer::decodeTimeInterval(
    std::string_view key) const noexcept {
    // The number is passed on as it stands, without converting units.
    return decodeDouble(key);
}

std::optional<QDateTime> KeyedDecodingContainer::decodeDate(std::string_view key) const noexcept {
    const auto value = member(key);
    // Dates are read from text only; a numeric timestamp gives nullopt.
    if (!value || !value->isString()) return std::nullopt;
    return ServiceDate::parse(value->text());
}
