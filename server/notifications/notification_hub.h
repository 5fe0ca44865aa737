#pragma once

// Fan-out of server-sent events to the open notification streams. Each stream owns a
// Subscription; publishing appends the event text to every subscription of the user and wakes
// its writer. Writers block on their own condition variable, never on a shared worker.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace kiv::server {

class NotificationHub {
public:
    class Subscription {
    public:
        /// Waits up to `timeout` for events. Answers the pending event texts (possibly none after
        /// a timeout) and whether the hub is still open.
        bool wait(std::chrono::milliseconds timeout, std::vector<std::string>& events);

    private:
        friend class NotificationHub;
        std::string m_sessionId;
        std::mutex m_mutex;
        std::condition_variable m_cv;
        std::deque<std::string> m_pending;
        bool m_closed = false;
    };

    /// A new subscription for `userId`'s events, opened with a token of the sign-in session
    /// `sessionId` (empty: a token that names none).
    std::shared_ptr<Subscription> subscribe(const std::string& userId,
                                            const std::string& sessionId = {});
    void unsubscribe(const std::string& userId, const std::shared_ptr<Subscription>& subscription);

    /// Queues `eventText` (a complete SSE event block) on every subscription of `userId`.
    void publish(const std::string& userId, const std::string& eventText);

    /// Closes the subscriptions of `userId` opened within the session `sessionId`, so their
    /// streams end (the client reconnects with a token of a live session, or signs in again).
    void endSession(const std::string& userId, const std::string& sessionId);

    /// Closes every subscription, so the streams end; later subscriptions start closed.
    void shutdown();

    [[nodiscard]] std::size_t subscriberCount() const;
    /// Whether `userId` has an open subscription here.
    [[nodiscard]] bool hasSubscribers(const std::string& userId) const;

    /// Queued events per subscription beyond which the oldest are dropped (a stalled reader must
    /// not grow memory without bound; it reloads the list when it reconnects).
    static constexpr std::size_t kMaxPending = 256;

private:
    mutable std::mutex m_mutex;
    std::multimap<std::string, std::shared_ptr<Subscription>> m_subscriptions;
    bool m_closed = false;
};

}  // namespace kiv::server
