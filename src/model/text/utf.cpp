/*
 * Converts whole strings between UTF-16 and UTF-8, with a short path for ASCII and the header's
 * per-character helpers for the rest. Malformed input becomes U+FFFD in both directions, so
 * neither function reports it to the caller.
 */
#include "model/text/utf.h"

namespace kiv {

std::string toUtf8(std::u16string_view text) {
    std::string out;
    out.resize(text.size() * 3);  // a BMP unit takes at most 3 bytes; a pair takes 4 for 2 units
    char* w = out.data();
    const std::size_t n = text.size();
    for (std::size_t i = 0; i < n; ++i) {
        const char16_t u = text[i];
        if (u < 0x80) {
            *w++ = static_cast<char>(u);
            continue;
        }
        char32_t cp = u;
        if (u >= 0xD800 && u <= 0xDBFF && i + 1 < n && text[i + 1] >= 0xDC00 &&
            text[i + 1] <= 0xDFFF) {
            // For D83D DE00 this gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. The extra ++i
            // keeps the low half from being read again as a lone surrogate.
            cp = 0x10000 + ((char32_t(u) - 0xD800) << 10) + (char32_t(text[i + 1]) - 0xDC00);
            ++i;
        } else if (u >= 0xD800 && u <= 0xDFFF) {
            cp = 0xFFFD;
        }
        w += encodeUtf8(cp, w);
    }
    out.resize(static_cast<std::size_t>(w - out.data()));
    return out;
}

std::u16string fromUtf8(std::string_view text) {
    std::u16string out;
    out.reserve(text.size());  // never more units than bytes
    const char* p = text.data();
    const char* const end = p + text.size();
    while (p != end) {
        const auto b = static_cast<unsigned char>(*p);
        if (b < 0x80) {
            out.push_back(b);
            ++p;
        } else {
            // decodeUtf8 moves `p` by at least one byte even on bad input, so the loop always
            // ends.
            appendUtf16(out, decodeUtf8(p, end));
        }
    }
    return out;
}

}  // namespace kiv
