/*
 * Checks how JSON values are written, as compact or indented UTF-8 and as UTF-16. Numbers, string
 * escapes and layout are compared with exact text, and most results are also parsed again to show
 * that nothing was lost. Compact and indented output are checked on one shared sample value, so
 * the tests on layout and on UTF-16 look at the same data.
 */
#include "model/json/json.h"
#include "model/text/utf.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace kiv::json {
namespace {

// Plain notation runs from 0.000001 up to just below 1e21; outside that range the exponent form is
// used, so 1e20 is written out in full but 1e21 becomes "1e+21". Digits are the fewest that give
// the same double back, filled up with zeros where needed.
TEST(JsonStringify, NumbersFollowNumberToString) {
    constexpr double inf = std::numeric_limits<double>::infinity();
    const std::vector<std::pair<double, std::string>> cases = {
        {0.0, "0"},
        {-0.0, "0"},
        {1.0, "1"},
        {-1.5, "-1.5"},
        {0.1, "0.1"},
        {0.1 + 0.2, "0.30000000000000004"},
        {4.35, "4.35"},
        {100.0, "100"},
        {1234.5678, "1234.5678"},
        {123456789.123, "123456789.123"},
        {9007199254740992.0, "9007199254740992"},
        {1152921504606846976.0, "1152921504606847000"},  // 2^60: shortest digits, then zeros
        {1e20, "100000000000000000000"},
        {9.999999999999999e20, "999999999999999900000"},
        {1e21, "1e+21"},
        {-1.5e21, "-1.5e+21"},
        {1e100, "1e+100"},
        {1.7976931348623157e308, "1.7976931348623157e+308"},
        {0.000001, "0.000001"},
        {0.000001234, "0.000001234"},
        {1e-7, "1e-7"},
        {1.5e-7, "1.5e-7"},
        {123e-20, "1.23e-18"},
        {-1e-100, "-1e-100"},
        {5e-324, "5e-324"},
        {std::numeric_limits<double>::quiet_NaN(), "NaN"},
        {inf, "Infinity"},
        {-inf, "-Infinity"},
    };
    for (const auto& [x, text] : cases) {
        SCOPED_TRACE(text);
        EXPECT_EQ(numberToString(x), text);
        if (std::isfinite(x)) {
            EXPECT_EQ(stringify(Value(x)), text);
            EXPECT_EQ(parse(text).asNumber(), x);
        } else {
            // JSON has no literal for NaN or infinity, so stringify writes null where
            // numberToString gives the name.
            EXPECT_EQ(stringify(Value(x)), "null");
        }
    }
}

// The slash, the 0x7F character and U+2028 are written unescaped. A surrogate is escaped only when
// it has no partner: the pair for the emoji becomes four UTF-8 bytes, but a low one followed by a
// high one becomes two escapes.
TEST(JsonStringify, EscapesOnlyQuoteBackslashControlsAndLoneSurrogates) {
    const std::vector<std::pair<std::u16string, std::string>> cases = {
        {u"", R"("")"},
        {u"a\"b\\c/d", R"("a\"b\\c/d")"},
        {u"\b\t\n\f\r", R"("\b\t\n\f\r")"},
        {std::u16string{u'\0', u'\x01', u'\x1f', u'\x7f'}, "\"\\u0000\\u0001\\u001f\x7f\""},
        {u"\u00e9\u20ac\u2028\u043a\u0438\u0432",
         "\"\xC3\xA9\xE2\x82\xAC\xE2\x80\xA8\xD0\xBA\xD0\xB8\xD0\xB2\""},
        {u"\U0001F600", "\"\xF0\x9F\x98\x80\""},
        {std::u16string(1, char16_t(0xD800)), R"("\ud800")"},
        {std::u16string{char16_t(0xDBFF), u'x'}, R"("\udbffx")"},
        {std::u16string{char16_t(0xDC00), char16_t(0xD800)}, R"("\udc00\ud800")"},
        {std::u16string{u'a', char16_t(0xDFFF)}, R"("a\udfff")"},
    };
    for (const auto& [text, expected] : cases) {
        SCOPED_TRACE(expected);
        EXPECT_EQ(quote(text), expected);
        EXPECT_EQ(stringify(Value(text)), expected);
        // Parsing the output has to restore the very same code units, lone surrogates included.
        EXPECT_EQ(parse(expected).asString(), text);
    }
}

// The static makes the returned reference valid for the whole run. The NaN in the array is there
// to show up as null, and the key with a quote shows that keys are escaped like strings.
const Value& sample() {
    static const Value value = Object{
        {u"a", Array{1, Object{}, Array{}, std::numeric_limits<double>::quiet_NaN()}},
        {u"b", Object{{u"c", u"x"}, {u"k\"ey", true}}},
        {u"d", nullptr},
    };
    return value;
}

TEST(JsonStringify, CompactAndIndentedLayout) {
    EXPECT_EQ(stringify(sample()), R"({"a":[1,{},[],null],"b":{"c":"x","k\"ey":true},"d":null})");
    EXPECT_EQ(stringify(sample(), 2), R"({
  "a": [
    1,
    {},
    [],
    null
  ],
  "b": {
    "c": "x",
    "k\"ey": true
  },
  "d": null
})");
    // JSON.stringify caps the indent at 10 and treats anything below 1 as none.
    EXPECT_EQ(stringify(Array{Value(Array{false})}, 25), "[\n" + std::string(10, ' ') + "[\n" +
                                                             std::string(20, ' ') + "false\n" +
                                                             std::string(10, ' ') + "]\n]");
    // A negative indent gives the compact form, and empty arrays and objects stay on one line at
    // any indent.
    EXPECT_EQ(stringify(sample(), -3), stringify(sample()));
    EXPECT_EQ(stringify(Array{}, 2), "[]");
    EXPECT_EQ(stringify(Object{}, 2), "{}");
    EXPECT_EQ(stringify(Value(u"top")), R"("top")");
}

TEST(JsonStringify, Utf16OutputMatchesUtf8Output) {
    const Value value =
        Array{Value(std::u16string{char16_t(0xD800), u'\u043a'}), u"\U0001F600", 1.5};
    EXPECT_EQ(stringifyUtf16(value), u"[\"\\ud800\u043a\",\"\U0001F600\",1.5]");
    EXPECT_EQ(stringifyUtf16(sample(), 2), fromUtf8(stringify(sample(), 2)));
}

// The first write normalizes the text, and only after that must it stay unchanged: -0 becomes 0,
// 1e400 becomes null, 1E21 becomes 1e+21 and the escaped slash loses its backslash. The key "z"
// stays before "a", as members are not sorted.
TEST(JsonStringify, RoundTripIsByteForByte) {
    const std::string text =
        "{\"z\":[-0,1e400,0.1,1E21,\"\\u00e9\\ud800\\\"\",{\"\":[]}],"
        "\"a\":{\"b\":{\"c\":[true,false,null]}},\"\xD0\xBA\":\"\\u001F\\/\"}";
    for (int indent : {0, 2, 4}) {
        const std::string once = stringify(parse(text), indent);
        const std::string twice = stringify(parse(once), indent);
        EXPECT_EQ(once, twice);
    }
    EXPECT_EQ(stringify(parse(text)),
              "{\"z\":[0,null,0.1,1e+21,\"\xC3\xA9\\ud800\\\"\",{\"\":[]}],"
              "\"a\":{\"b\":{\"c\":[true,false,null]}},\"\xD0\xBA\":\"\\u001f/\"}");
}

}  // namespace
}  // namespace kiv::json
