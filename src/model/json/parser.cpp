// The JSON reader: one recursive-descent pass over UTF-8 bytes or UTF-16 code units that decodes
// strings on the fly and reports faults as JSON.parse does.

#include "model/json/json.h"
#include "model/text/utf.h"

#include <charconv>
#include <cstdint>
#include <functional>
#include <iterator>
#include <limits>
#include <span>
#include <tuple>
#include <type_traits>

namespace kiv::json {

namespace detail {
// Gives the parser direct access to the member vector. Whoever fills it this way must keep the
// keys unique, which set() would otherwise ensure; parseObject does so with KeyIndex.
struct ObjectAccess {
    static std::vector<Object::Member>& members(Object& object) { return object.m_members; }
};
}  // namespace detail

namespace {

using Members = std::span<const Object::Member>;

constexpr bool isDigit(unsigned c) {
    // The subtraction is unsigned, so a character below '0' wraps to a huge number and one
    // comparison covers both ends of the range: '/' gives 47 - 48, far above 10.
    return c - '0' < 10u;
}

int hexValue(unsigned c) {
    if (isDigit(c)) {
        return static_cast<int>(c - '0');
    }
    // Setting this bit maps 'A' (0x41) to 'a' (0x61). Higher bits of a UTF-16 unit are kept, so no
    // unit outside A-F and a-f can land in the range tested next.
    c |= 0x20u;  // fold to lower case
    if (c >= 'a' && c <= 'f') {
        return static_cast<int>(c - 'a' + 10);
    }
    return -1;
}

/// Finds duplicate keys while an object is being read. Small objects are searched linearly;
/// from kThreshold members on, a hash table of member indices keeps reading O(n).
class KeyIndex {
public:
    static constexpr std::size_t kNone = std::numeric_limits<std::size_t>::max();

    // Returns the member's index within the span, or kNone. The table is built on the first search
    // that sees 16 members; until then m_slots is empty and each search is a plain scan.
    std::size_t find(Members members, std::u16string_view key) {
        if (m_slots.empty()) {
            if (members.size() < kThreshold) {
                for (std::size_t i = 0; i < members.size(); ++i) {
                    if (members[i].first == key) {
                        return i;
                    }
                }
                return kNone;
            }
            rebuild(members, 64);
        }
        // Works as a modulo because the capacity is a power of two: it starts at 64 and only
        // doubles.
        const std::size_t mask = m_slots.size() - 1;
        for (std::size_t s = hash(key) & mask;; s = (s + 1) & mask) {
            const std::size_t slot = m_slots[s];
            // A free slot ends the probe and proves the key absent. The table is kept at most half
            // full, so there is always one to stop at.
            if (slot == 0) {
                return kNone;
            }
            if (members[slot - 1].first == key) {
                return slot - 1;
            }
        }
    }

    /// Records the member just appended (call after find() answered kNone).
    void added(Members members) {
        if (m_slots.empty()) {
            return;
        }
        // The span already includes the new member, so a rebuild inserts it as well. With 64
        // slots, 32 members still fit and the 33rd doubles the table to 128.
        if (members.size() * 2 > m_slots.size()) {
            rebuild(members, m_slots.size() * 2);
        } else {
            insert(members, members.size() - 1);
        }
    }

private:
    static constexpr std::size_t kThreshold = 16;

    static std::size_t hash(std::u16string_view key) {
        return std::hash<std::u16string_view>{}(key);
    }

    void rebuild(Members members, std::size_t capacity) {
        while (capacity < members.size() * 2) {
            capacity *= 2;
        }
        m_slots.assign(capacity, 0);
        for (std::size_t i = 0; i < members.size(); ++i) {
            insert(members, i);
        }
    }

    // Linear probing for the next free slot. It does not compare keys, so the caller must know
    // that the key is new.
    void insert(Members members, std::size_t index) {
        const std::size_t mask = m_slots.size() - 1;
        std::size_t s = hash(members[index].first) & mask;
        while (m_slots[s] != 0) {
            s = (s + 1) & mask;
        }
        m_slots[s] = index + 1;
    }

