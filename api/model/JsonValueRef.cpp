/*
 * Lets record decoders read a JSON value alike from a parsed document or from a FlatJson filled by
 * parser events. Where the two differ, a set m_dom selects the document and otherwise m_index
 * selects a flat node. FlatJson links its nodes by index and keeps all keys and strings in one
 * buffer as ranges, so growth of either storage breaks no link. A JsonValueRef owns nothing: its
 * source must outlive it and stay unchanged while it is read.
 */
#include "api/model/JsonValueRef.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

using Kind = JsonValueRef::Kind;

Kind kindOf(const nlohmann::json &value) {
    switch (value.type()) {
        case nlohmann::json::value_t::boolean:
            return Kind::boolean;
        case nlohmann::json::value_t::number_integer:
            return Kind::integer;
        case nlohmann::json::value_t::number_unsigned:
            return Kind::unsignedInteger;
        case nlohmann::json::value_t::number_float:
            return Kind::real;
        case nlohmann::json::value_t::string:
            return Kind::string;
        case nlohmann::json::value_t::array:
            return Kind::array;
        case nlohmann::json::value_t::object:
            return Kind::object;
        // Besides null itself, the library's binary and discarded types end here.
        default:
            return Kind::null;
    }
}

std::optional<qint64> wholeValue(double number) {
    // A literal like 42.0 or 1e3 still holds a whole number.
    constexpr double limit = 9223372036854775808.0;  // 2^63
    // The cast is defined only for values in range. The lower bound is included because -2^63 is a
    // valid qint64, the upper one excluded because the largest qint64 is 2^63 - 1. NaN fails the
    // first test.
    if (!std::isfinite(number) || std::trunc(number) != number || number < -limit ||
        number >= limit) {
        return std::nullopt;
    }
    return qint64(number);
}

}  // namespace

Kind JsonValueRef::kind() const {
    return m_dom ? kindOf(*m_dom) : m_flat->node(m_index).kind;
}

bool JsonValueRef::isNumber() const {
    const Kind k = kind();
    return k == Kind::integer || k == Kind::unsignedInteger || k == Kind::real;
}

const char *JsonValueRef::kindName() const {
    switch (kind()) {
        case Kind::null:
            return "null";
        case Kind::boolean:
            return "a boolean";
        case Kind::string:
            return "a string";
        case Kind::array:
            return "an array";
        case Kind::object:
            return "an object";
        case Kind::integer:
        case Kind::unsignedInteger:
        case Kind::real:
            return "a number";
    }
    return "an unknown value";
}

bool JsonValueRef::boolean() const {
    return m_dom ? m_dom->get<bool>() : m_flat->node(m_index).boolean;
}

// The view points into the document or the flat buffer, so copy the text before either changes.
std::string_view JsonValueRef::text() const {
    if (m_dom) return m_dom->get_ref<const nlohmann::json::string_t &>();
    const FlatJson::Node &node = m_flat->node(m_index);
    return m_flat->textAt(node.textOffset, node.textLength);
}

// An integer beyond 2^53 may be rounded: 9007199254740993 reads as 9007199254740992. Use
// exactInteger where each digit counts.
double JsonValueRef::real() const {
    if (m_dom) return m_dom->get<double>();
    const FlatJson::Node &node = m_flat->node(m_index);
    // The node's numbers share a union, so the kind decides which member may be read.
    switch (node.kind) {
        case Kind::integer:
            return double(node.integer);
        case Kind::unsignedInteger:
            return double(node.unsignedInteger);
        default:
            return node.real;
    }
}

std::optional<qint64> JsonValueRef::exactInteger() const {
    switch (kind()) {
        case Kind::integer:
            return m_dom ? m_dom->get<nlohmann::json::number_integer_t>()
                         : m_flat->node(m_index).integer;
        case Kind::unsignedInteger: {
            const quint64 number = m_dom ? m_dom->get<nlohmann::json::number_unsigned_t>()
                                         : m_flat->node(m_index).unsignedInteger;
            // Without this test 9223372036854775808 would turn negative in the cast.
            if (number > quint64(std::numeric_limits<qint64>::max())) return std::nullopt;
            return qint64(number);
        }
        case Kind::real:
            return wholeValue(real());
        default:
            return std::nullopt;
    }
}

// A flat number is wrapped in a json value so that the same writer formats it, and error texts
// match on both ways.
std::string JsonValueRef::numberText() const {
    if (m_dom) return m_dom->dump();
    const FlatJson::Node &node = m_flat->node(m_index);
    switch (node.kind) {
        case Kind::integer:
            return nlohmann::json(node.integer).dump();
        case Kind::unsignedInteger:
            return nlohmann::json(node.unsignedInteger).dump();
        default:
            return nlohmann::json(node.real).dump();
    }
}

