#pragma once

#include "service/core/clock.h"
#include "service/http/api_error.h"
#include "service/http/transport.h"

#include <QJsonValue>

#include <functional>

namespace kiv::service {

/// Throws the client's own error type built from `data`.
using ErrorFactory = std::function<void(const ApiErrorData& data)>;

/// An ErrorFactory that throws `E`.
template <typename E>
ErrorFactory raiseAs() {
    return [](const ApiErrorData& data) { throw E(data); };
}

struct FetchOptions {
    Transport* transport = nullptr;  // null: the plain transport
    ErrorFactory makeError;          // empty: ApiClientError
    Scheduler* clock = nullptr;      // times the request's limit; null: the system clock
};

/// Decodes a whole body: empty gives null; JSON gives its value; anything else gives an object
/// whose only member `message` holds the text.
QJsonValue decodeBody(const QByteArray& body);

/// Reads the rest of the response's body and decodes it as `decodeBody` does.
QCoro::Task<QJsonValue> readResponseBody(const Response& response);

/// Builds the error a non-2xx answer gives: the body's `message` (when present and not null), else
/// "Request failed with status <status>", with the body's `error` and `details`. Throws it.
[[noreturn]] void throwForStatus(int status, const QJsonValue& body, const ErrorFactory& makeError);

/// Sends `request` (adding "Accept: application/json" when the caller set no Accept) and returns
/// the decoded body (which may be null). A status outside 2xx fails with the factory's error;
/// transport failures and cancellation pass through unchanged. The whole call, waiting for a
/// token renewal included, is limited to `request.timeoutMs` (kRequestTimeoutMs when 0): when
/// that runs out the request is cancelled and the call fails with NetworkTimeoutError.
QCoro::Task<QJsonValue> fetchJson(Request request, FetchOptions options = {});

/// A JSON body for a request.
QByteArray jsonBody(const QJsonValue& value);

/// A request carrying `body` as JSON.
Request jsonRequest(QByteArray method, QString url, const QJsonValue& body);

}  // namespace kiv::service
