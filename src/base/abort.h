#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <stdexcept>
#include <utility>
#include <vector>

// Last: Qt's moc reads this header too (through the service's), and it parses <coroutine> only
// after another standard header has set up the library's configuration.
#include <coroutine>

namespace kiv {

/// A call cancelled by its caller. Callers tell it apart from every other failure by type.
class CancelledError : public std::runtime_error {
public:
    CancelledError() : std::runtime_error("The operation was cancelled") {}
};

class AbortSubscription;

namespace detail {
struct AbortState;
void abortState(const std::shared_ptr<AbortState>& state);
}  // namespace detail

/// Keeps a listener registered on an AbortSignal; unregisters it when destroyed.
class AbortSubscription {
public:
    AbortSubscription() = default;
    AbortSubscription(std::weak_ptr<detail::AbortState> state, std::uint64_t id)
        : m_state(std::move(state)), m_id(id) {}
    AbortSubscription(AbortSubscription&& other) noexcept { swap(other); }
    AbortSubscription& operator=(AbortSubscription&& other) noexcept {
        reset();
        swap(other);
        return *this;
    }
    AbortSubscription(const AbortSubscription&) = delete;
    AbortSubscription& operator=(const AbortSubscription&) = delete;
    ~AbortSubscription() { reset(); }
    void reset();

private:
    void swap(AbortSubscription& other) noexcept {
        std::swap(m_state, other.m_state);
        std::swap(m_id, other.m_id);
    }
    std::weak_ptr<detail::AbortState> m_state;
    std::uint64_t m_id = 0;
};

namespace detail {
struct AbortState {
    bool aborted = false;
    std::uint64_t nextId = 1;
    std::map<std::uint64_t, std::function<void()>> listeners;
    // Links to the signals this one follows; they go with this state, so a parent that lives
    // long (a session, a provider) does not collect listeners of requests long finished.
    std::vector<AbortSubscription> parents;
};
}  // namespace detail

/// The read side of a cancellation: cheap to copy; a default-made signal never fires.
class AbortSignal {
public:
    AbortSignal() = default;
    explicit AbortSignal(std::shared_ptr<detail::AbortState> state) : m_state(std::move(state)) {}

    [[nodiscard]] bool aborted() const { return m_state && m_state->aborted; }
    /// Throws CancelledError when the signal has fired.
    void throwIfAborted() const {
        if (aborted()) throw CancelledError();
    }
    /// Calls `listener` once when the signal fires (at once when it already has).
    [[nodiscard]] AbortSubscription onAbort(std::function<void()> listener) const;

private:
    std::shared_ptr<detail::AbortState> m_state;
};

/// The write side: `abort()` fires every listener of its signal once.
class AbortController {
public:
    AbortController() : m_state(std::make_shared<detail::AbortState>()) {}
    /// A controller whose signal also fires when any of `parents` fires (at once when one already
    /// has). The links end when the last copy of this controller's signal is gone.
    explicit AbortController(const std::vector<AbortSignal>& parents);
    [[nodiscard]] AbortSignal signal() const { return AbortSignal(m_state); }
    void abort();
    [[nodiscard]] bool aborted() const { return m_state->aborted; }

private:
    std::shared_ptr<detail::AbortState> m_state;
};

/// A one-shot wake-up for a suspended coroutine: `fire()` resumes the awaiter (or lets a later
/// co_await pass at once). Safe to fire more than once; only the first counts.
class Wake {
public:
    Wake() : m_state(std::make_shared<State>()) {}
    void fire(bool cancelled = false) const {
        if (m_state->fired) return;
        m_state->fired = true;
        m_state->cancelled = cancelled;
        if (m_state->handle) std::exchange(m_state->handle, {}).resume();
    }
    [[nodiscard]] bool fired() const { return m_state->fired; }
    [[nodiscard]] bool cancelled() const { return m_state->cancelled; }

    bool await_ready() const noexcept { return m_state->fired; }
    void await_suspend(std::coroutine_handle<> handle) const noexcept { m_state->handle = handle; }
    void await_resume() const noexcept {}

private:
    struct State {
        bool fired = false;
        bool cancelled = false;
        std::coroutine_handle<> handle;
    };
    std::shared_ptr<State> m_state;
};

}  // namespace kiv
