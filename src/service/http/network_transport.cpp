/*
 * Runs requests on a QNetworkAccessManager and returns a response as soon as its status is known,
 * leaving the body to be pulled piece by piece. send starts the reply and hands it to a ReplyBody,
 * which owns it from then on. Both send and ReplyBody::next sleep in waitForReplyProgress and look
 * at the reply afresh after each wake, so a wake that brought nothing new only leads to another
 * wait.
 */
#include "service/http/network_transport.h"

#include "service/http/api_error.h"

#include <QCoreApplication>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>

namespace kiv::service {

namespace {

// Waits for the next readyRead/finished (or abort); answers whether the wait was cancelled.
QCoro::Task<bool> waitForReplyProgress(QNetworkReply* reply, const AbortSignal& signal,
                                       bool untilHeaders) {
    Wake wake;
    QList<QMetaObject::Connection> connections;
    connections << QObject::connect(reply, &QNetworkReply::finished, [wake] { wake.fire(); });
    connections << QObject::connect(reply, &QIODevice::readyRead, [wake] { wake.fire(); });
    // A server may send its headers and then stay quiet, as an event stream can. Without this
    // signal the wait for the status would last until the first body bytes.
    if (untilHeaders) {
        connections << QObject::connect(reply, &QNetworkReply::metaDataChanged,
                                        [wake] { wake.fire(); });
    }
    auto subscription = signal.onAbort([wake] { wake.fire(true); });
    co_await wake;
    // The same reply is waited on repeatedly, so handlers left connected would pile up with each
    // wait.
    for (const auto& c : connections) QObject::disconnect(c);
    co_return wake.cancelled();
}

class ReplyBody final : public ResponseBody {
public:
    ReplyBody(QNetworkReply* reply, AbortSignal signal)
        : m_reply(reply), m_signal(std::move(signal)) {}
    ~ReplyBody() override {
        if (m_reply) {
            m_reply->abort();
            // The destructor may run while one of the reply's own signals is being delivered, so
            // deletion is left to the event loop.
            m_reply->deleteLater();
        }
    }

    QCoro::Task<std::optional<QByteArray>> next() override {
        while (true) {
            if (!m_reply) co_return std::nullopt;
            m_signal.throwIfAborted();
            // Buffered bytes are handed out before the finished check, since a finished reply can
            // still hold unread data that would otherwise be lost.
            if (m_reply->bytesAvailable() > 0) co_return m_reply->readAll();
            if (m_reply->isFinished()) {
                const auto error = m_reply->error();
                if (error == QNetworkReply::OperationCanceledError) throw CancelledError();
                // HTTP error statuses are answers, not failures; only a broken connection is.
                if (error != QNetworkReply::NoError && isConnectionError(error)) {
                    throw TransportError(m_reply->errorString());
                }
                co_return std::nullopt;
            }
            if (co_await waitForReplyProgress(m_reply, m_signal, false)) {
                m_reply->abort();
                throw CancelledError();
            }
        }
    }

    static bool isConnectionError(QNetworkReply::NetworkError error) {
        // ContentAccessDenied is 201, so proxy errors (101 to 199) count as broken connections
        // too, while a 404, reported as 203, does not.
        return error < QNetworkReply::ContentAccessDenied;  // 1..99: network layer
    }

private:
    QPointer<QNetworkReply> m_reply;
    AbortSignal m_signal;
};

}  // namespace

// A manager passed in stays the caller's to delete, but its redirect policy is changed as well.
// Without one, the transport creates its own and deletes it in the destructor.
NetworkTransport::NetworkTransport(QNetworkAccessManager* manager)
    : m_manager(manager ? manager : new QNetworkAccessManager()),
      m_ownsManager(manager == nullptr) {
    // Redirects are answers the callers see; the auth start address is never fetched here.
    m_manager->setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
}

NetworkTransport::~NetworkTransport() {
    if (m_ownsManager) delete m_manager;
}

NetworkTransport& NetworkTransport::instance() {
    // The manager belongs to the application object so that it goes before the event loop does.
    static auto* transport =
        new NetworkTransport(new QNetworkAccessManager(QCoreApplication::instance()));
    return *transport;
}

QCoro::Task<Response> NetworkTransport::send(Request request) {
    request.signal.throwIfAborted();
    QNetworkRequest qreq{QUrl(request.url)};
    for (const auto& [name, value] : request.headers) qreq.setRawHeader(name, value);
    if (request.credentials == Credentials::Omit) {
        qreq.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
        qreq.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
    }
    qreq.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);

    QNetworkReply* reply = nullptr;
    if (request.body) {
        reply = m_manager->sendCustomRequest(qreq, request.method, *request.body);
    } else {
        reply = m_manager->sendCustomRequest(qreq, request.method);
    }
    // From here on the body owns the reply: a throw below drops the last reference, and ~ReplyBody
    // aborts and releases it.
    auto body = std::make_shared<ReplyBody>(reply, request.signal);

    while (!reply->isFinished() &&
           !reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid()) {
        if (co_await waitForReplyProgress(reply, request.signal, true)) {
            reply->abort();
            throw CancelledError();
        }
    }
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!status.isValid()) {
        // The signal is checked as well, so that a failure arriving together with an abort is
        // reported as a cancellation and not as a transport error.
        if (reply->error() == QNetworkReply::OperationCanceledError || request.signal.aborted()) {
            throw CancelledError();
        }
        throw TransportError(reply->errorString());
    }
    Response response;
    response.status = status.toInt();
    for (const auto& pair : reply->rawHeaderPairs()) response.headers.append(pair);
    // These answers carry no body by definition; callers that need one (the event stream) must
    // see "no body" rather than an empty body that ends at once.
    const bool bodiless = request.method == "HEAD" || response.status == 204 ||
                          response.status == 205 || response.status == 304;
    // When the body is withheld, the local pointer is the last owner and the reply is released as
    // send ends; the headers are already copied.
    if (!bodiless) response.body = body;
    co_return response;
}

}  // namespace kiv::service
