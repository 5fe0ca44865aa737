#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace kiv {

/// UTF-16 → UTF-8. A lone surrogate code unit becomes U+FFFD (UTF-8 cannot carry it). O(n).
[[nodiscard]] std::string toUtf8(std::u16string_view text);

/// UTF-8 → UTF-16. Invalid or truncated sequences become U+FFFD, one per maximal bad subpart,
/// as the WHATWG decoder does. Never throws. O(n).
[[nodiscard]] std::u16string fromUtf8(std::string_view text);

/// Shorthand for literals in code and tests: u8"…" / "…" ASCII or UTF-8 → UTF-16.
[[nodiscard]] inline std::u16string u16(std::string_view utf8) {
    return fromUtf8(utf8);
}

/// Decodes the code point that starts at `p` (which must be before `end`) and moves `p` past it.
/// An invalid or truncated sequence answers U+FFFD and moves past its maximal bad subpart (at
/// least one byte), as the WHATWG decoder does. Inline because the JSON reader calls it per
/// character.
[[nodiscard]] inline char32_t decodeUtf8(const char*& p, const char* end) {
    const auto b0 = static_cast<unsigned char>(*p++);
    if (b0 < 0x80) {
        return b0;
    }
    unsigned need = 0;
    unsigned char lower = 0x80;
    unsigned char upper = 0xBF;
    char32_t cp = 0;
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        need = 1;
        cp = b0 & 0x1Fu;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        need = 2;
        cp = b0 & 0x0Fu;
        if (b0 == 0xE0) {
            lower = 0xA0;
        } else if (b0 == 0xED) {
            upper = 0x9F;  // no encoded surrogates
        }
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        need = 3;
        cp = b0 & 0x07u;
        if (b0 == 0xF0) {
            lower = 0x90;
        } else if (b0 == 0xF4) {
            upper = 0x8F;  // nothing above U+10FFFF
        }
    } else {
        return 0xFFFD;
    }
    for (; need > 0; --need) {
        if (p == end) {
            return 0xFFFD;
        }
        const auto b = static_cast<unsigned char>(*p);
        if (b < lower || b > upper) {
            return 0xFFFD;  // the offending byte starts the next sequence
        }
        ++p;
        lower = 0x80;
        upper = 0xBF;
        cp = (cp << 6) | (b & 0x3Fu);
    }
    return cp;
}

/// Appends `cp` (any value up to U+10FFFF, surrogates included) as UTF-16 code units.
inline void appendUtf16(std::u16string& out, char32_t cp) {
    if (cp < 0x10000) {
        out.push_back(static_cast<char16_t>(cp));
    } else {
        cp -= 0x10000;
        out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
        out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
    }
}

/// Writes `cp` (a scalar value, no surrogates) as UTF-8 at `out`; answers the byte count (1–4).
inline std::size_t encodeUtf8(char32_t cp, char* out) {
    if (cp < 0x80) {
        out[0] = static_cast<char>(cp);
        return 1;
    }
    if (cp < 0x800) {
        out[0] = static_cast<char>(0xC0 | (cp >> 6));
        out[1] = static_cast<char>(0x80 | (cp & 0x3F));
        return 2;
    }
    if (cp < 0x10000) {
        out[0] = static_cast<char>(0xE0 | (cp >> 12));
        out[1] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out[2] = static_cast<char>(0x80 | (cp & 0x3F));
        return 3;
    }
    out[0] = static_cast<char>(0xF0 | (cp >> 18));
    out[1] = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out[2] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out[3] = static_cast<char>(0x80 | (cp & 0x3F));
    return 4;
}

}  // namespace kiv
