#pragma once

// Drives a coroutine to its end on the test's thread, processing events while it waits, and
// returns its value or rethrows its failure.

#include <qcoro/qcorotask.h>
#include <QCoreApplication>
#include <QEventLoop>

#include <exception>
#include <optional>

namespace kiv::service::testing {

namespace detail {
template <typename T>
struct SyncState {
    std::optional<T> value;
    std::exception_ptr error;
    bool done = false;
};

template <typename T>
QCoro::Task<> drive(QCoro::Task<T> task, SyncState<T>* state) {
    try {
        if constexpr (std::is_void_v<T>) {
            co_await task;
        } else {
            state->value.emplace(co_await task);
        }
    } catch (...) {
        state->error = std::current_exception();
    }
    state->done = true;
}
}  // namespace detail

template <typename T>
T runSync(QCoro::Task<T> task) {
    using Slot = std::conditional_t<std::is_void_v<T>, bool, T>;
    detail::SyncState<Slot> state;
    if constexpr (std::is_void_v<T>) {
        auto wrap = [](QCoro::Task<> t) -> QCoro::Task<bool> {
            co_await t;
            co_return true;
        };
        auto driver = detail::drive<bool>(wrap(std::move(task)), &state);
        while (!state.done) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        if (state.error) std::rethrow_exception(state.error);
    } else {
        auto driver = detail::drive<T>(std::move(task), &state);
        while (!state.done) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        if (state.error) std::rethrow_exception(state.error);
        return std::move(*state.value);
    }
}

/// Turns a coroutine without a value into one that answers true when it ends.
inline QCoro::Task<bool> completes(QCoro::Task<> task) {
    co_await task;
    co_return true;
}

/// Starts a coroutine and keeps its state so that a test can advance a fake clock meanwhile.
template <typename T>
class Pending {
public:
    explicit Pending(QCoro::Task<T> task)
        : m_state(std::make_unique<detail::SyncState<T>>()),
          m_driver(detail::drive<T>(std::move(task), m_state.get())) {}
    [[nodiscard]] bool done() const { return m_state->done; }
    T get() {
        while (!m_state->done) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        if (m_state->error) std::rethrow_exception(m_state->error);
        return std::move(*m_state->value);
    }

private:
    std::unique_ptr<detail::SyncState<T>> m_state;
    QCoro::Task<> m_driver;
};

}  // namespace kiv::service::testing
