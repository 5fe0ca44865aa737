#pragma once

#include "service/core/clock.h"

#include <memory>

namespace kiv::service {

/// A time limit over one exchange with the service. Its signal fires when the caller's signal
/// fires or when the time is up, whichever comes first; `expired()` tells the two apart. The
/// signal keeps following the caller's after the deadline is gone, so a body still being read
/// (an event stream) can be cancelled as before.
class RequestDeadline {
public:
    /// `ms` of 0 or less means kRequestTimeoutMs.
    RequestDeadline(Scheduler& clock, qint64 ms, const AbortSignal& caller);
    ~RequestDeadline();
    RequestDeadline(const RequestDeadline&) = delete;
    RequestDeadline& operator=(const RequestDeadline&) = delete;

    [[nodiscard]] AbortSignal signal() const { return m_controller->signal(); }
    /// Whether the time ran out (as opposed to the caller cancelling).
    [[nodiscard]] bool expired() const { return *m_expired; }
    [[nodiscard]] qint64 limitMs() const { return m_ms; }
    /// Stops the clock: from now on only the caller's signal fires this one.
    void stop();
    /// Rethrows the failure in flight, as a NetworkTimeoutError when it is the cancellation
    /// caused by this deadline. Call from a catch block.
    [[noreturn]] void rethrow() const;

private:
    qint64 m_ms;
    std::shared_ptr<AbortController> m_controller;
    std::shared_ptr<bool> m_expired;
    std::function<void()> m_cancelTimer;
};

class Transport;
struct Request;
struct Response;

/// Sends `request` through `transport` with its time limit running until the answer's headers
/// have arrived (the body is not limited): NetworkTimeoutError when it runs out first. The
/// body still follows the caller's signal.
QCoro::Task<Response> sendWithin(Transport& transport, Scheduler& clock, Request request);

}  // namespace kiv::service