    // Holds indices rather than pointers because the parser's member stack can reallocate while
    // the object is still being read.
    std::vector<std::size_t> m_slots;  // 0: empty, else member index + 1
};

/// Value of a syntactically valid number literal that std::from_chars found out of range: its
/// decimal magnitude decides between overflow (±Infinity, as JSON.parse gives) and underflow (±0).
double outOfRange(const char* first, const char* last) {
    // The magnitude counts the integer digits, or, when the integer part is zero, minus the zeros
    // that follow the point. Adding the exponent tells which end of the range was missed: "1e400"
    // gives 1 + 400 > 0 and so infinity, "1e-400" gives 1 - 400 and so zero. This rough test
    // suffices because the literal is known to be far from 1.
    const bool negative = *first == '-';
    const char* p = first + (negative ? 1 : 0);
    long magnitude = 0;
    while (p != last && *p == '0') {
        ++p;
    }
    while (p != last && isDigit(static_cast<unsigned char>(*p))) {
        ++magnitude;
        ++p;
    }
    if (p != last && *p == '.') {
        ++p;
        // Zeros after the point lower the magnitude only when no nonzero integer digit came
        // before: 0.001 gives -2, while 10.001 stays at 2.
        if (magnitude == 0) {
            while (p != last && *p == '0') {
                --magnitude;
                ++p;
            }
        }
        while (p != last && isDigit(static_cast<unsigned char>(*p))) {
            ++p;
        }
    }
    long exponent = 0;
    if (p != last && (*p == 'e' || *p == 'E')) {
        ++p;
        // Reading *p is valid here because parseNumber has already required a digit after the "e"
        // and its optional sign.
        const bool negativeExponent = *p == '-';
        if (*p == '-' || *p == '+') {
            ++p;
        }
        for (; p != last; ++p) {
            // Further digits are dropped once this bound is reached, so an exponent with very many
            // digits cannot keep growing.
            if (exponent < 1'000'000'000) {
                exponent = exponent * 10 + (*p - '0');
            }
        }
        if (negativeExponent) {
            exponent = -exponent;
        }
    }
    const double value = magnitude + exponent > 0 ? std::numeric_limits<double>::infinity() : 0.0;
    return negative ? -value : value;
}

double numberFromChars(const char* first, const char* last) {
    double value = 0;
    // On a range error from_chars leaves value unchanged, so the result has to be worked out
    // separately. ptr is not examined because parseNumber has already checked the whole literal.
    const auto [ptr, ec] = std::from_chars(first, last, value);
    if (ec == std::errc::result_out_of_range) {
        return outOfRange(first, last);
    }
    return value;
}

template <typename Ch>
class Parser {
public:
    // Keeps pointers into the caller's text, which must stay alive until run() returns. The
    // resulting value owns its strings, so the text may go afterwards.
    Parser(const Ch* data, std::size_t size, const ParseOptions& options)
        : m_begin(data), m_p(data), m_end(data + size), m_maxDepth(options.maxDepth) {}

    Value run() {
        Value result;
        parseValue(result);
        // Only whitespace may follow the value. "1 2" fails at position 2 with "Unexpected
        // number".
        skipWhitespace();
        if (m_p != m_end) {
            fail(m_p);
        }
        return result;
    }

private:
    // Plain char may be signed, and a byte such as 0xE2 would then turn into a huge unsigned
    // number. Going through the unsigned type of the same width keeps it at 0xE2 for the
    // comparisons.
    static unsigned unit(Ch c) { return static_cast<std::make_unsigned_t<Ch>>(c); }

    void skipWhitespace() {
        while (m_p != m_end) {
            const unsigned c = unit(*m_p);
            // The first test settles the usual case, a visible character, with one comparison.
            // Only the four JSON whitespace characters are skipped, not other Unicode spaces.
            if (c > ' ' || (c != ' ' && c != '\n' && c != '\r' && c != '\t')) {
                return;
            }
            ++m_p;
        }
    }

    // Expects out to be a fresh null value, because the "null" case leaves it untouched. Dispatch
    // needs only the first character, since each kind of JSON value starts differently.
    void parseValue(Value& out) {
        skipWhitespace();
        if (m_p == m_end) {
            fail(m_p);
        }
        switch (unit(*m_p)) {
            case '{':
                parseObject(out);
                return;
            case '[':
                parseArray(out);
                return;
            case '"':
                out = Value(parseString());
                return;
            case 't':
                literal("true");
                out = Value(true);
                return;
            case 'f':
                literal("false");
                out = Value(false);
                return;
            case 'n':
                literal("null");
                return;
            case '-':
            case '0':
            case '1':
            case '2':
            case '3':
            case '4':
            case '5':
            case '6':
            case '7':
            case '8':
            case '9':
                out = Value(parseNumber());
                return;
            default:
                fail(m_p);
        }
    }

