#include "service/clients/sse_parser.h"

namespace kiv::service {

std::vector<SseEvent> SseParser::feed(const QByteArray& piece) {
    m_buffer += m_decoder.decode(piece);
    std::vector<SseEvent> events;
    qsizetype start = 0;
    while (true) {
        const qsizetype end = m_buffer.indexOf(QLatin1String("\n\n"), start);
        if (end < 0) break;
        events.push_back(parseBlock(m_buffer.mid(start, end - start)));
        start = end + 2;
    }
    m_buffer.remove(0, start);
    return events;
}

SseEvent SseParser::parseBlock(const QString& block) {
    SseEvent event{QStringLiteral("message"), {}};
    QStringList data;
    for (QString line : block.split(QLatin1Char('\n'))) {
        if (line.endsWith(QLatin1Char('\r'))) line.chop(1);
        if (line.isEmpty() || line.startsWith(QLatin1Char(':'))) continue;
        if (line.startsWith(QLatin1String("event:"))) {
            event.type = line.mid(6).trimmed();
        } else if (line.startsWith(QLatin1String("data:"))) {
            qsizetype i = 5;
            while (i < line.size() && line.at(i).isSpace()) ++i;
            data << line.mid(i);
        }
    }
    event.data = data.join(QLatin1Char('\n'));
    return event;
}

}  // namespace kiv::service
