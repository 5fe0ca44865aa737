/*
 * Puts a time limit on an exchange by aborting a controller that also follows the caller's signal.
 * A shared flag records that the timer did it, and rethrow() uses that flag to turn the
 * cancellation into a timeout error.
 */
#include "service/http/deadline.h"

#include "service/http/api_error.h"
#include "service/http/transport.h"

namespace kiv::service {

RequestDeadline::RequestDeadline(Scheduler& clock, qint64 ms, const AbortSignal& caller)
    : m_ms(ms > 0 ? ms : kRequestTimeoutMs),
      m_controller(std::make_shared<AbortController>(std::vector<AbortSignal>{caller})),
      m_expired(std::make_shared<bool>(false)) {
    // Held weakly, so a pending timer does not keep the controller alive.
    const std::weak_ptr<AbortController> controller = m_controller;
    m_cancelTimer = later(clock, m_ms, [controller, expired = m_expired] {
        const auto alive = controller.lock();
        // If the caller cancelled first, the flag stays false and the failure remains a plain
        // cancellation.
        if (!alive || alive->aborted()) return;
        *expired = true;
        // The flag is set before this, because listeners run inside abort() and may lead to
        // expired() being asked.
        alive->abort();
    });
}

RequestDeadline::~RequestDeadline() {
    stop();
}

void RequestDeadline::stop() {
    // Emptied before the call, so a second stop(), such as the destructor's, does nothing.
    if (m_cancelTimer) std::exchange(m_cancelTimer, {})();
}

void RequestDeadline::rethrow() const {
    try {
        throw;
    } catch (const CancelledError&) {
        if (expired()) throw NetworkTimeoutError(m_ms);
        throw;
    }
}

QCoro::Task<Response> sendWithin(Transport& transport, Scheduler& clock, Request request) {
    const RequestDeadline deadline(clock, request.timeoutMs, request.signal);
    request.signal = deadline.signal();
    std::optional<Response> response;
    try {
        response = co_await transport.send(std::move(request));
    } catch (...) {
        // Does not return, so `response` holds a value after the try block.
        deadline.rethrow();
    }
    co_return std::move(*response);
}

}  // namespace kiv::service
