// The JSON writer: JSON.stringify's output, built in one growing buffer.

#include "model/json/json.h"
#include "model/text/utf.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace kiv::json {

namespace {

constexpr char kHex[] = "0123456789abcdef";

/// For each ASCII character: 0 when written as itself, else the letter after the backslash
/// ('u' for the \u00xx form).
constexpr auto kEscapes = [] {
    // The braces fill the table with zeros, so a character not set below, such as '/' or 0x7F, is
    // written as itself. The loop marks the control characters first; the short escapes must come
    // after it, since they overwrite its 'u' for \b, \t, \n, \f and \r.
    std::array<char, 128> table{};
    for (int c = 0; c < 0x20; ++c) {
        table[c] = 'u';
    }
    table['\b'] = 'b';
    table['\t'] = 't';
    table['\n'] = 'n';
    table['\f'] = 'f';
    table['\r'] = 'r';
    table['"'] = '"';
    table['\\'] = '\\';
    return table;
}();

/// Writes Number::toString(x) for a finite x into `out` (at least 32 bytes); answers its length.
std::size_t formatFinite(double x, char* out) {
    if (x == 0) {
        out[0] = '0';  // also for -0
        return 1;
    }
    // Integers that a double holds exactly print as themselves.
    constexpr double kExactLimit = 9007199254740992.0;  // 2^53
    // Below 2^53 the cast to int64 cannot overflow or lose a digit. Larger whole numbers take the
    // general path, where 1e21 has to switch to exponent form.
    if (std::abs(x) < kExactLimit && x == std::trunc(x)) {
        return static_cast<std::size_t>(
            std::to_chars(out, out + 32, static_cast<std::int64_t>(x)).ptr - out);
    }
    // Shortest round-trip digits in the form [-]d[.ddd]e±x, then ECMAScript's layout rules with
    // k digits and decimal exponent n (the value is 0.digits × 10^n).
    char sci[40];
    // With no precision given, to_chars yields the fewest digits that read back as x. That is at
    // most 17 digits, so both sci and digits have room.
    const char* const sciEnd =
        std::to_chars(sci, sci + sizeof sci, x, std::chars_format::scientific).ptr;
    const char* p = sci;
    char* w = out;
    if (*p == '-') {
        *w++ = '-';
        ++p;
    }
    char digits[20];
    int k = 0;
    for (; *p != 'e'; ++p) {
        if (*p != '.') {
            digits[k++] = *p;
        }
    }
    int exponent = 0;
    // from_chars accepts a minus but not a plus, so the plus is stepped over: "e+21" is read from
    // "21", "e-07" from "-07".
    std::from_chars(p + (p[1] == '+' ? 2 : 1), sciEnd, exponent);
    // Moving the point in front of the first digit adds one: 1.5e-7 gives digits 15, k = 2 and n =
    // -6.
    const int n = exponent + 1;
    // Whole numbers, padded with zeros: 1e20 has k = 1 and n = 21, so 20 zeros follow the 1. 1e21
    // has n = 22 and falls to the exponent form.
    if (k <= n && n <= 21) {
        std::memcpy(w, digits, static_cast<std::size_t>(k));
        w += k;
        std::memset(w, '0', static_cast<std::size_t>(n - k));
        w += n - k;
    } else if (0 < n && n <= 21) {
        // The point falls inside the digits: 123.45 has digits 12345 and n = 3, so three go before
        // the point and two after.
        std::memcpy(w, digits, static_cast<std::size_t>(n));
        w += n;
        *w++ = '.';
        std::memcpy(w, digits + n, static_cast<std::size_t>(k - n));
        w += k - n;
    } else if (-6 < n && n <= 0) {
        *w++ = '0';
        *w++ = '.';
        // Small fractions get -n zeros after the point: 0.000001 has n = -5 and gets five. 1e-7
        // has n = -6 and takes the branch below.
        std::memset(w, '0', static_cast<std::size_t>(-n));
        w += -n;
        std::memcpy(w, digits, static_cast<std::size_t>(k));
        w += k;
    } else {
        *w++ = digits[0];
        // A single digit gets no point, giving "1e+21" but "1.5e-7".
        if (k > 1) {
            *w++ = '.';
            std::memcpy(w, digits + 1, static_cast<std::size_t>(k - 1));
            w += k - 1;
        }
        *w++ = 'e';
        *w++ = n - 1 < 0 ? '-' : '+';
        // The sign is already written, so only the magnitude goes here, without the padding zero
        // that scientific format puts in "e-07".
        w = std::to_chars(w, w + 8, std::abs(n - 1)).ptr;
    }
    return static_cast<std::size_t>(w - out);
}

// Builds one output by appending to m_out. write recurses through writeArray and writeObject,
// passing a level one deeper for what they contain.
class Writer {
public:
    // Clamping comes before the cast, so a negative indent becomes 0 rather than a huge unsigned
    // number. Zero means compact output; 20 is cut to 10.
    explicit Writer(int indent) : m_indent(static_cast<std::size_t>(std::clamp(indent, 0, 10))) {}

