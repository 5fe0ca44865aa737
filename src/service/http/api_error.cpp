/*
 * Sorts caught errors into kinds and draws user-facing texts from them. Each function rethrows the
 * stored exception to learn its type from the catch clauses, and lets nothing escape for types it
 * does not handle.
 */
#include "service/http/api_error.h"

namespace kiv::service {

// Rounds up to whole seconds: 1500 ms gives (1500 + 999) / 1000 = 2, and 200 ms gives 1 rather
// than 0.
NetworkTimeoutError::NetworkTimeoutError(qint64 timeoutMs)
    : TransportError(QStringLiteral("Сервер не ответил за %1 с").arg((timeoutMs + 999) / 1000)),
      m_timeoutMs(timeoutMs) {}

bool isNetworkFailure(const std::exception_ptr& error) {
    if (!error) return false;
    try {
        std::rethrow_exception(error);
    } catch (const TransportError&) {
        return true;
    } catch (...) {
        return false;
    }
}

QString errorMessageOr(const std::exception_ptr& error, const QString& fallback) {
    if (!error) return fallback;
    try {
        // ApiClientError must be caught before its base std::exception, or its stored text would
        // never be used.
        std::rethrow_exception(error);
    } catch (const ApiClientError& e) {
        return e.message();
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return fallback;
    }
}

std::optional<ServerFault> serverFaultSummary(const std::exception_ptr& error,
                                              const QString& source) {
    if (!error) return std::nullopt;
    try {
        std::rethrow_exception(error);
    } catch (const BackendClientError& e) {
        if (e.statusCode() < 500 || e.statusCode() > 599) return std::nullopt;
        QString message = e.message().simplified();
        // Length is judged after the white space is collapsed; exactly 180 characters still pass.
        if (message.isEmpty() || message.size() > 180 || message.contains(QLatin1String("<html")) ||
            message.contains(QLatin1String("<!DOCTYPE"))) {
            message = QStringLiteral("Сервер вернул HTTP %1.").arg(e.statusCode());
        }
        return ServerFault{e.statusCode(), message, e.code(), source};
    } catch (...) {
        return std::nullopt;
    }
}

}  // namespace kiv::service
