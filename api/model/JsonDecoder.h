#pragma once

#include "api/model/DecodingError.h"
#include "api/model/KeyedDecodingContainer.h"

#include <QByteArray>
#include <nlohmann/json.hpp>
#include <optional>
#include <vector>

// A decoded value, or why there is none.
template <class T>
struct DecodeResult {
    std::optional<T> value;
    std::optional<DecodingError> error;

    explicit operator bool() const { return value.has_value(); }
};

// Decodes the service's JSON answers into records. A plain decoder reads the version-1 keys;
// ApiJsonDecoder carries the API generation for records that know two key sets.
//
//     const auto result = JsonDecoder().decodeArray<Server>(body);
//     if (!result) logger.error("Decoding error: " + result.error->description());
//
// Nothing here throws: every failure comes back as the result's error. A list is decoded as
// a whole, so one element that fails fails the list.
class JsonDecoder {
public:
    JsonDecoder() = default;
    virtual ~JsonDecoder() = default;
    JsonDecoder(const JsonDecoder &) = default;
    JsonDecoder &operator=(const JsonDecoder &) = default;

    template <class T>
    DecodeResult<Decoded<T>> decode(const QByteArray &data) const;
    template <class T>
    DecodeResult<Decoded<T>> decode(const nlohmann::json &document) const;
    template <class T>
    DecodeResult<std::vector<Decoded<T>>> decodeArray(const QByteArray &data) const;
    template <class T>
    DecodeResult<std::vector<Decoded<T>>> decodeArray(const nlohmann::json &document) const;

    // The document, or the dataCorrupted error of a text that is not JSON.
    static DecodeResult<nlohmann::json> parse(const QByteArray &data);

private:
    template <class Result, class Work>
    static DecodeResult<Result> run(Work &&work);
};

template <class Result, class Work>
DecodeResult<Result> JsonDecoder::run(Work &&work) {
    try {
        return {work(), std::nullopt};
    } catch (const DecodingError &error) {
        return {std::nullopt, error};
    } catch (const nlohmann::json::exception &error) {
        return {std::nullopt, DecodingError(DecodingError::Kind::dataCorrupted, {},
                                            QString::fromUtf8(error.what()))};
    }
}

template <class T>
DecodeResult<Decoded<T>> JsonDecoder::decode(const nlohmann::json &document) const {
    return run<Decoded<T>>([&] {
        const KeyedDecodingContainer reader(document, *this);
        if (!document.is_object()) reader.throwTypeMismatch({}, "an object", document);
        return T::decode(reader);
    });
}

template <class T>
DecodeResult<Decoded<T>> JsonDecoder::decode(const QByteArray &data) const {
    auto document = parse(data);
    if (!document) return {std::nullopt, document.error};
    return decode<T>(*document.value);
}

template <class T>
DecodeResult<std::vector<Decoded<T>>> JsonDecoder::decodeArray(
    const nlohmann::json &document) const {
    return run<std::vector<Decoded<T>>>([&] {
        const CodingPath top;
        if (!document.is_array()) {
            KeyedDecodingContainer(document, *this).throwTypeMismatch({}, "an array", document);
        }
        std::vector<Decoded<T>> result;
        result.reserve(document.size());
        std::size_t index = 0;
        for (const auto &element : document) {
            const KeyedDecodingContainer reader(element, *this, CodingPath{&top, {}, index});
            if (!element.is_object()) reader.throwTypeMismatch({}, "an object", element);
            result.push_back(T::decode(reader));
            ++index;
        }
        return result;
    });
}

template <class T>
DecodeResult<std::vector<Decoded<T>>> JsonDecoder::decodeArray(const QByteArray &data) const {
    auto document = parse(data);
    if (!document) return {std::nullopt, document.error};
    return decodeArray<T>(*document.value);
}
