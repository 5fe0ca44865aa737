/*
 * Checks how the event stream parser turns blocks into typed events, and that cutting the input
 * differently changes nothing. Each table case runs through feedInPieces() at seven piece sizes
 * and then once whole, with a fresh parser every time. The last test instead keeps feeding one
 * parser, to see what it holds between calls.
 */
#include "base/sse_stream_parser.h"

#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <vector>

namespace kiv::service {
namespace {

using Events = std::vector<SseStreamEvent>;

Events feedInPieces(std::string_view stream, std::size_t pieceSize) {
    SseStreamParser parser;
    Events out;
    for (std::size_t at = 0; at < stream.size(); at += pieceSize) {
        for (auto& e : parser.feed(stream.substr(at, pieceSize))) out.push_back(std::move(e));
    }
    return out;
}

struct StreamCase {
    const char* name;
    std::string stream;
    Events expected;
};

class SseStream : public ::testing::TestWithParam<StreamCase> {};

// Whole, byte by byte, or in pieces of 2 to 7 bytes: always the same events.
TEST_P(SseStream, SameEventsWhateverThePieces) {
    const StreamCase& c = GetParam();
    // Size 1 cuts inside every multi-byte character and between the two line feeds of a blank
    // line, so the parser has to carry both over to the next feed().
    for (std::size_t piece = 1; piece <= 7; ++piece) {
        EXPECT_EQ(feedInPieces(c.stream, piece), c.expected) << c.name << ", pieces of " << piece;
    }
    SseStreamParser whole;
    EXPECT_EQ(whole.feed(c.stream), c.expected) << c.name;
}

// A block without an event line has type "message", and one without data has empty data. In "data:
// 1\n\n\n\n" the first two line feeds end the block and the next two end an empty one, hence two
// events.
INSTANTIATE_TEST_SUITE_P(
    Sse, SseStream,
    ::testing::Values(
        StreamCase{"unicode white space trimmed like ascii",
                   "event:\xE2\x80\x83 notification\xC2\xA0\t\ndata:\xE3\x80\x80{}\n\n",
                   {{"notification", "{}"}}},
        StreamCase{"white space inside and after data is kept",
                   "data:  a b \ndata:\n\n",
                   {{"message", "a b \n"}}},
        StreamCase{"byte-order mark opening the stream is skipped",
                   "\xEF\xBB\xBF"
                   "event: e\ndata: 1\n\n",
                   {{"e", "1"}}},
        StreamCase{"byte-order mark later is text, so no field name follows it",
                   "data: 1\n\n\xEF\xBB\xBF"
                   "data: 2\n\n",
                   {{"message", "1"}, {"message", ""}}},
        StreamCase{"blank lines in a row give empty blocks",
                   "data: 1\n\n\n\n",
                   {{"message", "1"}, {"message", ""}}},
        StreamCase{"a lone CR is not a line end", "data: a\rb\n\n", {{"message", "a\rb"}}},
        StreamCase{"field names are exact", "Event: x\ndata : y\ndata:z\n\n", {{"message", "z"}}},
        StreamCase{"last event type wins", "event: a\nevent: b\n\n", {{"b", ""}}}),
    [](const auto& info) {
        std::string name = info.param.name;
        // gtest accepts only letters, digits and underscores in these names. The cast is needed
        // because isalnum() is undefined for negative char values.
        for (char& ch : name) ch = std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
        return name;
    });

TEST(SseStream, UnfinishedBlockWaitsAndLongStreamsKeepOnlyIt) {
    SseStreamParser parser;
    std::size_t events = 0;
    for (int i = 0; i < 1000; ++i)
        events += parser.feed("event: notification\ndata: {\"id\":1}\n\n").size();
    EXPECT_EQ(events, 1000U);
    EXPECT_EQ(parser.pending(), 0U);
    EXPECT_TRUE(parser.feed("data: half").empty());
    // The 10 bytes of "data: half" stay buffered until a blank line ends their block.
    EXPECT_EQ(parser.pending(), 10U);
    EXPECT_EQ(parser.feed("\n\n"), (Events{{"message", "half"}}));
}

}  // namespace
}  // namespace kiv::service