std::optional<JsonValueRef> JsonValueRef::member(std::string_view key) const {
    if (m_dom) {
        if (!m_dom->is_object()) return std::nullopt;
        const auto &members = m_dom->get_ref<const nlohmann::json::object_t &>();
        const auto found = members.find(key);
        if (found == members.end()) return std::nullopt;
        return JsonValueRef(found->second);
    }
    const FlatJson::Node &object = m_flat->node(m_index);
    if (object.kind != Kind::object) return std::nullopt;
    std::optional<JsonValueRef> found;
    // The scan runs to the end instead of stopping at the first match: for {"a":1,"a":2} the
    // second node replaces the first. Each lookup therefore costs one pass over the members.
    for (std::size_t at = object.firstChild; at != FlatJson::none; at = m_flat->node(at).next) {
        const FlatJson::Node &child = m_flat->node(at);
        if (m_flat->textAt(child.keyOffset, child.keyLength) == key) {
            found = JsonValueRef(*m_flat, at);
        }
    }
    return found;
}

std::size_t JsonValueRef::size() const {
    if (m_dom) return m_dom->size();
    return m_flat->node(m_index).children;
}

// Works on flat nodes only; forEachMember handles a document before it gets here.
std::vector<std::pair<std::string_view, JsonValueRef>> JsonValueRef::members() const {
    std::vector<std::pair<std::string_view, JsonValueRef>> all;
    const FlatJson::Node &object = m_flat->node(m_index);
    all.reserve(object.children);
    for (std::size_t at = object.firstChild; at != FlatJson::none; at = m_flat->node(at).next) {
        const FlatJson::Node &child = m_flat->node(at);
        all.emplace_back(m_flat->textAt(child.keyOffset, child.keyLength),
                         JsonValueRef(*m_flat, at));
    }
    // Sorted by name, the later of two equal names first, then the earlier ones dropped.
    std::reverse(all.begin(), all.end());
    // The sort must be stable to keep the reversed order among equal names. Members a=1, b=3, a=2
    // are reversed to a=2, b=3, a=1 and sorted to a=2, a=1, b=3; dropping repeats then leaves a=2,
    // b=3.
    std::stable_sort(all.begin(), all.end(),
                     [](const auto &a, const auto &b) { return a.first < b.first; });
    all.erase(std::unique(all.begin(), all.end(),
                          [](const auto &a, const auto &b) { return a.first == b.first; }),
              all.end());
    return all;
}

void FlatJson::clear() {
    m_nodes.clear();
    m_open.clear();
    m_text.clear();
    m_keyOffset = 0;
    m_keyLength = 0;
}

// The range is held until add gives it to the next node, so the call must come directly before the
// value it names.
void FlatJson::key(std::string_view name) {
    m_keyOffset = m_text.size();
    m_keyLength = name.size();
    m_text.append(name);
}

// The returned reference holds only until the next add, which may move the nodes.
FlatJson::Node &FlatJson::add(JsonValueRef::Kind kind) {
    const std::size_t index = m_nodes.size();
    Node &node = m_nodes.emplace_back();
    node.kind = kind;
    if (!m_open.empty()) {
        // Looked up after the new node is in place, since growing the vector would invalidate an
        // earlier reference.
        Node &parent = m_nodes[m_open.back()];
        // In an array the remembered key is a leftover from an earlier member and is not copied.
        if (parent.kind == JsonValueRef::Kind::object) {
            node.keyOffset = m_keyOffset;
            node.keyLength = m_keyLength;
        }
        // Keeping the last child lets a new one be appended without walking the siblings.
        if (parent.lastChild == none) {
            parent.firstChild = index;
        } else {
            m_nodes[parent.lastChild].next = index;
        }
        parent.lastChild = index;
        ++parent.children;
    }
    return node;
}

void FlatJson::addString(std::string_view text) {
    // Taken before the append, so it marks where this text starts. For {"a":"bc"} the buffer
    // becomes "abc", with the key at 0, length 1, and the text at 1, length 2.
    const std::size_t offset = m_text.size();
    m_text.append(text);
    Node &node = add(JsonValueRef::Kind::string);
    node.textOffset = offset;
    node.textLength = text.size();
}

void FlatJson::open(JsonValueRef::Kind kind) {
    add(kind);
    // The index of the node just added; values added from now on become its children until close.
    m_open.push_back(m_nodes.size() - 1);
}

bool FlatJson::close() {
    // Needs a matching open before it, as popping an empty vector is undefined.
    m_open.pop_back();
    return m_open.empty();
}
