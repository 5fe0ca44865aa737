/*
 * Checks the JSON parser from two sides: a corpus of files on disk, and tables of small inputs
 * with exact results. For the corpus the file name decides whether parsing must succeed, and
 * accepted text must also survive being written and parsed again. The tables fix error messages
 * and positions, the nesting limit, number rounding, string decoding, duplicate keys and
 * whitespace. Failures are expected as ParseError, whose position counts bytes for UTF-8 input and
 * code units for UTF-16 input.
 */
#include "model/json/json.h"
#include "model/text/utf.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace kiv::json {
namespace {

namespace fs = std::filesystem;

// Binary mode keeps the bytes as they are, which matters because the corpus holds invalid UTF-8
// and NUL bytes. A file that can't be opened gives an empty string, not an error.
std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Looks only at the directory itself, not at its subdirectories, and throws if the directory does
// not exist.
std::vector<fs::path> corpusFiles(const fs::path& dir) {
    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(dir)) {
        if (entry.path().extension() == ".json") {
            files.push_back(entry.path());
        }
    }
    // Directory iteration has no specified order, so sorting keeps the order of failures the same
    // from run to run.
    std::sort(files.begin(), files.end());
    return files;
}

// Implementation-defined cases that JSON.parse on the UTF-8-decoded bytes rejects: a BOM, or
// UTF-16 text whose NUL bytes or leading 0xFF are tokens outside any string. Every other i_ file
// parses (huge numbers to ±Infinity or 0, bad UTF-8 in strings to U+FFFD, lone surrogates kept).
const std::set<std::string> kRejectedImplementationDefined = {
    "i_string_UTF-16LE_with_BOM.json",
    "i_string_utf16BE_no_BOM.json",
    "i_string_utf16LE_no_BOM.json",
    "i_structure_UTF-8_BOM_empty_object.json",
};

TEST(JsonParse, ConformanceCorpusAcceptsAndRejectsAsJsonParse) {
    const auto files = corpusFiles(fs::path(KIV_CONFORMANCE_DIR) / "json" / "test_parsing");
    // Without this check an empty or partly copied corpus would let the loop below pass while
    // testing little or nothing.
    ASSERT_GT(files.size(), 300u);
    for (const auto& path : files) {
        const std::string name = path.filename().string();
        const std::string text = readFile(path);
        // A name starting with y must parse, one starting with i must parse unless it is in the
        // set above, and any other must be rejected.
        bool expectAccept =
            name[0] == 'y' || (name[0] == 'i' && !kRejectedImplementationDefined.contains(name));
        SCOPED_TRACE(name);
        try {
            const Value value = parse(text);
            EXPECT_TRUE(expectAccept) << "accepted";
            // Whatever parses writes back to text that parses to the same text again.
            const std::string once = stringify(value);
            // Texts are compared here, not values, because the first write can change a value:
            // 1e400 parses to infinity and is written as null. From then on the text has to stay
            // the same.
            EXPECT_EQ(stringify(parse(once)), once);
            const std::string indented = stringify(value, 2);
            EXPECT_EQ(stringify(parse(indented), 2), indented);
            EXPECT_EQ(parse(indented), parse(once));
        } catch (const ParseError& e) {
            // This also catches a ParseError from parsing the writer's own output. In that case
            // the file was expected to parse, so the test fails as it should.
            EXPECT_FALSE(expectAccept) << e.what();
            // The position may equal the size, since input that ends too early is reported just
            // past its last byte.
            EXPECT_LE(e.position(), text.size());
        }
    }
}

// The first output may differ from the file, for example in spacing or number format. What has to
// match byte for byte is the output of the first write and that of the second.
TEST(JsonParse, TransformCorpusRoundTripsByteForByte) {
    for (const auto& path :
         corpusFiles(fs::path(KIV_CONFORMANCE_DIR) / "json" / "test_transform")) {
        SCOPED_TRACE(path.filename().string());
        const std::string text = readFile(path);
        try {
            const std::string once = stringify(parse(text));
            EXPECT_EQ(stringify(parse(once)), once);
        } catch (const ParseError& e) {
            ADD_FAILURE() << e.what();
        }
    }
}

// The position is a byte offset into the input. Where the message names a position too, both must
// agree.
struct ErrorCase {
    std::string input;
    std::string message;
    std::size_t position;
};