    // Reports the first character that differs: "trux" fails at position 3. What follows the word
    // is not looked at here; in "truex" the extra character is rejected by closesList() or run().
    void literal(const char* word) {
        for (; *word != '\0'; ++word, ++m_p) {
            if (m_p == m_end || unit(*m_p) != static_cast<unsigned char>(*word)) {
                fail(m_p);
            }
        }
    }

    // Counts open arrays and objects, so with the default limit the 1001st nested one throws, at
    // its opening bracket. parseArray and parseObject lower the count on success; after an
    // exception the parser is not used again.
    void enter(const Ch* at) {
        if (++m_depth > m_maxDepth) {
            const auto position = static_cast<std::size_t>(at - m_begin);
            throw ParseError(
                "Maximum nesting depth exceeded in JSON at position " + std::to_string(position),
                position);
        }
    }

    // Elements and members collect on stacks shared by all nesting levels; each finished
    // container then takes its own range with a single exactly sized allocation.

    void parseArray(Value& out) {
        enter(m_p);
        ++m_p;
        // Elements from base upwards belong to this array. In [1,[2,3]] the inner array has base
        // 1, pushes 2 and 3, takes both off again, and the outer array then pushes the finished
        // inner one at index 1.
        const std::size_t base = m_elements.size();
        skipWhitespace();
        // An empty array is recognised only directly after the bracket. In "[1,]" the loop wants
        // another value after the comma, so the "]" at position 3 is an error.
        if (m_p != m_end && *m_p == ']') {
            ++m_p;
        } else {
            for (;;) {
                // Parsed into a local first: a nested array pushes onto the same stack, which may
                // reallocate it and must find only finished elements below its base.
                Value element;
                parseValue(element);
                m_elements.push_back(std::move(element));
                if (closesList(']')) break;
            }
        }
        --m_depth;
        // Computed only now, since pushes during the loop may have moved the vector's storage.
        const auto first = m_elements.begin() + static_cast<std::ptrdiff_t>(base);
        out =
            Value(Array(std::make_move_iterator(first), std::make_move_iterator(m_elements.end())));
        // Removes the moved-from elements, which restores the stack to what the enclosing array
        // left there. The capacity remains for later arrays.
        m_elements.erase(first, m_elements.end());
    }

    // After an element or member: consumes the "," before the next one (false) or the list's
    // closing bracket (true); anything else is an error.
    bool closesList(Ch close) {
        skipWhitespace();
        if (m_p == m_end) {
            fail(m_p);
        }
        if (*m_p == ',') {
            ++m_p;
            return false;
        }
        if (*m_p != close) {
            fail(m_p);
        }
        ++m_p;
        return true;
    }

    void parseObject(Value& out) {
        enter(m_p);
        ++m_p;
        const std::size_t base = m_members.size();
        // One index per object, because the positions it stores count from this object's base.
        KeyIndex index;
        skipWhitespace();
        if (m_p != m_end && *m_p == '}') {
            ++m_p;
        } else {
            for (;;) {
                skipWhitespace();
                // A quote is required here on each round, so a comma directly before the closing
                // brace is rejected.
                if (m_p == m_end || *m_p != '"') {
                    fail(m_p);
                }
                std::u16string key = parseString();
                skipWhitespace();
                if (m_p == m_end || *m_p != ':') {
                    fail(m_p);
                }
                ++m_p;
                Value value;
                // The value is read before the key is looked up. Nested objects use the same
                // member stack and may reallocate it, so a span taken earlier could dangle.
                parseValue(value);
                // A repeated key keeps its first position and takes the last value.
                const Members members(m_members.data() + base, m_members.size() - base);
                const std::size_t existing = index.find(members, key);
                if (existing == KeyIndex::kNone) {
                    m_members.emplace_back(std::move(key), std::move(value));
                    // Needs a new span: the append changed the length and may have moved the
                    // storage.
                    index.added(Members(m_members.data() + base, m_members.size() - base));
                } else {
                    m_members[base + existing].second = std::move(value);
                }
                if (closesList('}')) break;
            }
        }
        --m_depth;
        Object object;
        const auto first = m_members.begin() + static_cast<std::ptrdiff_t>(base);
        // Bypasses set() and its search per key, which is valid because the index has already
        // removed duplicates: {"a":1,"b":2,"a":3} arrives here as a=3, b=2.
        detail::ObjectAccess::members(object).assign(std::make_move_iterator(first),
                                                     std::make_move_iterator(m_members.end()));
        m_members.erase(first, m_members.end());
        out = Value(std::move(object));
    }

