#pragma once

#include "base/sse_stream_parser.h"

#include <QByteArray>
#include <QString>

#include <vector>

namespace kiv::service {

/// One server-sent event: its type ("message" unless an "event:" line named one) and its data
/// lines joined by LF.
struct SseEvent {
    QString type;
    QString data;
};

/// Parses a text/event-stream body fed in pieces that may split anywhere, even inside a UTF-8
/// sequence (the rules are those of SseStreamParser; this gives the events as Qt text, with
/// invalid UTF-8 turned into replacement characters).
class SseParser {
public:
    /// Appends a piece and returns the events it completed. O(piece + completed blocks).
    std::vector<SseEvent> feed(const QByteArray& piece);

private:
    SseStreamParser m_core;
};

}  // namespace kiv::service
