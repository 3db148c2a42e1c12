#pragma once

#include <QtGlobal>
#include <cstddef>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class FlatJson;

// One JSON value as a record decoder reads it: either a node of a parsed document, or a node
// of a FlatJson. Both answer alike, so that a record decodes the same from either.
class JsonValueRef {
public:
    enum class Kind : std::uint8_t {
        null,
        boolean,
        integer,
        unsignedInteger,
        real,
        string,
        array,
        object,
    };

    JsonValueRef(const nlohmann::json &value) : m_dom(&value) {}  // NOLINT: a view of it
    JsonValueRef(const FlatJson &flat, std::size_t index) : m_flat(&flat), m_index(index) {}

    Kind kind() const;
    bool isNull() const { return kind() == Kind::null; }
    bool isBoolean() const { return kind() == Kind::boolean; }
    bool isNumber() const;
    bool isString() const { return kind() == Kind::string; }
    bool isArray() const { return kind() == Kind::array; }
    bool isObject() const { return kind() == Kind::object; }
    // "a string", "an object", ... as the decoding errors name what they found.
    const char *kindName() const;

    // Only for the kind they name.
    bool boolean() const;
    std::string_view text() const;
    // Any number, as a double.
    double real() const;
    // The exact value of a whole number that fits a signed 64-bit integer: 42, 42.0 and 1e3
    // read; 4.2, 2^63 and everything that is not a number don't.
    std::optional<qint64> exactInteger() const;
    // A number as the parsed document writes it back.
    std::string numberText() const;

    // The member under `key` of an object; of two members with one name the later one, as a
    // parsed document keeps it.
    std::optional<JsonValueRef> member(std::string_view key) const;
    // The elements of an array, in order.
    std::size_t size() const;
    template <class Visit>
    void forEachElement(Visit &&visit) const;
    // The members of an object by name in byte order, each name once with its later value,
    // as a parsed document iterates them.
    template <class Visit>
    void forEachMember(Visit &&visit) const;

private:
    std::vector<std::pair<std::string_view, JsonValueRef>> members() const;

    const nlohmann::json *m_dom = nullptr;
    const FlatJson *m_flat = nullptr;
    std::size_t m_index = 0;
};

// One JSON value kept as a flat list of nodes, built from parser events. A list read straight
// from its text keeps one element here at a time and reuses the storage for the next, so a
// long list costs no document and almost no allocations beyond its records.
class FlatJson final {
public:
    static constexpr std::size_t none = std::size_t(-1);

    struct Node {
        JsonValueRef::Kind kind = JsonValueRef::Kind::null;
        bool boolean = false;
        union {
            qint64 integer;
            quint64 unsignedInteger;
            double real = 0;
        };
        // Key (in an object) and text (of a string) as ranges of m_text.
        std::size_t keyOffset = 0;
        std::size_t keyLength = 0;
        std::size_t textOffset = 0;
        std::size_t textLength = 0;
        std::size_t firstChild = none;
        std::size_t lastChild = none;
        std::size_t next = none;
        std::size_t children = 0;
    };

    // Empties the value and keeps the storage.
    void clear();
    bool empty() const { return m_nodes.empty(); }
    JsonValueRef root() const { return JsonValueRef(*this, 0); }

    // The name of the next value, inside an object.
    void key(std::string_view name);
    void addNull() { add(JsonValueRef::Kind::null); }
    void addBoolean(bool value) { add(JsonValueRef::Kind::boolean).boolean = value; }
    void addInteger(qint64 value) { add(JsonValueRef::Kind::integer).integer = value; }
    void addUnsigned(quint64 value) {
        add(JsonValueRef::Kind::unsignedInteger).unsignedInteger = value;
    }
    void addReal(double value) { add(JsonValueRef::Kind::real).real = value; }
    void addString(std::string_view text);
    void openObject() { open(JsonValueRef::Kind::object); }
    void openArray() { open(JsonValueRef::Kind::array); }
    // Ends the innermost open object or array; true when that was the outermost one.
    bool close();

    const Node &node(std::size_t index) const { return m_nodes[index]; }
    std::string_view textAt(std::size_t offset, std::size_t length) const {
        return std::string_view(m_text).substr(offset, length);
    }

private:
    Node &add(JsonValueRef::Kind kind);
    void open(JsonValueRef::Kind kind);

    std::vector<Node> m_nodes;
    std::vector<std::size_t> m_open;
    std::string m_text;
    std::size_t m_keyOffset = 0;
    std::size_t m_keyLength = 0;
};

template <class Visit>
void JsonValueRef::forEachElement(Visit &&visit) const {
    if (m_dom) {
        for (const auto &element : *m_dom) visit(JsonValueRef(element));
        return;
    }
    for (std::size_t at = m_flat->node(m_index).firstChild; at != FlatJson::none;
         at = m_flat->node(at).next) {
        visit(JsonValueRef(*m_flat, at));
    }
}

template <class Visit>
void JsonValueRef::forEachMember(Visit &&visit) const {
    if (m_dom) {
        for (const auto &[name, value] : m_dom->get_ref<const nlohmann::json::object_t &>()) {
            visit(std::string_view(name), JsonValueRef(value));
        }
        return;
    }
    for (const auto &[name, value] : members()) visit(name, value);
}
