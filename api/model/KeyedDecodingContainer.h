#pragma once

#include "api/model/DecodingError.h"
#include "api/model/JsonValueRef.h"

#include <QDateTime>
#include <QString>
#include <QtGlobal>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

class JsonDecoder;
class KeyedDecodingContainer;

// What a record's decoder gives: a value record, or a std::shared_ptr for the records that
// are shared by reference. A decodable record T has
//     static Decoded<T> decode(const KeyedDecodingContainer &container);
// which throws DecodingError when the record cannot be made.
template <class T>
using Decoded = decltype(T::decode(std::declval<const KeyedDecodingContainer &>()));

// One step on the way from the document's top to a value, for error texts. The steps live
// in the containers of the decoding calls.
struct CodingPath {
    const CodingPath *parent = nullptr;
    std::string_view key;  // empty for an array element
    std::size_t index = 0;

    QString text() const;
};

// The reader of one JSON object's members while a record decodes from it.
//
// Strict reads follow the JSON kinds exactly; a "required" read also fails for a missing
// key or null. They throw DecodingError, which ends the record's decoding unless the record
// catches it.
//
// Lenient reads accept a field that the service sends as a number, a text or a flag, and
// never fail: any problem gives none, and the record puts its own default in its place.
class KeyedDecodingContainer final {
public:
    KeyedDecodingContainer(JsonValueRef object, const JsonDecoder &decoder, CodingPath path = {});

    const JsonDecoder &decoder() const { return *m_decoder; }
    // The member under `key`, or none when there is none.
    std::optional<JsonValueRef> member(std::string_view key) const;
    // Whether the member is there and not null.
    bool contains(std::string_view key) const;

    // --- strict reads ----------------------------------------------------------------------

    // A JSON string.
    std::optional<QString> optionalText(std::string_view key) const;
    QString requiredText(std::string_view key) const;
    // A JSON number with a whole value that fits a signed 64-bit integer.
    std::optional<qint64> optionalInteger(std::string_view key) const;
    qint64 requiredInteger(std::string_view key) const;
    // Any JSON number.
    std::optional<double> optionalReal(std::string_view key) const;
    double requiredReal(std::string_view key) const;
    // JSON true or false.
    std::optional<bool> optionalFlag(std::string_view key) const;

    // A nested JSON object that the record's decoder accepts.
    template <class T>
    std::optional<Decoded<T>> optionalNested(std::string_view key) const;
    template <class T>
    Decoded<T> requiredNested(std::string_view key) const;
    // A JSON array whose every element the record's decoder accepts; one failing element
    // fails the whole array.
    template <class T>
    std::optional<std::vector<Decoded<T>>> optionalArray(std::string_view key) const;
    template <class T>
    std::vector<Decoded<T>> requiredArray(std::string_view key) const;
    std::vector<qint64> requiredIntegerArray(std::string_view key) const;
    // A JSON object whose members are texts or null.
    std::map<QString, std::optional<QString>> requiredTextMap(std::string_view key) const;
    // The reader of a nested JSON object; it must not outlive this container.
    KeyedDecodingContainer requiredContainer(std::string_view key) const;

    // --- lenient reads ---------------------------------------------------------------------

    // A JSON string; numbers are never turned into text.
    std::optional<QString> decodeString(std::string_view key) const noexcept;
    // A JSON number, or a text that is one real-number literal.
    std::optional<double> decodeDouble(std::string_view key) const noexcept;
    // A whole JSON number, or a text of an optional sign and digits.
    std::optional<qint64> decodeInt(std::string_view key) const noexcept;
    // true/false; a whole number (true exactly when 1); a text (true exactly for "true" or
    // "1"). None only for a missing key, null, a fractional number, an array or an object.
    std::optional<bool> decodeBool(std::string_view key) const noexcept;
    // Seconds, read as decodeDouble reads.
    std::optional<double> decodeTimeInterval(std::string_view key) const noexcept;
    // A text "yyyy-MM-dd HH:mm:ss" in UTC (ServiceDate).
    std::optional<QDateTime> decodeDate(std::string_view key) const noexcept;

    // --- building blocks shared by the reads and the record decoders -----------------------

    // The exact integer value of a JSON number, or none when it has a fractional part or
    // does not fit.
    static std::optional<qint64> exactInteger(JsonValueRef value) { return value.exactInteger(); }
    [[noreturn]] void throwTypeMismatch(std::string_view key, const char *expected,
                                        JsonValueRef found) const;
    [[noreturn]] void throwMissing(std::string_view key, const char *expected) const;
    [[noreturn]] void throwError(std::string_view key, JsonDecodeError error) const;
    QString pathText(std::string_view key) const;

private:
    // The member under `key` for a required read; throws when it is missing or null.
    JsonValueRef required(std::string_view key, const char *expected) const;
    qint64 integerValue(std::string_view key, JsonValueRef value) const;
    template <class T>
    Decoded<T> nestedValue(std::string_view key, JsonValueRef value) const;
    template <class T>
    std::vector<Decoded<T>> arrayValue(std::string_view key, JsonValueRef value) const;

    JsonValueRef m_object;
    const JsonDecoder *m_decoder;
    CodingPath m_path;
};

template <class T>
Decoded<T> KeyedDecodingContainer::nestedValue(std::string_view key, JsonValueRef value) const {
    if (!value.isObject()) throwTypeMismatch(key, "an object", value);
    return T::decode(KeyedDecodingContainer(value, *m_decoder, CodingPath{&m_path, key}));
}

template <class T>
std::vector<Decoded<T>> KeyedDecodingContainer::arrayValue(std::string_view key,
                                                           JsonValueRef value) const {
    if (!value.isArray()) throwTypeMismatch(key, "an array", value);
    const CodingPath arrayPath{&m_path, key};
    std::vector<Decoded<T>> result;
    result.reserve(value.size());
    std::size_t index = 0;
    value.forEachElement([&](JsonValueRef element) {
        KeyedDecodingContainer elementReader(element, *m_decoder,
                                             CodingPath{&arrayPath, {}, index});
        if (!element.isObject()) elementReader.throwTypeMismatch({}, "an object", element);
        result.push_back(T::decode(elementReader));
        ++index;
    });
    return result;
}

template <class T>
std::optional<Decoded<T>> KeyedDecodingContainer::optionalNested(std::string_view key) const {
    const auto value = member(key);
    if (!value || value->isNull()) return std::nullopt;
    return nestedValue<T>(key, *value);
}

template <class T>
Decoded<T> KeyedDecodingContainer::requiredNested(std::string_view key) const {
    return nestedValue<T>(key, required(key, "an object"));
}

template <class T>
std::optional<std::vector<Decoded<T>>> KeyedDecodingContainer::optionalArray(
    std::string_view key) const {
    const auto value = member(key);
    if (!value || value->isNull()) return std::nullopt;
    return arrayValue<T>(key, *value);
}

template <class T>
std::vector<Decoded<T>> KeyedDecodingContainer::requiredArray(std::string_view key) const {
    return arrayValue<T>(key, required(key, "an array"));
}
