/*
 * Maps each user id to that user's open subscriptions and copies every published event text into
 * their queues. A stream's writer blocks in wait on its own subscription, while publishers only
 * append and signal. The hub's mutex guards the map and the hub's closed flag, each subscription's
 * mutex guards its queue and closed flag, and the two are never held together. endSession and
 * shutdown first take entries out of the map, then mark them closed and wake their writers.
 */
#include "server/notifications/notification_hub.h"

namespace kiv::server {

bool NotificationHub::Subscription::wait(std::chrono::milliseconds timeout,
                                         std::vector<std::string>& events) {
    std::unique_lock lock(m_mutex);
    // Events queued before the call, or an earlier close, satisfy the predicate at once, so no
    // wakeup is lost and a spurious one goes back to sleep.
    m_cv.wait_for(lock, timeout, [&] { return m_closed || !m_pending.empty(); });
    events.assign(std::make_move_iterator(m_pending.begin()),
                  std::make_move_iterator(m_pending.end()));
    m_pending.clear();
    // False can come together with events queued before the close, so the caller must write
    // `events` before it ends the stream.
    return !m_closed;
}

std::shared_ptr<NotificationHub::Subscription> NotificationHub::subscribe(
    const std::string& userId, const std::string& sessionId) {
    auto subscription = std::make_shared<Subscription>();
    subscription->m_sessionId = sessionId;
    std::lock_guard lock(m_mutex);
    if (m_closed) {
        // No other thread has this pointer yet, so its mutex is not needed. It stays out of the
        // map, and its first wait returns false at once.
        subscription->m_closed = true;
        return subscription;
    }
    m_subscriptions.emplace(userId, subscription);
    return subscription;
}

void NotificationHub::unsubscribe(const std::string& userId,
                                  const std::shared_ptr<Subscription>& subscription) {
    // Matches by pointer because one user may have several streams. Does nothing when endSession
    // or shutdown has already removed the entry.
    std::lock_guard lock(m_mutex);
    auto [begin, end] = m_subscriptions.equal_range(userId);
    for (auto it = begin; it != end; ++it) {
        if (it->second == subscription) {
            m_subscriptions.erase(it);
            return;
        }
    }
}

void NotificationHub::publish(const std::string& userId, const std::string& eventText) {
    // The copied pointers keep each subscription alive if its stream unsubscribes before the event
    // is queued.
    std::vector<std::shared_ptr<Subscription>> targets;
    {
        std::lock_guard lock(m_mutex);
        auto [begin, end] = m_subscriptions.equal_range(userId);
        for (auto it = begin; it != end; ++it) targets.push_back(it->second);
    }
    for (const auto& s : targets) {
        {
            std::lock_guard lock(s->m_mutex);
            // With 256 events waiting, the next one pushes out the oldest and the size stays 256.
            if (s->m_pending.size() >= kMaxPending) s->m_pending.pop_front();
            s->m_pending.push_back(eventText);
        }
        s->m_cv.notify_one();
    }
}

void NotificationHub::endSession(const std::string& userId, const std::string& sessionId) {
    // Subscriptions without a session all carry the empty id, so going on would close every one of
    // them for this user.
    if (sessionId.empty()) return;
    std::vector<std::shared_ptr<Subscription>> ended;
    {
        std::lock_guard lock(m_mutex);
        auto [begin, end] = m_subscriptions.equal_range(userId);
        for (auto it = begin; it != end;) {
            if (it->second->m_sessionId == sessionId) {
                ended.push_back(it->second);
                it = m_subscriptions.erase(it);
            } else {
                ++it;
            }
        }
    }
    for (auto& s : ended) {
        {
            std::lock_guard lock(s->m_mutex);
            s->m_closed = true;
        }
        s->m_cv.notify_all();
    }
}

void NotificationHub::shutdown() {
    std::multimap<std::string, std::shared_ptr<Subscription>> all;
    {
        std::lock_guard lock(m_mutex);
        // Set under the same lock as the swap: a concurrent subscribe either lands in the map and
        // is closed below, or sees the flag and starts closed.
        m_closed = true;
        all.swap(m_subscriptions);
    }
    for (auto& [user, s] : all) {
        {
            std::lock_guard lock(s->m_mutex);
            s->m_closed = true;
        }
        s->m_cv.notify_all();
    }
}

std::size_t NotificationHub::subscriberCount() const {
    std::lock_guard lock(m_mutex);
    return m_subscriptions.size();
}

bool NotificationHub::hasSubscribers(const std::string& userId) const {
    std::lock_guard lock(m_mutex);
    return m_subscriptions.count(userId) > 0;
}

}  // namespace kiv::server