    void write(const Value& value, std::size_t level) {
        switch (value.type()) {
            case Type::Null:
                m_out.append("null", 4);
                return;
            case Type::Bool:
                if (value.asBool()) {
                    m_out.append("true", 4);
                } else {
                    m_out.append("false", 5);
                }
                return;
            case Type::Number:
                writeNumber(value.asNumber());
                return;
            case Type::String:
                writeString(value.asString());
                return;
            case Type::Array:
                writeArray(value.asArray(), level);
                return;
            case Type::Object:
                writeObject(value.asObject(), level);
                return;
        }
    }

    void writeString(std::u16string_view text) {
        // Worst case 6 bytes per code unit (\u00xx, \udxxx); trimmed at the end.
        const std::size_t start = m_out.size();
        m_out.resize(start + text.size() * 6 + 2);
        // Taken after the resize, which may move the buffer. Nothing may append to m_out while w
        // is in use.
        char* w = m_out.data() + start;
        *w++ = '"';
        const std::size_t n = text.size();
        for (std::size_t i = 0; i < n; ++i) {
            const char16_t u = text[i];
            if (u < 0x80) {
                const char escape = kEscapes[u];
                if (escape == 0) {
                    *w++ = static_cast<char>(u);
                } else {
                    *w++ = '\\';
                    *w++ = escape;
                    if (escape == 'u') {
                        *w++ = '0';
                        *w++ = '0';
                        *w++ = kHex[u >> 4];
                        *w++ = kHex[u & 0xF];
                    }
                }
            } else if (u < 0xD800 || u > 0xDFFF) {
                w += encodeUtf8(u, w);
            } else if (u <= 0xDBFF && i + 1 < n && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
                // Joins a surrogate pair into one code point: D83D DE00 gives 0x10000 + (0x3D <<
                // 10) + 0x200 = 0x1F600. A half without its partner has no UTF-8 form and is
                // written as an escape below.
                w += encodeUtf8(
                    0x10000 + ((char32_t(u) - 0xD800) << 10) + (char32_t(text[i + 1]) - 0xDC00), w);
                ++i;
            } else {
                *w++ = '\\';
                *w++ = 'u';
                *w++ = kHex[u >> 12];
                *w++ = kHex[(u >> 8) & 0xF];
                *w++ = kHex[(u >> 4) & 0xF];
                *w++ = kHex[u & 0xF];
            }
        }
        *w++ = '"';
        m_out.resize(static_cast<std::size_t>(w - m_out.data()));
    }

    // Moves the buffer out, so call it last and once.
    std::string take() { return std::move(m_out); }

private:
    void writeNumber(double x) {
        // JSON has no NaN or infinity. They must also stay out of formatFinite, whose digit loop
        // runs until it meets an 'e'.
        if (!std::isfinite(x)) {
            m_out.append("null", 4);
            return;
        }
        char buffer[32];
        m_out.append(buffer, formatFinite(x, buffer));
    }

    void newline(std::size_t level) {
        m_out.push_back('\n');
        m_out.append(level * m_indent, ' ');
    }

    void writeArray(const Array& array, std::size_t level) {
        if (array.empty()) {
            m_out.append("[]", 2);
            return;
        }
        m_out.push_back('[');
        bool first = true;
        for (const Value& element : array) {
            if (!first) {
                m_out.push_back(',');
            }
            first = false;
            // Elements sit one level deeper than the closing bracket. An empty array has returned
            // already, so it stays "[]" even when indenting.
            if (m_indent != 0) {
                newline(level + 1);
            }
            write(element, level + 1);
        }
        if (m_indent != 0) {
            newline(level);
        }
        m_out.push_back(']');
    }

    void writeObject(const Object& object, std::size_t level) {
        if (object.empty()) {
            m_out.append("{}", 2);
            return;
        }
        m_out.push_back('{');
        bool first = true;
        for (const auto& [key, value] : object) {
            if (!first) {
                m_out.push_back(',');
            }
            first = false;
            if (m_indent != 0) {
                newline(level + 1);
            }
            // Keys get the same quoting and escaping as string values.
            writeString(key);
            m_out.push_back(':');
            if (m_indent != 0) {
                m_out.push_back(' ');
            }
            write(value, level + 1);
        }
        if (m_indent != 0) {
            newline(level);
        }
        m_out.push_back('}');
    }

    const std::size_t m_indent;
    std::string m_out;
};

}  // namespace

std::string stringify(const Value& value, int indent) {
    Writer writer(indent);
    writer.write(value, 0);
    return writer.take();
}

std::u16string stringifyUtf16(const Value& value, int indent) {
    // The UTF-8 output is always well formed (lone surrogates are escaped), so this is lossless.
    return fromUtf8(stringify(value, indent));
}

std::string numberToString(double x) {
    // Unlike the writer, which turns these into null, this names them; formatFinite takes only
    // finite values.
    if (std::isnan(x)) {
        return "NaN";
    }
    if (std::isinf(x)) {
        return x > 0 ? "Infinity" : "-Infinity";
    }
    char buffer[32];
    return {buffer, formatFinite(x, buffer)};
}

std::string quote(std::u16string_view text) {
    // The indent has no effect here, as a lone string has no line breaks or nesting.
    Writer writer(0);
    writer.writeString(text);
    return writer.take();
}

}  // namespace kiv::json
