#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace kiv::service {

/// One server-sent event in UTF-8: its type ("message" unless an "event:" line named one) and its
/// data lines joined by LF.
struct SseStreamEvent {
    std::string type;
    std::string data;
    bool operator==(const SseStreamEvent&) const = default;
};

/// Parses a text/event-stream body fed in pieces that may split anywhere, even inside a UTF-8
/// sequence: the delimiters are ASCII, so blocks are cut on bytes and never inside a character.
/// An event ends at two LF in a row; a CR before LF is dropped; ":" lines are comments; "id:",
/// "retry:" and other fields are ignored. A byte-order mark opening the stream is skipped. Text
/// after the last blank line waits for more.
class SseStreamParser {
public:
    /// Appends a piece and returns the events it completed. Amortised O(piece + completed blocks):
    /// bytes already searched are not searched again.
    std::vector<SseStreamEvent> feed(std::string_view piece);

    /// Parses one complete event block (without its closing blank line). The type is trimmed at
    /// both ends and each data line loses its leading white space (Unicode white space included).
    static SseStreamEvent parseBlock(std::string_view block);

    /// Bytes waiting for the end of their block.
    [[nodiscard]] std::size_t pending() const { return m_buffer.size() - m_start; }

private:
    std::string m_buffer;
    std::size_t m_start = 0;       // where the unfinished block begins
    std::size_t m_scan = 0;        // where the search for the next blank line resumes
    bool m_streamStarted = false;  // past a leading byte-order mark, or sure there is none
};

}  // namespace kiv::service
