/*
 * Hands each piece of bytes to the core parser, which holds unfinished input between calls, and
 * turns the events it completes from UTF-8 into Qt text.
 */
#include "service/clients/sse_parser.h"

namespace kiv::service {

std::vector<SseEvent> SseParser::feed(const QByteArray& piece) {
    std::vector<SseEvent> events;
    for (const SseStreamEvent& e :
         m_core.feed(std::string_view(piece.constData(), static_cast<std::size_t>(piece.size())))) {
        events.push_back(
            SseEvent{QString::fromUtf8(e.type.data(), static_cast<qsizetype>(e.type.size())),
                     QString::fromUtf8(e.data.data(), static_cast<qsizetype>(e.data.size()))});
    }
    return events;
}

}  // namespace kiv::service