    /// Reads a string literal starting at its opening quote.
    std::u16string parseString() {
        ++m_p;
        const Ch* const run = m_p;
        // Most strings are plain ASCII (or plain UTF-16) without escapes: copy them in one go.
        while (m_p != m_end) {
            const unsigned c = unit(*m_p);
            if (c == '"') {
                // For byte input the run holds ASCII only, so widening each byte gives the correct
                // UTF-16 unit.
                std::u16string text(run, m_p);
                ++m_p;
                return text;
            }
            // Stops at whatever cannot be copied unit for unit: an escape, a control character or,
            // in byte input, a non-ASCII byte. Non-ASCII UTF-16 units need no decoding and stay on
            // this path.
            if (c == '\\' || c < 0x20 || (sizeof(Ch) == 1 && c >= 0x80)) {
                break;
            }
            ++m_p;
        }
        // Keeps the part already scanned and discards what an earlier string left in the buffer.
        // The loop below continues from the same position.
        m_scratch.assign(run, m_p);
        for (;;) {
            if (m_p == m_end) {
                fail(m_p);
            }
            const unsigned c = unit(*m_p);
            if (c == '"') {
                ++m_p;
                // Returns a copy, so the buffer keeps its capacity for the next string.
                return m_scratch;
            }
            if (c == '\\') {
                parseEscape();
            } else if (c < 0x20) {
                // Raw control characters, such as a line break inside the quotes, are not allowed
                // in JSON strings; they must be escaped.
                fail(m_p);
            } else if constexpr (sizeof(Ch) == 1) {
                if (c >= 0x80) {
                    // Two-byte sequences (Cyrillic, Latin-1) inline; the rest by the full decoder.
                    if (c >= 0xC2 && c <= 0xDF && m_p + 1 != m_end &&
                        (unit(m_p[1]) & 0xC0u) == 0x80) {
                        // Five bits of the first byte and six of the second: 0xD0 0x96 gives (0x10
                        // << 6) | 0x16 = 0x416. Lead bytes 0xC0 and 0xC1 are excluded above
                        // because they would encode ASCII in two bytes; they go to the full
                        // decoder.
                        m_scratch.push_back(
                            static_cast<char16_t>(((c & 0x1Fu) << 6) | (unit(m_p[1]) & 0x3Fu)));
                        m_p += 2;
                    } else {
                        // The decoder advances p past what it consumed, so m_p is taken from it
                        // afterwards. A code point above U+FFFF becomes two UTF-16 units.
                        const char* p = m_p;
                        appendUtf16(m_scratch, decodeUtf8(p, m_end));
                        m_p = p;
                    }
                } else {
                    m_scratch.push_back(static_cast<char16_t>(c));
                    ++m_p;
                }
            } else {
                m_scratch.push_back(static_cast<char16_t>(c));
                ++m_p;
            }
        }
    }

    // Entered with m_p on the backslash. Appends exactly one UTF-16 unit to m_scratch and leaves
    // m_p behind the escape.
    void parseEscape() {
        ++m_p;  // the backslash
        if (m_p == m_end) {
            fail(m_p);
        }
        char16_t decoded = 0;
        switch (unit(*m_p)) {
            case '"':
                decoded = u'"';
                break;
            case '\\':
                decoded = u'\\';
                break;
            case '/':
                decoded = u'/';
                break;
            case 'b':
                decoded = u'\b';
                break;
            case 'f':
                decoded = u'\f';
                break;
            case 'n':
                decoded = u'\n';
                break;
            case 'r':
                decoded = u'\r';
                break;
            case 't':
                decoded = u'\t';
                break;
            case 'u': {
                unsigned value = 0;
                for (int i = 0; i < 4; ++i) {
                    ++m_p;
                    const int digit = m_p == m_end ? -1 : hexValue(unit(*m_p));
                    if (digit < 0) {
                        fail(m_p);
                    }
                    value = value * 16 + static_cast<unsigned>(digit);
                }
                decoded = static_cast<char16_t>(value);  // surrogates stay single code units
                break;
            }
            default:
                fail(m_p);
        }
        m_scratch.push_back(decoded);
        ++m_p;
    }

