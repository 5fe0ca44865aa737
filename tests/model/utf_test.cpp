/*
 * Checks the conversions between UTF-8 bytes and UTF-16 text with tables of input and expected
 * output. In both directions a malformed part becomes U+FFFD and the text around it survives.
 */
#include "model/text/utf.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kiv {
namespace {

TEST(Utf, FromUtf8ReplacesEachMaximalBadSubpart) {
    // The number of U+FFFD matters. E2 82 is a good start cut short by the next E2, so it gives
    // one, and the whole E2 82 AC after it still decodes. In E0 80 AF the 80 may not follow E0, so
    // each byte gives its own.
    const std::vector<std::pair<std::string, std::u16string>> cases = {
        {"", u""},
        {"abc", u"abc"},
        {"\xD0\xBA\xD0\xB8\xD0\xB2", u"\u043a\u0438\u0432"},
        {"\xE2\x82\xAC", u"\u20ac"},
        {"\xF0\x9F\x98\x80", u"\U0001F600"},
        {"\xF4\x8F\xBF\xBF", u"\U0010FFFF"},
        {"\x80", u"\uFFFD"},
        {"\xC3", u"\uFFFD"},
        {"\xC3(", u"\uFFFD("},
        {"\xC0\xAF", u"\uFFFD\uFFFD"},                      // overlong lead
        {"\xE0\x80\xAF", u"\uFFFD\uFFFD\uFFFD"},            // overlong 3-byte
        {"\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"},            // encoded surrogate
        {"\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"},  // above U+10FFFF
        {"\xF0\x9F\x98", u"\uFFFD"},                        // truncated at the end
        {"\xF0\x9F\x98x", u"\uFFFDx"},
        {"\xE2\x82\xE2\x82\xAC", u"\uFFFD\u20ac"},
        {"\xFF\xFE", u"\uFFFD\uFFFD"},
    };
    for (const auto& [bytes, expected] : cases) {
        SCOPED_TRACE(bytes);
        EXPECT_EQ(fromUtf8(bytes), expected);
    }
}

TEST(Utf, ToUtf8ReplacesLoneSurrogates) {
    const std::vector<std::pair<std::u16string, std::string>> cases = {
        {u"", ""},
        {u"a\u043a\u20ac\U0001F600", "a\xD0\xBA\xE2\x82\xAC\xF0\x9F\x98\x80"},
        {std::u16string(1, char16_t(0xD800)), "\xEF\xBF\xBD"},
        {std::u16string{char16_t(0xDC00), char16_t(0xD800)}, "\xEF\xBF\xBD\xEF\xBF\xBD"},
        {std::u16string{char16_t(0xD83D), u'x'}, "\xEF\xBF\xBDx"},
    };
    for (const auto& [text, expected] : cases) {
        EXPECT_EQ(toUtf8(text), expected);
        // Sizes are compared, not texts: a lone surrogate comes back as U+FFFD, a different unit
        // but still one.
        EXPECT_EQ(fromUtf8(toUtf8(text)).size(), text.size());
    }
}

}  // namespace
}  // namespace kiv
