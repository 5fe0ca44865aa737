#pragma once

#include "base/abort.h"

#include <qcoro/qcorotask.h>
#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>

#include <memory>
#include <optional>

namespace kiv::service {

using Headers = QList<QPair<QByteArray, QByteArray>>;

/// The value of header `name` (case-insensitive), or none.
std::optional<QByteArray> headerValue(const Headers& headers, const QByteArray& name);
/// Sets header `name` (case-insensitive), replacing every earlier value.
void setHeader(Headers& headers, const QByteArray& name, const QByteArray& value);

/// Whether the service's cookies go with the call ("include") or not ("omit").
enum class Credentials { Omit, Include };

/// How long one call may take, from sending it to the last byte of its answer, when the request
/// sets no limit of its own.
inline constexpr qint64 kRequestTimeoutMs = 30000;
/// The limit of the token renewal; every authorised call in the window waits on it.
inline constexpr qint64 kRenewalTimeoutMs = 15000;
/// The limit of an AI analysis, which takes the service's model longer than other calls.
inline constexpr qint64 kAnalysisTimeoutMs = 120000;

/// One HTTP request.
struct Request {
    QByteArray method = "GET";
    QString url;
    Headers headers;
    std::optional<QByteArray> body;
    Credentials credentials = Credentials::Omit;
    AbortSignal signal;
    /// The call's time limit in milliseconds (0: kRequestTimeoutMs). Applied by fetchJson and by
    /// the clients that send through a transport themselves; a transport does not apply it.
    qint64 timeoutMs = 0;
};

/// The body of a response, read piece by piece as it arrives.
class ResponseBody {
public:
    virtual ~ResponseBody() = default;
    /// The next piece, or none at the end. Fails with TransportError when the connection breaks
    /// and with CancelledError when the request's signal fires.
    virtual QCoro::Task<std::optional<QByteArray>> next() = 0;
};

/// A response whose status and headers have arrived; the body may still be on its way.
struct Response {
    int status = 0;
    Headers headers;
    std::shared_ptr<ResponseBody> body;  // null: no body

    [[nodiscard]] bool ok() const { return status >= 200 && status <= 299; }
    /// Reads the rest of the body.
    QCoro::Task<QByteArray> readAll() const;
};

/// Sends requests. Fails with TransportError when no response arrives and with CancelledError
/// when the request's signal fires; any status is a response.
class Transport {
public:
    virtual ~Transport() = default;
    virtual QCoro::Task<Response> send(Request request) = 0;
};

/// A body that is already complete, handed out in the given pieces.
class BufferedBody final : public ResponseBody {
public:
    explicit BufferedBody(QList<QByteArray> pieces, AbortSignal signal = {})
        : m_pieces(std::move(pieces)), m_signal(std::move(signal)) {}
    QCoro::Task<std::optional<QByteArray>> next() override;

private:
    QList<QByteArray> m_pieces;
    AbortSignal m_signal;
};

}  // namespace kiv::service
