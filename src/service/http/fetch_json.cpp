/*
 * Sends a request through a transport under a time limit and turns the answer into a JSON value or
 * a thrown error. fetchJson waits for the response, then for its whole body, and looks at the
 * status last, because an error answer's body supplies the message, code and details that
 * throwForStatus puts in the exception. jsonRequest and jsonBody work the other way and turn a
 * value into a request body.
 */
#include "service/http/fetch_json.h"

#include "service/http/deadline.h"
#include "service/http/network_transport.h"

#include <qcoro/qcorofuture.h>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QPromise>
#include <QThreadPool>

#include <memory>

namespace kiv::service {

QJsonValue decodeBody(const QByteArray& body) {
    if (body.isEmpty()) return QJsonValue::Null;
    // QJsonDocument reads only objects and arrays; wrap so that scalars parse too.
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson("[" + body + "]", &error);
    // The body 5 becomes [5] and gives back its one element. The size check turns down text such
    // as 1,2, which parses as two elements once wrapped, and a body of blanks, which gives none;
    // both end up as message text.
    if (error.error == QJsonParseError::NoError && doc.isArray() && doc.array().size() == 1) {
        return doc.array().at(0);
    }
    return QJsonObject{{QStringLiteral("message"), QString::fromUtf8(body)}};
}

QCoro::Task<QJsonValue> readResponseBody(const Response& response) {
    QByteArray body = co_await response.readAll();
    // A long note's record takes the UI thread a good while to read: large bodies are read on
    // a pool thread while the caller waits without blocking.
    constexpr qsizetype kReadAwayBytes = qsizetype{256} * 1024;
    if (body.size() < kReadAwayBytes) co_return decodeBody(body);
    // QPromise cannot be copied, so the shared pointer lets the lambda be copied, and it keeps the
    // promise alive until the pool thread has finished.
    auto promise = std::make_shared<QPromise<QJsonValue>>();
    QFuture<QJsonValue> decoded = promise->future();
    promise->start();
    QThreadPool::globalInstance()->start([promise, body = std::move(body)] {
        promise->addResult(decodeBody(body));
        promise->finish();
    });
    co_return co_await decoded;
}

void throwForStatus(int status, const QJsonValue& body, const ErrorFactory& makeError) {
    ApiErrorData data;
    data.statusCode = status;
    const QJsonObject errorBody = body.isObject() ? body.toObject() : QJsonObject();
    const QJsonValue message = errorBody.value(QStringLiteral("message"));
    if (!message.isUndefined() && !message.isNull()) {
        data.message =
            message.isString() ? message.toString() : QString::fromUtf8(jsonBody(message));
    } else {
        data.message = QStringLiteral("Request failed with status %1").arg(status);
    }
    const QJsonValue code = errorBody.value(QStringLiteral("error"));
    if (!code.isUndefined() && !code.isNull()) data.code = code.toVariant().toString();
    const QJsonValue details = errorBody.value(QStringLiteral("details"));
    if (!details.isUndefined()) data.details = details;
    // The factory is expected to throw. When it is empty or returns, the next line still throws,
    // which [[noreturn]] depends on.
    if (makeError) makeError(data);
    throw ApiClientError(data);
}

QCoro::Task<QJsonValue> fetchJson(Request request, FetchOptions options) {
    if (!headerValue(request.headers, "Accept")) {
        setHeader(request.headers, "Accept", "application/json");
    }
    Transport* transport = options.transport ? options.transport : &NetworkTransport::instance();
    Scheduler& clock = options.clock ? *options.clock : SystemScheduler::instance();
    // The deadline has to take the caller's signal before the next line puts its own in the
    // request, and both must happen before the request is moved into send.
    const RequestDeadline deadline(clock, request.timeoutMs, request.signal);
    request.signal = deadline.signal();
    int status = 0;
    QJsonValue body;
    try {
        const Response response = co_await transport->send(std::move(request));
        status = response.status;
        body = co_await readResponseBody(response);
    } catch (...) {
        deadline.rethrow();
    }
    if (status < 200 || status > 299) throwForStatus(status, body, options.makeError);
    co_return body;
}

QByteArray jsonBody(const QJsonValue& value) {
    if (value.isObject()) return QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact);
    if (value.isArray()) return QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact);
    // The string a is written as ["a"], 5 bytes, and mid(1, 3) leaves "a" with its quotes.
    QByteArray wrapped = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
    return wrapped.mid(1, wrapped.size() - 2);
}

Request jsonRequest(QByteArray method, QString url, const QJsonValue& body) {
    Request request;
    request.method = std::move(method);
    request.url = std::move(url);
    setHeader(request.headers, "Content-Type", "application/json");
    request.body = jsonBody(body);
    return request;
}

}  // namespace kiv::service
