/*
 * Finds and replaces headers without regard to case, and collects or hands out bodies piece by
 * piece.
 */
#include "service/http/transport.h"

namespace kiv::service {

std::optional<QByteArray> headerValue(const Headers& headers, const QByteArray& name) {
    for (const auto& [key, value] : headers) {
        if (key.compare(name, Qt::CaseInsensitive) == 0) return value;
    }
    return std::nullopt;
}

void setHeader(Headers& headers, const QByteArray& name, const QByteArray& value) {
    headers.removeIf(
        [&](const auto& h) { return h.first.compare(name, Qt::CaseInsensitive) == 0; });
    headers.append({name, value});
}

// Without a body the result is empty. If next() throws midway, the pieces gathered so far are
// discarded and the exception reaches the caller.
QCoro::Task<QByteArray> Response::readAll() const {
    QByteArray all;
    if (!body) co_return all;
    while (auto piece = co_await body->next()) all += *piece;
    co_return all;
}

QCoro::Task<std::optional<QByteArray>> BufferedBody::next() {
    m_signal.throwIfAborted();
    if (m_pieces.isEmpty()) co_return std::nullopt;
    co_return m_pieces.takeFirst();
}

}  // namespace kiv::service