TEST(JsonParse, ErrorsNameTheFaultAsJsonParse) {
    const std::vector<ErrorCase> cases = {
        {"", "Unexpected end of JSON input", 0},
        {"  \n", "Unexpected end of JSON input", 3},
        {"[1,", "Unexpected end of JSON input", 3},
        {"\"abc", "Unexpected end of JSON input", 4},
        {"tru", "Unexpected end of JSON input", 3},
        {"1.", "Unexpected end of JSON input", 2},
        {"-", "Unexpected end of JSON input", 1},
        {"[1,]", "Unexpected token ] in JSON at position 3", 3},
        {"{\"a\":1,}", "Unexpected token } in JSON at position 7", 7},
        {"[1 2]", "Unexpected number in JSON at position 3", 3},
        {"{\"a\" \"b\"}", "Unexpected string in JSON at position 5", 5},
        {"{1:2}", "Unexpected number in JSON at position 1", 1},
        {"01", "Unexpected number in JSON at position 1", 1},
        {"-x", "Unexpected token x in JSON at position 1", 1},
        {"1.e5", "Unexpected token e in JSON at position 2", 2},
        {"trux", "Unexpected token x in JSON at position 3", 3},
        {"NaN", "Unexpected token N in JSON at position 0", 0},
        {"[] []", "Unexpected token [ in JSON at position 3", 3},
        {"\"a\nb\"", "Unexpected token \n in JSON at position 2", 2},
        {"\"\\x\"", "Unexpected token x in JSON at position 2", 2},
        {"\"\\u12G4\"", "Unexpected token G in JSON at position 5", 5},
        {"[\"\xC3\xA9\" x]", "Unexpected token x in JSON at position 6", 6},  // byte offset
        {"\xEF\xBB\xBF{}", "Unexpected token \xEF\xBB\xBF in JSON at position 0", 0},
        {"[\xFF]", "Unexpected token \xEF\xBF\xBD in JSON at position 1", 1},
        {"\v1", "Unexpected token \v in JSON at position 0", 0},
        {"[1]\xC2\xA0", "Unexpected token \xC2\xA0 in JSON at position 3", 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input);
        try {
            (void)parse(c.input);
            // Reached only when parse returned normally. ADD_FAILURE records the failure without
            // throwing, so the remaining cases still run.
            ADD_FAILURE() << "accepted";
        } catch (const ParseError& e) {
            EXPECT_EQ(std::string(e.what()), c.message);
            EXPECT_EQ(e.position(), c.position);
        }
    }
}

// The accented letter takes one code unit and the emoji two, which puts the x at 7: bracket 0,
// quote 1, letter 2, emoji 3 and 4, quote 5, space 6. The same text in UTF-8 would have it at byte
// 10.
TEST(JsonParse, Utf16InputCountsPositionsInCodeUnits) {
    try {
        (void)parse(std::u16string_view(u"[\"\u00e9\U0001F600\" x]"));
        ADD_FAILURE() << "accepted";
    } catch (const ParseError& e) {
        EXPECT_STREQ(e.what(), "Unexpected token x in JSON at position 7");
        EXPECT_EQ(e.position(), 7u);
    }
    // A lone surrogate in UTF-16 input is kept as it is, not replaced by U+FFFD.
    EXPECT_EQ(parse(std::u16string_view(u"{\"k\":[\"\xD800\",1.5]}")),
              Value(Object{{u"k", Array{Value(std::u16string(1, char16_t(0xD800))), 1.5}}}));
}

// Arrays and objects count alike towards the depth. With a limit of 3, two arrays around an object
// still parse, and the fourth opening bracket, at position 3, is the one that fails.
TEST(JsonParse, NestingDeeperThanTheLimitFails) {
    const ParseOptions three{3};
    EXPECT_EQ(parse("[[{\"a\":1}]]", three), parse("[[{\"a\":1}]]"));
    try {
        (void)parse("[[[[1]]]]", three);
        ADD_FAILURE() << "accepted";
    } catch (const ParseError& e) {
        EXPECT_STREQ(e.what(), "Maximum nesting depth exceeded in JSON at position 3");
        EXPECT_EQ(e.position(), 3u);
    }
    // The default limit is exactly 1000 levels. The last input, 200000 brackets deep, must end in
    // a ParseError and not exhaust the stack.
    EXPECT_NO_THROW((void)parse(std::string(1000, '[') + std::string(1000, ']')));
    EXPECT_THROW((void)parse(std::string(1001, '[') + std::string(1001, ']')), ParseError);
    EXPECT_THROW((void)parse(std::string(200000, '[')), ParseError);
}

struct NumberCase {
    const char* text;
    double value;
};

