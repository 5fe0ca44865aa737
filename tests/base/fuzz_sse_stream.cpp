// Any bytes as an event stream, cut into pieces at places taken from the input itself: the events
// must not depend on where the pieces end, and every event must have come from a finished block.

#include "base/sse_stream_parser.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace {

std::size_t countBlankLines(std::string_view s) {
    std::size_t n = 0;
    for (std::size_t at = s.find("\n\n"); at != std::string_view::npos; at = s.find("\n\n", at + 2))
        ++n;
    return n;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using kiv::service::SseStreamEvent;
    using kiv::service::SseStreamParser;
    if (size == 0) return 0;
    // The first byte seeds the cuts; the rest is the stream.
    const unsigned seed = data[0];
    const std::string_view stream(reinterpret_cast<const char*>(data) + 1, size - 1);

    SseStreamParser whole;
    const std::vector<SseStreamEvent> expected = whole.feed(stream);

    SseStreamParser pieces;
    std::vector<SseStreamEvent> got;
    std::size_t at = 0;
    unsigned state = seed;
    while (at < stream.size()) {
        state = state * 1103515245U + 12345U;
        const std::size_t len = std::min<std::size_t>(stream.size() - at, (state >> 16) % 9);
        for (auto& e : pieces.feed(stream.substr(at, len))) got.push_back(std::move(e));
        at += len;
    }
    if (got != expected) __builtin_trap();
    if (whole.pending() != pieces.pending()) __builtin_trap();
    // Past a leading byte-order mark, every blank line ends exactly one block.
    const std::string_view text = stream.starts_with("\xEF\xBB\xBF") ? stream.substr(3) : stream;
    if (expected.size() != countBlankLines(text)) __builtin_trap();
    for (const SseStreamEvent& e : expected) {
        if (e.type.find('\n') != std::string::npos) __builtin_trap();
    }
    return 0;
}
