#pragma once

#include "api/model/DecodingError.h"
#include "api/model/JsonValueRef.h"
#include "api/model/KeyedDecodingContainer.h"
#include "platform/input/OutsideJson.h"

#include <QByteArray>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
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
//
// A text whose arrays and objects nest deeper than `maxDepth` is refused with a dataCorrupted
// error before anything is built from it: no answer of the service comes near that depth,
// and a document of such a text costs many times the text (a 30 MiB "[[[[…" would take
// gigabytes). The ways through a document also refuse a text of more than
// `maxDocumentValues` values: they serve single records and short lists, and a document
// costs tens of bytes a value however short the text ("[{},{},…" of 30 MiB: gigabytes). The
// long lists are read from their text, which holds no document and knows no such bound.
class JsonDecoder {
public:
    static constexpr std::size_t maxDepth = OutsideJson::maxDepth;
    static constexpr std::size_t maxDocumentValues = OutsideJson::maxValues;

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
    // The same list as decodeArray gives, read straight from the text: no document is built,
    // only one element is held at a time besides the records, so a long list costs about
    // what its records cost. Records that read their members only through the container's
    // reads decode alike on both ways.
    template <class T>
    DecodeResult<std::vector<Decoded<T>>> decodeArrayFromText(const QByteArray &text) const;

    // The document, or the dataCorrupted error of a text that is not JSON, nests too deep or
    // holds too many values: OutsideJson's limits, which every reply from outside meets.
    static DecodeResult<nlohmann::json> parse(const QByteArray &data);

private:
    static DecodingError notJson();
    static DecodingError tooDeep();

    template <class Result, class Work>
    static DecodeResult<Result> run(Work &&work);
    template <class T>
    class ListReader;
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

// Parser events of a list's text to records: each element is kept in a FlatJson until it
// ends, then decoded and dropped. The first failure stops the decoding but not the parse, so
// that a text that is no JSON reports that, as the document path does.
template <class T>
class JsonDecoder::ListReader final {
public:
    using Json = nlohmann::json;
    using number_integer_t = Json::number_integer_t;
    using number_unsigned_t = Json::number_unsigned_t;
    using number_float_t = Json::number_float_t;
    using string_t = Json::string_t;
    using binary_t = Json::binary_t;

    explicit ListReader(const JsonDecoder &decoder) : m_decoder(decoder) {}

    DecodeResult<std::vector<Decoded<T>>> result() && {
        if (m_error) return {std::nullopt, std::move(m_error)};
        return {std::move(m_items), std::nullopt};
    }
    // The parse was stopped because the text nests too deep.
    bool stoppedTooDeep() const { return m_tooDeep; }

    bool null() {
        return scalar([&] { m_element.addNull(); });
    }
    bool boolean(bool value) {
        return scalar([&] { m_element.addBoolean(value); });
    }
    bool number_integer(number_integer_t value) {
        return scalar([&] { m_element.addInteger(value); });
    }
    bool number_unsigned(number_unsigned_t value) {
        return scalar([&] { m_element.addUnsigned(value); });
    }
    bool number_float(number_float_t value, const string_t &) {
        return scalar([&] { m_element.addReal(value); });
    }
    bool string(string_t &value) {
        return scalar([&] { m_element.addString(value); });
    }
    bool binary(binary_t &) { return true; }
    bool key(string_t &name) {
        if (m_state == State::element) m_element.key(name);
        return true;
    }
    bool start_object(std::size_t) {
        if (!deeper()) return false;
        switch (m_state) {
            case State::top:
                fail([&] { m_element.openObject(); }, "an array", nullptr);
                break;
            case State::list:
                m_element.clear();
                m_element.openObject();
                m_state = State::element;
                break;
            case State::element:
                m_element.openObject();
                break;
            case State::done:
                break;
        }
        return true;
    }
    bool end_object() {
        --m_depth;
        return end();
    }
    bool start_array(std::size_t) {
        if (!deeper()) return false;
        switch (m_state) {
            case State::top:
                m_state = State::list;
                break;
            case State::list:
                fail([&] { m_element.openArray(); }, "an object", &m_top);
                break;
            case State::element:
                m_element.openArray();
                break;
            case State::done:
                break;
        }
        return true;
    }
    bool end_array() {
        --m_depth;
        if (m_state == State::list) {
            m_state = State::done;
            return true;
        }
        return end();
    }
    bool parse_error(std::size_t, const std::string &, const nlohmann::detail::exception &) {
        return false;
    }

private:
    enum class State { top, list, element, done };

    // One level more; past the limit the parse stops, so that the element being kept never
    // grows with the depth.
    bool deeper() {
        if (++m_depth <= maxDepth) return true;
        m_tooDeep = true;
        m_error = tooDeep();
        m_items = {};
        m_element = {};
        m_state = State::done;
        return false;
    }

    template <class Add>
    bool scalar(Add &&add) {
        switch (m_state) {
            case State::top:
                fail(add, "an array", nullptr);
                break;
            case State::list:
                fail(add, "an object", &m_top);
                break;
            case State::element:
                add();
                break;
            case State::done:
                break;
        }
        return true;
    }

    bool end() {
        if (m_state == State::element && m_element.close()) decodeElement();
        return true;
    }

    void decodeElement() {
        m_state = State::list;
        const std::size_t index = m_items.size();
        record([&] {
            const KeyedDecodingContainer reader(m_element.root(), m_decoder,
                                                CodingPath{&m_top, {}, index});
            m_items.push_back(T::decode(reader));
        });
    }

    // A top value or an element of the wrong kind: the same error as the document path's.
    template <class Add>
    void fail(Add &&add, const char *expected, const CodingPath *parent) {
        m_element.clear();
        add();
        const std::size_t index = m_items.size();
        record([&] {
            const KeyedDecodingContainer reader(
                m_element.root(), m_decoder, parent ? CodingPath{parent, {}, index} : CodingPath{});
            reader.throwTypeMismatch({}, expected, m_element.root());
        });
    }

    template <class Work>
    void record(Work &&work) {
        auto outcome = run<bool>([&] {
            work();
            return true;
        });
        if (outcome) return;
        m_error = std::move(outcome.error);
        m_items = {};
        m_element = {};
        m_state = State::done;
    }

    const JsonDecoder &m_decoder;
    const CodingPath m_top;
    State m_state = State::top;
    FlatJson m_element;
    std::vector<Decoded<T>> m_items;
    std::optional<DecodingError> m_error;
    std::size_t m_depth = 0;
    bool m_tooDeep = false;
};

template <class T>
DecodeResult<std::vector<Decoded<T>>> JsonDecoder::decodeArrayFromText(
    const QByteArray &text) const {
    ListReader<T> reader(*this);
    if (!nlohmann::json::sax_parse(text.cbegin(), text.cend(), &reader)) {
        return {std::nullopt, reader.stoppedTooDeep() ? tooDeep() : notJson()};
    }
    return std::move(reader).result();
}