// 9007199254740993 lies halfway between two doubles and goes to the even one. Digits and exponent
// have to be combined before the range is judged: thirty digits with e-10 still give 1e19, while a
// tiny fraction with e400 overflows to infinity. Values too small become zero and keep their sign.
TEST(JsonParse, NumbersBecomeTheNearestDouble) {
    constexpr double inf = std::numeric_limits<double>::infinity();
    const std::vector<NumberCase> cases = {
        {"0", 0.0},
        {"-0", -0.0},
        {"-0.0e5", -0.0},
        {"42", 42.0},
        {"-123456789012345", -123456789012345.0},
        {"9007199254740993", 9007199254740992.0},  // ties to even
        {"123456789012345678901234567890", 1.2345678901234568e29},
        {"0.1", 0.1},
        {"1E2", 100.0},
        {"1e+2", 100.0},
        {"2.5e-3", 0.0025},
        {"5e-324", 5e-324},
        {"1.7976931348623157e308", 1.7976931348623157e308},
        {"1e400", inf},
        {"-1e400", -inf},
        {"100000000000000000000000000000e-10", 1e19},
        {"1e-400", 0.0},
        {"-1e-400", -0.0},
        {"0.00000000000000000000000000000000001e400", inf},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const double got = parse(c.text).asNumber();
        EXPECT_EQ(got, c.value);
        // Needed because 0.0 and -0.0 compare equal, so the check above can't tell them apart.
        EXPECT_EQ(std::signbit(got), std::signbit(c.value));
    }
}

// Two escapes form one character only as high then low surrogate; in the reverse order they stay
// two lone units. For the bad bytes C3 28, only the C3 is replaced and the parenthesis after it is
// kept.
TEST(JsonParse, StringsDecodeEscapesUtf8AndKeepLoneSurrogates) {
    const std::vector<std::pair<std::string, std::u16string>> cases = {
        {R"("")", u""},
        {R"("plain")", u"plain"},
        {R"("\"\\\/\b\f\n\r\t")", u"\"\\/\b\f\n\r\t"},
        {R"("\u0041\u00e9\u00E9")", u"A\u00e9\u00e9"},
        {R"("\ud83d\ude00")", u"\U0001F600"},
        {"\"\xF0\x9F\x98\x80 \xD0\xBA\xD0\xB8\xD0\xB2\"", u"\U0001F600 \u043a\u0438\u0432"},
        {R"("\ud800")", std::u16string(1, char16_t(0xD800))},
        {R"("\udc00\ud800")", std::u16string{char16_t(0xDC00), char16_t(0xD800)}},
        {R"("\u0000")", std::u16string(1, u'\0')},
        {"\"\xC3\x28\"", u"\uFFFD("},                 // truncated sequence
        {"\"\xED\xA0\x80\"", u"\uFFFD\uFFFD\uFFFD"},  // encoded surrogate: each byte bad
        {"\"a\x7F\"", u"a\x7F"},
    };
    for (const auto& [text, expected] : cases) {
        SCOPED_TRACE(text);
        EXPECT_EQ(parse(text).asString(), expected);
    }
}

// A repeated key overwrites the value in the place where the key first appeared. So "a" stays
// first with its later object, and the size is 2, not 3.
TEST(JsonParse, DuplicateKeysKeepFirstPositionAndLastValue) {
    const Value small = parse(R"({"a":1,"b":2,"a":{"x":3}})");
    ASSERT_EQ(small.asObject().size(), 2u);
    EXPECT_EQ(small.asObject().begin()->first, u"a");
    EXPECT_EQ(*small.get(u"a"), Value(Object{{u"x", 3}}));

    // Large enough for the hashed lookup, with large objects nested between the members.
    std::string nested = "{";
    for (int i = 0; i < 20; ++i) {
        nested += "\"a" + std::to_string(i) + "\":" + std::to_string(i) + (i < 19 ? "," : "}");
    }
    std::string text = "{";
    // Every tenth member, from k0 to k90, holds the nested object of 20 members. Each entry ends
    // with a comma because more members are added after the loop.
    for (int i = 0; i < 100; ++i) {
        text +=
            "\"k" + std::to_string(i) + "\":" + (i % 10 == 0 ? nested : std::to_string(i)) + ",";
    }
    text += "\"k5\":\"last\",\"k99\":null,\"new\":true}";
    const Object large = parse(text).asObject();
    // 100 keys from the loop plus "new" make 101, since k5 and k99 only replace existing values.
    ASSERT_EQ(large.size(), 101u);
    EXPECT_EQ(*large.find(u"k5"), Value(u"last"));
    EXPECT_EQ(std::next(large.begin(), 5)->first, u"k5");
    EXPECT_TRUE(large.find(u"k99")->isNull());
    EXPECT_EQ(*large.find(u"k90"), parse(nested));
    EXPECT_EQ(large.find(u"k90")->asObject().size(), 20u);
    EXPECT_EQ(std::prev(large.end())->first, u"new");
}

// Form feed and vertical tab count as spaces for the C library's isspace but not for JSON, so they
// must fail both before and after a value.
TEST(JsonParse, WhitespaceIsOnlyTabNewlineReturnAndSpace) {
    EXPECT_EQ(parse(" \t\r\n[ 1 ,\t{ \"a\" : true } ]\n"), Value(Array{1, Object{{u"a", true}}}));
    EXPECT_THROW((void)parse("\f1"), ParseError);
    EXPECT_THROW((void)parse("1\x0B"), ParseError);
}

}  // namespace
}  // namespace kiv::json