    // Checks the full JSON grammar while finding the end of the number and converts only
    // afterwards, so the conversion needs no syntax checks of its own.
    double parseNumber() {
        const Ch* const start = m_p;
        const bool negative = *m_p == '-';
        if (negative) {
            ++m_p;
        }
        if (m_p == m_end) {
            fail(m_p);
        }
        const Ch* const intStart = m_p;
        if (*m_p == '0') {
            ++m_p;
            // A leading zero must stand alone: "01" fails at position 1, while "0", "0.5" and
            // "0e1" pass.
            if (m_p != m_end && isDigit(unit(*m_p))) {
                fail(m_p);
            }
        } else if (isDigit(unit(*m_p))) {
            skipDigits();
        } else {
            fail(m_p);
        }
        const Ch* const intEnd = m_p;
        bool integer = true;
        if (m_p != m_end && *m_p == '.') {
            integer = false;
            ++m_p;
            // At least one digit must follow the point, so "1." and "1.e5" are errors.
            if (m_p == m_end || !isDigit(unit(*m_p))) {
                fail(m_p);
            }
            skipDigits();
        }
        if (m_p != m_end && (*m_p == 'e' || *m_p == 'E')) {
            integer = false;
            ++m_p;
            if (m_p != m_end && (*m_p == '+' || *m_p == '-')) {
                ++m_p;
            }
            if (m_p == m_end || !isDigit(unit(*m_p))) {
                fail(m_p);
            }
            skipDigits();
        }
        // Up to 15 digits an integer is exact in a double: no need for the general conversion.
        if (integer && intEnd - intStart <= 15) {
            // The largest value reached is 999999999999999, below 2^53 = 9007199254740992. The
            // sign is not part of the digit count.
            std::uint64_t value = 0;
            for (const Ch* p = intStart; p != intEnd; ++p) {
                value = value * 10 + (unit(*p) - '0');
            }
            const auto d = static_cast<double>(value);
            // Negating the double rather than the integer keeps the sign of zero: "-0" yields
            // -0.0.
            return negative ? -d : d;
        }
        if constexpr (sizeof(Ch) == 1) {
            return numberFromChars(start, m_p);
        } else {
            // from_chars reads char only. Narrowing loses nothing, since the scan has let through
            // just digits, signs, the point and the exponent letter.
            std::string ascii(start, m_p);
            return numberFromChars(ascii.data(), ascii.data() + ascii.size());
        }
    }

    // May consume nothing; callers that need a digit test the first one beforehand.
    void skipDigits() {
        while (m_p != m_end && isDigit(unit(*m_p))) {
            ++m_p;
        }
    }

    /// Throws the error JSON.parse gives for the character at `at`: its kind (end, string,
    /// number) or the character itself.
    [[noreturn]] [[gnu::cold]] [[gnu::noinline]] void fail(const Ch* at) const {
        // The offset counts units of the input, bytes for UTF-8 and code units for UTF-16, so the
        // same fault can have different positions in the two forms.
        const auto position = static_cast<std::size_t>(at - m_begin);
        if (at == m_end) {
            throw ParseError("Unexpected end of JSON input", position);
        }
        const unsigned c = unit(*at);
        const std::string where = " in JSON at position " + std::to_string(position);
        if (c == '"') {
            throw ParseError("Unexpected string" + where, position);
        }
        if (c == '-' || isDigit(c)) {
            throw ParseError("Unexpected number" + where, position);
        }
        std::string character;
        if constexpr (sizeof(Ch) == 1) {
            // Decodes from a copy of the pointer so that the message shows the whole character,
            // not just its first byte.
            const char* p = at;
            char buffer[4];
            character.assign(buffer, encodeUtf8(decodeUtf8(p, m_end), buffer));
        } else {
            // A high surrogate followed by a low one is shown as one character; a lone surrogate
            // is passed on alone.
            const bool pair = c >= 0xD800 && c <= 0xDBFF && at + 1 != m_end &&
                              unit(at[1]) >= 0xDC00 && unit(at[1]) <= 0xDFFF;
            character = toUtf8(std::u16string_view(at, pair ? 2 : 1));
        }
        throw ParseError("Unexpected token " + character + where, position);
    }

    const Ch* const m_begin;
    // Stays between m_begin and m_end; since m_end must not be dereferenced, reads are preceded by
    // a check against it.
    const Ch* m_p;
    const Ch* const m_end;
    const std::size_t m_maxDepth;
    std::size_t m_depth = 0;
    std::u16string m_scratch;  // reused by every string that needs decoding
    std::vector<Value> m_elements;
    std::vector<Object::Member> m_members;
};

}  // namespace

// The parser works on the bytes directly and decodes only inside strings, so the input is not
// converted as a whole first.
Value parse(std::string_view utf8, const ParseOptions& options) {
    return Parser<char>(utf8.data(), utf8.size(), options).run();
}

Value parse(std::u16string_view text, const ParseOptions& options) {
    return Parser<char16_t>(text.data(), text.size(), options).run();
}

}  // namespace kiv::json
