/*
 * Links listeners to an abort: one added beforehand is stored under a fresh id and called by
 * abort(), one added afterwards runs at once inside onAbort().
 */
#include "service/core/abort.h"

#include <vector>

namespace kiv::service {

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

void AbortController::abort() {
    if (m_state->aborted) return;
    // Set before the listeners run, so a listener that calls abort() again returns at once.
    m_state->aborted = true;
    // Listeners may unsubscribe others while running; take them out first.
    auto listeners = std::move(m_state->listeners);
    m_state->listeners.clear();
    for (auto& [id, listener] : listeners) listener();
}

}  // namespace kiv::service
