/*
 * Carries a cancellation from a controller to its listeners through one shared AbortState, and on
 * to child controllers, which register themselves as listeners on their parents.
 */
#include "base/abort.h"

#include <vector>

namespace kiv {

void AbortSubscription::reset() {
    // When the lock fails, the listeners went with the state. Erasing an id that abortState has
    // already taken out does nothing.
    if (auto s = m_state.lock()) s->listeners.erase(m_id);
    m_state.reset();
}

AbortSubscription AbortSignal::onAbort(std::function<void()> listener) const {
    if (!m_state) return {};
    if (m_state->aborted) {
        listener();
        return {};
    }
    const std::uint64_t id = m_state->nextId++;
    m_state->listeners.emplace(id, std::move(listener));
    return AbortSubscription(m_state, id);
}

namespace detail {
void abortState(const std::shared_ptr<AbortState>& state) {
    if (state->aborted) return;
    // Set before the listeners run: one that aborts again returns at once, and one that subscribes
    // anew is called immediately.
    state->aborted = true;
    // Listeners may unsubscribe others while running; take them out first.
    auto listeners = std::move(state->listeners);
    state->listeners.clear();
    for (auto& [id, listener] : listeners) listener();
}
}  // namespace detail

AbortController::AbortController(const std::vector<AbortSignal>& parents)
    : m_state(std::make_shared<detail::AbortState>()) {
    // Held weakly, because a strong pointer in the parent's listener would keep this state, and so
    // its links, alive as long as the parent.
    const std::weak_ptr<detail::AbortState> weak = m_state;
    for (const AbortSignal& parent : parents) {
        auto link = parent.onAbort([weak] {
            if (auto state = weak.lock()) detail::abortState(state);
        });
        if (m_state->aborted) break;
        m_state->parents.push_back(std::move(link));
    }
}

void AbortController::abort() {
    detail::abortState(m_state);
}

}  // namespace kiv
