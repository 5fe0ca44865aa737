/*
 * Receives a browser sign-in on a loopback port and hands the URL fragment to a waiting coroutine.
 * start opens the port and arms the timeout, then waitForFragment suspends until finish runs. A
 * GET of the path serves the page, whose script POSTs the fragment back to handle, which calls
 * finish. Callback, timeout and abort all end in finish, where m_pending lets just the first one
 * count.
 */
#include "service/auth/login_listener.h"

#include <QPointer>
#include <QProcess>
#include <QTcpSocket>

namespace kiv::service {

void SystemBrowser::open(const QUrl& url) {
    // FullyEncoded keeps the percent-encoding, so a redirect address nested in the query stays a
    // single parameter.
    QProcess::startDetached(QStringLiteral("xdg-open"), {url.toString(QUrl::FullyEncoded)});
}

namespace {

// 65536 bytes, applied both to what has been buffered and to the declared body length.
constexpr qsizetype kMaxRequestBytes = qsizetype{64} * 1024;

// The script copies the fragment before replaceState removes it from the address. An empty
// fragment is still posted, and handle answers that with 400.
const char kCallbackPage[] = R"(<!DOCTYPE html>
<html lang="ru"><head><meta charset="utf-8"><title>Kiv</title></head>
<body><p id="m">Завершаем вход…</p>
<script>
(function () {
  var fragment = location.hash.length > 1 ? location.hash.slice(1) : "";
  history.replaceState(null, "", location.pathname + location.search);
  var m = document.getElementById("m");
  fetch(location.pathname, {method: "POST", headers: {"Content-Type": "text/plain"}, body: fragment})
    .then(function (r) { m.textContent = r.ok ? "Вход выполнен. Вернитесь в приложение." : "Не удалось завершить вход."; })
    .catch(function () { m.textContent = "Не удалось завершить вход."; });
})();
</script></body></html>
)";

void reply(QTcpSocket* socket, int status, const char* reason, const QByteArray& type,
           const QByteArray& body) {
    QByteArray out = "HTTP/1.1 " + QByteArray::number(status) + ' ' + reason + "\r\n";
    out += "Content-Type: " + type + "\r\n";
    out += "Content-Length: " + QByteArray::number(body.size()) + "\r\n";
    out += "Cache-Control: no-store\r\nReferrer-Policy: no-referrer\r\nConnection: close\r\n\r\n";
    out += body;
    socket->write(out);
    // Closes only after the queued bytes are written; the disconnected signal then deletes the
    // socket.
    socket->disconnectFromHost();
}

}  // namespace

LoginRedirectListener::LoginRedirectListener(Scheduler& clock, Random& random, QObject* parent)
    : QObject(parent), m_clock(clock), m_random(random) {
    connect(&m_server, &QTcpServer::newConnection, this, &LoginRedirectListener::onConnection);
}

LoginRedirectListener::~LoginRedirectListener() {
    if (m_cancelTimeout) m_cancelTimeout();
    m_server.close();
    // Wakes a remaining waiter as cancelled. QPointers to this object are cleared only later, in
    // the QObject destructor, so the flag is what tells a waiter resumed here to leave m_result
    // alone.
    m_done.fire(true);
}

QUrl LoginRedirectListener::start(qint64 timeoutMs) {
    // Port 0 lets the system pick a free port, which serverPort reports below.
    if (!m_server.listen(QHostAddress::LocalHost, 0)) return {};
    m_path = QStringLiteral("/kiv-signin/") + QString::fromLatin1(m_random.bytes(16).toHex());
    m_pending = true;
    QPointer<LoginRedirectListener> self(this);
    m_cancelTimeout = later(m_clock, timeoutMs, [self] {
        if (self) self->finish(std::nullopt);
    });
    return QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(m_server.serverPort()).arg(m_path));
}

QCoro::Task<std::optional<QString>> LoginRedirectListener::waitForFragment(AbortSignal signal) {
    QPointer<LoginRedirectListener> self(this);
    auto subscription = signal.onAbort([self] {
        if (self) self->finish(std::nullopt);
    });
    // The copy lives in the coroutine frame, so it can still be queried after the listener is
    // gone.
    const Wake done = m_done;
    co_await done;
    if (!self || done.cancelled()) co_return std::nullopt;
    co_return std::optional<QString>(m_result);
}

void LoginRedirectListener::finish(std::optional<QString> fragment) {
    if (!m_pending) return;
    m_pending = false;
    m_result = std::move(fragment);
    // The member is emptied before the call, so the destructor won't cancel the same timeout
    // again.
    if (m_cancelTimeout) std::exchange(m_cancelTimeout, {})();
    m_server.close();
    // Fired last, so that the resumed waiter finds the result stored and the port closed.
    m_done.fire();
}

void LoginRedirectListener::onConnection() {
    while (QTcpSocket* socket = m_server.nextPendingConnection()) {
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { handle(socket); });
    }
}

void LoginRedirectListener::handle(QTcpSocket* socket) {
    // A request may arrive in several pieces. Each call joins the bytes kept on the socket with
    // the new ones and parses from the start, until headers and body are complete.
    QByteArray buffer = socket->property("kivBuffer").toByteArray() + socket->readAll();
    if (buffer.size() > kMaxRequestBytes) {
        reply(socket, 413, "Payload Too Large", "text/plain", "too large");
        return;
    }
    const qsizetype headerEnd = buffer.indexOf("\r\n\r\n");
    if (headerEnd < 0) {
        socket->setProperty("kivBuffer", buffer);
        return;
    }
    const QList<QByteArray> lines = buffer.left(headerEnd).split('\n');
    const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
    // value() gives an empty array for a missing part, so a malformed request line falls through
    // to the 404 below.
    const QByteArray method = requestLine.value(0);
    QByteArray target = requestLine.value(1);
    qsizetype contentLength = 0;
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray line = lines[i].trimmed();
        if (line.toLower().startsWith("content-length:")) {
            // The prefix "content-length:" is 15 characters long. Text that is no number converts
            // to 0, which a POST is refused for below.
            contentLength = line.mid(15).trimmed().toLongLong();
        }
    }
    if (contentLength < 0 || contentLength > kMaxRequestBytes) {
        reply(socket, 413, "Payload Too Large", "text/plain", "too large");
        return;
    }
    const QByteArray body = buffer.mid(headerEnd + 4);
    if (body.size() < contentLength) {
        socket->setProperty("kivBuffer", buffer);
        return;
    }
    socket->setProperty("kivBuffer", QByteArray());
    const qsizetype query = target.indexOf('?');
    // Only the path is compared, so a provider may append a query: "/p?x=1" matches "/p".
    const QString path = QString::fromUtf8(query < 0 ? target : target.left(query));
    if (path != m_path || m_path.isEmpty()) {
        reply(socket, 404, "Not Found", "text/plain", "not found");
        return;
    }
    if (!m_pending) {
        reply(socket, 410, "Gone", "text/plain", "no sign-in is pending");
        return;
    }
    if (method == "GET") {
        // Serving the page leaves the wait pending, so a reload works until a fragment has been
        // posted.
        reply(socket, 200, "OK", "text/html; charset=utf-8", kCallbackPage);
        return;
    }
    if (method == "POST" && contentLength > 0) {
        // The answer is queued before finish, which wakes the waiter; the socket isn't touched
        // afterwards.
        reply(socket, 204, "No Content", "text/plain", {});
        finish(QString::fromUtf8(body.left(contentLength)));
        return;
    }
    reply(socket, 400, "Bad Request", "text/plain", "bad request");
}

}  // namespace kiv::service
