#pragma once

#include <QByteArray>
#include <QString>
#include <QStringDecoder>
#include <QStringList>

#include <vector>

namespace kiv::service {

/// One server-sent event: its type ("message" unless an "event:" line named one) and its data
/// lines joined by LF.
struct SseEvent {
    QString type;
    QString data;
};

/// Parses a text/event-stream body fed in pieces that may split anywhere, even inside a UTF-8
/// sequence. An event ends at two LF in a row; CR before LF is dropped; ":" lines are comments;
/// "id:", "retry:" and other fields are ignored. Text after the last blank line waits for more.
class SseParser {
public:
    /// Appends a piece and returns the events it completed. O(piece + completed blocks).
    std::vector<SseEvent> feed(const QByteArray& piece);

    /// Parses one complete event block.
    static SseEvent parseBlock(const QString& block);

private:
    QStringDecoder m_decoder{QStringDecoder::Utf8};
    QString m_buffer;
};

}  // namespace kiv::service
