#include "base/sse_stream_parser.h"

#include <algorithm>

namespace kiv::service {

namespace {

// Length of the white-space character that starts at `i` (0 when there is none): ASCII
// TAB to CR and space, U+0085, U+00A0, U+1680, U+2000 to U+200A, U+2028, U+2029, U+202F,
// U+205F and U+3000 (the Unicode separators and the control characters that count as space).
std::size_t spaceAt(std::string_view s, std::size_t i) {
    const auto at = [&](std::size_t k) {
        return i + k < s.size() ? static_cast<unsigned char>(s[i + k]) : 0U;
    };
    const unsigned c0 = at(0);
    if (c0 == 0x20 || (c0 >= 0x09 && c0 <= 0x0D)) return 1;
    if (c0 == 0xC2 && (at(1) == 0x85 || at(1) == 0xA0)) return 2;
    if (c0 == 0xE1 && at(1) == 0x9A && at(2) == 0x80) return 3;
    if (c0 == 0xE2 && at(1) == 0x80) {
        const unsigned c2 = at(2);
        if ((c2 >= 0x80 && c2 <= 0x8A) || c2 == 0xA8 || c2 == 0xA9 || c2 == 0xAF) return 3;
    }
    if (c0 == 0xE2 && at(1) == 0x81 && at(2) == 0x9F) return 3;
    if (c0 == 0xE3 && at(1) == 0x80 && at(2) == 0x80) return 3;
    return 0;
}

// Length of the white-space character that ends just before `end` (0 when there is none).
std::size_t spaceBefore(std::string_view s, std::size_t end) {
    for (std::size_t len = 1; len <= 3 && len <= end; ++len) {
        if (spaceAt(s, end - len) == len) return len;
    }
    return 0;
}

std::string_view trimStart(std::string_view s) {
    std::size_t i = 0;
    while (const std::size_t n = spaceAt(s, i)) i += n;
    return s.substr(i);
}

std::string_view trim(std::string_view s) {
    s = trimStart(s);
    std::size_t end = s.size();
    while (const std::size_t n = spaceBefore(s, end)) end -= n;
    return s.substr(0, end);
}

}  // namespace

std::vector<SseStreamEvent> SseStreamParser::feed(std::string_view piece) {
    m_buffer.append(piece);
    std::vector<SseStreamEvent> events;
    if (!m_streamStarted) {
        // A byte-order mark at the very start of the stream is not text; wait until it is known.
        constexpr std::string_view bom = "\xEF\xBB\xBF";
        const std::size_t n = std::min(m_buffer.size(), bom.size());
        if (std::string_view(m_buffer).substr(0, n) == bom.substr(0, n)) {
            if (n < bom.size()) return events;
            m_buffer.erase(0, bom.size());
        }
        m_streamStarted = true;
    }
    while (true) {
        const std::size_t end = m_buffer.find("\n\n", m_scan);
        if (end == std::string::npos) break;
        events.push_back(parseBlock(std::string_view(m_buffer).substr(m_start, end - m_start)));
        m_start = end + 2;
        m_scan = m_start;
    }
    // The last byte may be the first LF of a blank line still to come.
    if (m_buffer.size() > m_scan + 1) m_scan = m_buffer.size() - 1;
    // Drop consumed bytes once they outweigh the rest, so the buffer stays proportional to the
    // unfinished block without moving bytes on every piece.
    if (m_start > 0 && m_start >= m_buffer.size() - m_start) {
        m_buffer.erase(0, m_start);
        m_scan -= m_start;
        m_start = 0;
    }
    return events;
}

SseStreamEvent SseStreamParser::parseBlock(std::string_view block) {
    SseStreamEvent event{"message", {}};
    bool anyData = false;
    std::size_t from = 0;
    while (from <= block.size()) {
        std::size_t to = block.find('\n', from);
        if (to == std::string_view::npos) to = block.size();
        std::string_view line = block.substr(from, to - from);
        from = to + 1;
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (line.empty() || line.front() == ':') continue;
        if (line.starts_with("event:")) {
            event.type = std::string(trim(line.substr(6)));
        } else if (line.starts_with("data:")) {
            if (anyData) event.data += '\n';
            event.data += trimStart(line.substr(5));
            anyData = true;
        }
    }
    return event;
}

}  // namespace kiv::service
