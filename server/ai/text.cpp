/*
 * Walks UTF-8 text one code point at a time, and sorts and lower-cases code points by fixed
 * numeric ranges, independent of the locale. The string functions share one loop: nextCodePoint
 * moves a byte position forward until it reaches the end of the text. lowerCase encodes the
 * changed code points again with appendUtf8, while collapseSpaces copies the original bytes.
 */
#include "server/ai/text.h"

namespace kiv::server::ai {

// `pos` must be below text.size(), as the first byte is read unchecked. The lead byte gives the
// length and the top bits, and each further byte adds six: C3 A9 gives 3, then 3 << 6 | 0x29 =
// 0xE9.
char32_t nextCodePoint(std::string_view text, std::size_t& pos) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char b0 = byte(pos);
    if (b0 < 0x80) {
        ++pos;
        return b0;
    }
    int extra = 0;
    char32_t cp = 0;
    if ((b0 & 0xE0) == 0xC0) {
        extra = 1;
        cp = b0 & 0x1F;
    } else if ((b0 & 0xF0) == 0xE0) {
        extra = 2;
        cp = b0 & 0x0F;
    } else if ((b0 & 0xF8) == 0xF0) {
        extra = 3;
        cp = b0 & 0x07;
    } else {
        ++pos;
        return 0xFFFD;
    }
    // The last continuation byte sits at pos + extra, so that index must exist. A sequence cut off
    // by the end of the text costs one byte, like other malformed input.
    if (pos + static_cast<std::size_t>(extra) >= text.size()) {
        ++pos;
        return 0xFFFD;
    }
    for (int i = 1; i <= extra; ++i) {
        const unsigned char b = byte(pos + static_cast<std::size_t>(i));
        if ((b & 0xC0) != 0x80) {
            ++pos;
            return 0xFFFD;
        }
        cp = (cp << 6) | (b & 0x3F);
    }
    pos += static_cast<std::size_t>(extra) + 1;
    return cp;
}

void appendUtf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

bool isCyrillic(char32_t cp) {
    return cp >= 0x0400 && cp <= 0x04FF;
}

bool isWordChar(char32_t cp) {
    if ((cp >= 'a' && cp <= 'z') || (cp >= 'A' && cp <= 'Z') || (cp >= '0' && cp <= '9'))
        return true;
    // The multiplication and division signs, 0xD7 and 0xF7, lie among the Latin-1 letters but are
    // not letters.
    if (cp >= 0xC0 && cp <= 0x24F) return cp != 0xD7 && cp != 0xF7;
    return isCyrillic(cp);
}

bool isUpper(char32_t cp) {
    if (cp >= 'A' && cp <= 'Z') return true;
    if (cp >= 0xC0 && cp <= 0xDE) return cp != 0xD7;
    return cp >= 0x0400 && cp <= 0x042F;
}

char32_t toLower(char32_t cp) {
    if (cp >= 'A' && cp <= 'Z') return cp + 32;
    if (cp >= 0xC0 && cp <= 0xDE && cp != 0xD7) return cp + 32;
    if (cp >= 0x0410 && cp <= 0x042F) return cp + 32;
    // This row lies 80 below its small letters, not 32: 0x0401 (Ё) becomes 0x0451 (ё).
    if (cp >= 0x0400 && cp <= 0x040F) return cp + 80;
    return cp;
}

std::string lowerCase(std::string_view text, bool foldYo) {
    std::string out;
    out.reserve(text.size());
    std::size_t pos = 0;
    while (pos < text.size()) {
        char32_t cp = toLower(nextCodePoint(text, pos));
        // Folding comes after toLower, so a capital Ё is caught too.
        if (foldYo && cp == 0x0451) cp = 0x0435;
        appendUtf8(out, cp);
    }
    return out;
}

std::size_t codePointCount(std::string_view text) {
    std::size_t n = 0;
    for (std::size_t pos = 0; pos < text.size(); ++n) nextCodePoint(text, pos);
    return n;
}

std::string collapseSpaces(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    bool pendingSpace = false;
    std::size_t pos = 0;
    while (pos < text.size()) {
        const std::size_t start = pos;
        const char32_t cp = nextCodePoint(text, pos);
        const bool space = cp == ' ' || cp == '\t' || cp == '\n' || cp == '\r' || cp == '\f' ||
                           cp == '\v' || cp == 0xA0 || cp == 0x2028 || cp == 0x2029 ||
                           cp == 0x202F || cp == 0x3000 || (cp >= 0x2000 && cp <= 0x200A) ||
                           cp == 0xFEFF;
        if (space) {
            // White space before the first visible character leaves this false, and a run at the
            // end is never written out, which trims both ends.
            pendingSpace = !out.empty();
            continue;
        }
        if (pendingSpace) out.push_back(' ');
        pendingSpace = false;
        out.append(text.substr(start, pos - start));
    }
    return out;
}

}  // namespace kiv::server::ai
