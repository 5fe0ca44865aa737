#pragma once

// The project's one JSON value type: objects keep the order in which keys were set, strings are
// UTF-16 (lone surrogates survive), numbers are doubles with ECMAScript semantics. "Absent" is not
// a value: lookups answer nullptr, which is distinct from a present null.

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace kiv::json {

class Value;

namespace detail {
struct ObjectAccess;  // lets the reader append members without the per-key lookup of set()
}

/// An ordered set of members. Setting a key that exists replaces its value in place (its position
/// stays), as assigning to an existing property of an ECMAScript object does.
class Object {
public:
    using Member = std::pair<std::u16string, Value>;
    using const_iterator = std::vector<Member>::const_iterator;
    using iterator = std::vector<Member>::iterator;

    Object() = default;
    Object(std::initializer_list<Member> members);

    /// The member's value, or nullptr when the key is absent. O(n) (objects here are small).
    [[nodiscard]] const Value* find(std::u16string_view key) const;
    [[nodiscard]] Value* find(std::u16string_view key);
    [[nodiscard]] bool contains(std::u16string_view key) const;
    /// Inserts at the end, or replaces in place when the key exists.
    void set(std::u16string key, Value value);
    /// Removes the key; answers whether it was there.
    bool erase(std::u16string_view key);

    // Defined after Value: clang instantiates member bodies that need the complete Member type.
    [[nodiscard]] std::size_t size() const;
    [[nodiscard]] bool empty() const;
    const_iterator begin() const;
    const_iterator end() const;
    iterator begin();
    iterator end();

    /// Equal when both hold the same keys with equal values, in any order.
    bool operator==(const Object& other) const;

private:
    friend struct detail::ObjectAccess;
    std::vector<Member> m_members;
};

using Array = std::vector<Value>;

enum class Type { Null, Bool, Number, String, Array, Object };

class Value {
public:
    Value() : m_v(nullptr) {}
    Value(std::nullptr_t) : m_v(nullptr) {}
    Value(bool b) : m_v(b) {}
    Value(double d) : m_v(d) {}
    Value(int i) : m_v(static_cast<double>(i)) {}
    Value(std::int64_t i) : m_v(static_cast<double>(i)) {}
    Value(std::size_t i) : m_v(static_cast<double>(i)) {}
    Value(std::u16string s) : m_v(std::move(s)) {}
    Value(std::u16string_view s) : m_v(std::u16string(s)) {}
    Value(const char16_t* s) : m_v(std::u16string(s)) {}
    Value(Array a) : m_v(std::move(a)) {}
    Value(Object o) : m_v(std::move(o)) {}
    Value(const char*) = delete;  // say u"…" or kiv::u16(…): strings are UTF-16

    [[nodiscard]] Type type() const { return static_cast<Type>(m_v.index()); }
    [[nodiscard]] bool isNull() const { return type() == Type::Null; }
    [[nodiscard]] bool isBool() const { return type() == Type::Bool; }
    [[nodiscard]] bool isNumber() const { return type() == Type::Number; }
    [[nodiscard]] bool isString() const { return type() == Type::String; }
    [[nodiscard]] bool isArray() const { return type() == Type::Array; }
    [[nodiscard]] bool isObject() const { return type() == Type::Object; }

    // Accessors; calling one of the wrong type throws std::bad_variant_access.
    [[nodiscard]] bool asBool() const { return std::get<bool>(m_v); }
    [[nodiscard]] double asNumber() const { return std::get<double>(m_v); }
    [[nodiscard]] const std::u16string& asString() const { return std::get<std::u16string>(m_v); }
    [[nodiscard]] const Array& asArray() const { return std::get<Array>(m_v); }
    [[nodiscard]] Array& asArray() { return std::get<Array>(m_v); }
    [[nodiscard]] const Object& asObject() const { return std::get<Object>(m_v); }
    [[nodiscard]] Object& asObject() { return std::get<Object>(m_v); }

    /// On an object: the member or nullptr; on anything else: nullptr. Never throws.
    [[nodiscard]] const Value* get(std::u16string_view key) const;

    /// Deep equality; numbers compare as doubles (so NaN != NaN), objects ignore member order.
    bool operator==(const Value& other) const { return m_v == other.m_v; }

private:
    std::variant<std::nullptr_t, bool, double, std::u16string, Array, Object> m_v;
};

inline bool Object::contains(std::u16string_view key) const {
    return find(key) != nullptr;
}
inline std::size_t Object::size() const {
    return m_members.size();
}
inline bool Object::empty() const {
    return m_members.empty();
}
inline Object::const_iterator Object::begin() const {
    return m_members.begin();
}
inline Object::const_iterator Object::end() const {
    return m_members.end();
}
inline Object::iterator Object::begin() {
    return m_members.begin();
}
inline Object::iterator Object::end() {
    return m_members.end();
}

/// A malformed JSON text, as JSON.parse reports it. `position` is the byte offset (for UTF-8
/// input) or code-unit offset (for UTF-16 input) of the fault; the message names it, e.g.
/// "Unexpected token } in JSON at position 10" or "Unexpected end of JSON input".
class ParseError : public std::runtime_error {
public:
    ParseError(const std::string& message, std::size_t position)
        : std::runtime_error(message), m_position(position) {}
    [[nodiscard]] std::size_t position() const { return m_position; }

private:
    std::size_t m_position;
};

struct ParseOptions {
    /// Deeper nesting fails with ParseError ("Maximum nesting depth exceeded ...") instead of
    /// exhausting the stack.
    std::size_t maxDepth = 1000;
};

/// Parses as JSON.parse does (RFC 8259 grammar, surrounding JSON whitespace allowed, duplicate
/// keys: last one wins at the first one's position). UTF-8 input is decoded first (invalid
/// sequences become U+FFFD); a leading BOM is an error, as in JSON.parse. Numbers take the nearest
/// double; beyond the double range they become ±Infinity (which stringify writes as null), below it
/// ±0. Throws ParseError. O(n).
[[nodiscard]] Value parse(std::string_view utf8, const ParseOptions& options = {});
[[nodiscard]] Value parse(std::u16string_view text, const ParseOptions& options = {});

/// Writes exactly what ECMAScript's JSON.stringify(value, null, indent) writes (indent 0: compact),
/// as UTF-8 (lone surrogates are escaped as \udxxx, so the output is always valid UTF-8).
/// Non-finite numbers are written as null. O(n).
[[nodiscard]] std::string stringify(const Value& value, int indent = 0);
[[nodiscard]] std::u16string stringifyUtf16(const Value& value, int indent = 0);

/// ECMAScript Number::toString(x): shortest round-trip digits, "1e+21", "1.5e-7", "-0" → "0",
/// "NaN", "Infinity".
[[nodiscard]] std::string numberToString(double x);

/// The JSON string literal (with quotes) for `text`, escaped as JSON.stringify escapes it.
[[nodiscard]] std::string quote(std::u16string_view text);

}  // namespace kiv::json
