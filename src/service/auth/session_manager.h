#pragma once

#include "service/auth/auth_session_store.h"
#include "service/core/clock.h"
#include "service/core/environment.h"
#include "service/http/transport.h"

#include <QLockFile>

#include <memory>

namespace kiv::service {

/// The token functions of the sign-in session: the start step, adopting stored tokens, the valid
/// access token, the single-flight renewal under the cross-window lock, and the authorised
/// transport built on them. One per application (all windows of a process share it, and so share
/// one renewal); instances in other processes coordinate through the lock record in the shared
/// key-value store plus an OS file lock held while a renewal runs. A renewal waits at most
/// kLockWaitMs for another window in all, and its request is limited to kRenewalTimeoutMs.
class SessionManager {
public:
    struct Deps {
        AuthSessionStore& store;
        KeyValueStore& lockStore;
        Transport& transport;  // the plain transport
        Scheduler& clock = SystemScheduler::instance();
        Random& random = SystemRandom::instance();
        Environment environment = Environment::current();
        /// The OS lock file held while renewing; empty: next to nothing (file lock skipped).
        QString lockFilePath;
    };

    explicit SessionManager(Deps deps);
    /// Ends the renewal under way (its waiters fail with CancelledError).
    ~SessionManager();
    SessionManager(const SessionManager&) = delete;
    SessionManager& operator=(const SessionManager&) = delete;

    /// The start step. `fragment` is the address fragment without "#". When it carries the three
    /// token parameters (with a finite expires_in above 0) the tokens are taken and persisted and
    /// the returned text is the fragment without them; otherwise the stored session is used and
    /// the fragment is returned unchanged.
    QCoro::Task<QString> start(QString fragment);

    /// Reads the stored tokens and takes them when they differ from the session's.
    QCoro::Task<std::optional<AuthTokens>> adoptStoredTokens();
    /// A token to send, renewing first when the current one is within 30 s of its end. Firing
    /// `signal` stops this caller's wait (CancelledError); the shared renewal goes on.
    QCoro::Task<std::optional<QString>> getValidAccessToken(AbortSignal signal = {});
    /// A renewed (or freshly stored) token; one renewal at a time per process, shared by every
    /// caller. None when the sign-in has ended, also when it ended while the renewal ran (its
    /// answer is then dropped and the new refresh token revoked); other failures pass to the
    /// caller and leave the session. Firing `signal` stops this caller's wait only.
    QCoro::Task<std::optional<QString>> refreshAccessToken(AbortSignal signal = {});

    /// The transport that adds the bearer token and, on 401, renews once and repeats once.
    [[nodiscard]] Transport& authorizedTransport() { return *m_authorized; }

    [[nodiscard]] AuthSessionStore& store() { return m_deps.store; }
    [[nodiscard]] Transport& plainTransport() { return m_deps.transport; }
    [[nodiscard]] Scheduler& clock() { return m_deps.clock; }
    [[nodiscard]] const Environment& environment() const { return m_deps.environment; }

private:
    struct Flight;
    enum class FileLock { Taken, Held, Unavailable };
    [[nodiscard]] bool isFresh(const AuthTokens& tokens) const;
    QCoro::Task<std::optional<QString>> currentFreshToken();
    QCoro::Task<> runFlight(std::shared_ptr<Flight> flight);
    QCoro::Task<std::optional<QString>> runRefresh();
    QCoro::Task<std::optional<QString>> renewUnderLock();
    /// Renews under the OS file lock, waiting for it until `waitUntil` at most (then alone).
    QCoro::Task<std::optional<QString>> renewHoldingLock(qint64 waitUntil);
    /// Renews while holding the lock just taken, and releases it however the renewal ends.
    QCoro::Task<std::optional<QString>> renewThenReleaseLock(qint64 waitUntil);
    QCoro::Task<std::optional<QString>> renew();
    QCoro::Task<> revoke(QString refreshToken);
    QCoro::Task<bool> takeLock();
    void releaseLock();
    FileLock takeFileLock();

    Deps m_deps;
    // Fired when the manager goes, so that no renewal resumes into a destroyed manager.
    AbortController m_lifetime;
    std::unique_ptr<Transport> m_authorized;
    std::shared_ptr<Flight> m_flight;
    QString m_lockId;
    std::unique_ptr<QLockFile> m_fileLock;
};

}  // namespace kiv::service
