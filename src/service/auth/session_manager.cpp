#include "service/auth/session_manager.h"

#include "service/http/fetch_json.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <cmath>
#include <vector>

namespace kiv::service {

struct SessionManager::Flight {
    std::vector<Wake> waiters;
    std::optional<QString> result;
    std::exception_ptr error;
    bool done = false;
};

namespace {

class AuthorizedTransport final : public Transport {
public:
    explicit AuthorizedTransport(SessionManager& manager) : m_manager(manager) {}

    QCoro::Task<Response> send(Request request) override {
        // A call of the session stops when the session ends: its answer would belong to a user
        // who has signed out.
        const AbortSignal caller = request.signal;
        const AbortController scope({caller, m_manager.store().sessionSignal()});
        request.signal = scope.signal();
        std::optional<QString> token = co_await m_manager.getValidAccessToken(request.signal);
        if (!token) token = m_manager.store().accessToken();
        Request first = request;
        if (token) setHeader(first.headers, "Authorization", "Bearer " + token->toUtf8());
        Response response = co_await m_manager.plainTransport().send(first);
        if (response.status != 401) co_return response;
        // A refused renewal ends the session, which cancels its calls; the caller still gets
        // this first answer, so it is read now and only the caller's own signal stops the wait.
        const QByteArray firstBody = co_await response.readAll();
        response.body = std::make_shared<BufferedBody>(QList<QByteArray>{firstBody}, caller);
        const quint64 generation = m_manager.store().generation();
        const std::optional<QString> renewed = co_await m_manager.refreshAccessToken(caller);
        if (!renewed || m_manager.store().generation() != generation) co_return response;
        Request second = request;
        setHeader(second.headers, "Authorization", "Bearer " + renewed->toUtf8());
        co_return co_await m_manager.plainTransport().send(second);
    }

private:
    SessionManager& m_manager;
};

struct LockRecord {
    QString id;
    double expiresAt = 0;
};

std::optional<LockRecord> parseLock(const std::optional<QString>& text) {
    if (!text) return std::nullopt;
    const QJsonObject o = QJsonDocument::fromJson(text->toUtf8()).object();
    const QJsonValue id = o.value(QStringLiteral("id"));
    const QJsonValue expires = o.value(QStringLiteral("expiresAt"));
    if (!id.isString() || !expires.isDouble()) return std::nullopt;
    return LockRecord{id.toString(), expires.toDouble()};
}

}  // namespace

SessionManager::SessionManager(Deps deps)
    : m_deps(std::move(deps)), m_authorized(std::make_unique<AuthorizedTransport>(*this)) {}

SessionManager::~SessionManager() {
    // The renewal's waits end here, synchronously, while the members are still alive.
    m_lifetime.abort();
}

QCoro::Task<QString> SessionManager::start(QString fragment) {
    const auto params = formDecode(fragment);
    // The first value of each name counts, as in any form-encoded reader.
    std::optional<QString> access, refresh, expiresInText;
    for (const auto& [name, value] : params) {
        if (name == QLatin1String("access_token") && !access) access = value;
        if (name == QLatin1String("refresh_token") && !refresh) refresh = value;
        if (name == QLatin1String("expires_in") && !expiresInText) expiresInText = value;
    }
    const QString expiresIn = expiresInText.value_or(QString());
    bool numeric = false;
    const double seconds = expiresIn.trimmed().toDouble(&numeric);
    if (access && !access->isEmpty() && refresh && !refresh->isEmpty() && numeric &&
        std::isfinite(seconds) && seconds > 0) {
        const AuthTokens tokens{*access, *refresh,
                                static_cast<double>(m_deps.clock.nowMs()) + seconds * 1000};
        QList<QPair<QString, QString>> rest;
        for (const auto& pair : params) {
            if (pair.first != QLatin1String("access_token") &&
                pair.first != QLatin1String("refresh_token") &&
                pair.first != QLatin1String("expires_in")) {
                rest.append(pair);
            }
        }
        m_deps.store.reset(AuthSession{AuthStatus::Checking, std::nullopt, tokens, std::nullopt});
        co_await m_deps.store.persistTokens(tokens);
        co_return formEncode(rest);
    }
    const auto stored = co_await m_deps.store.readStoredTokens();
    if (!stored) {
        m_deps.store.reset(
            AuthSession{AuthStatus::Anonymous, std::nullopt, std::nullopt, std::nullopt});
        co_return fragment;
    }
    std::optional<QJsonObject> user = m_deps.store.readStoredUser();
    const auto subject = tokenSubject(stored->accessToken);
    if (user && (!subject || user->value(QStringLiteral("id")).toString() != *subject)) {
        user.reset();
    }
    m_deps.store.reset(AuthSession{AuthStatus::Checking, user, stored, std::nullopt});
    co_return fragment;
}

QCoro::Task<std::optional<AuthTokens>> SessionManager::adoptStoredTokens() {
    const auto stored = co_await m_deps.store.readStoredTokens();
    if (stored && m_deps.store.session().tokens != stored) m_deps.store.adoptTokens(*stored);
    co_return stored;
}

bool SessionManager::isFresh(const AuthTokens& tokens) const {
    return !tokens.accessToken.isEmpty() &&
           tokens.expiresAt - kExpiryMarginMs > static_cast<double>(m_deps.clock.nowMs());
}

QCoro::Task<std::optional<QString>> SessionManager::currentFreshToken() {
    const std::optional<AuthTokens> tokens = co_await adoptStoredTokens();
    if (tokens && isFresh(*tokens)) co_return tokens->accessToken;
    co_return std::nullopt;
}

QCoro::Task<std::optional<QString>> SessionManager::getValidAccessToken(AbortSignal signal) {
    std::optional<AuthTokens> tokens = co_await adoptStoredTokens();
    if (!tokens) tokens = m_deps.store.session().tokens;
    if (!tokens) co_return std::nullopt;
    if (!isFresh(*tokens)) co_return co_await refreshAccessToken(std::move(signal));
    co_return tokens->accessToken;
}

QCoro::Task<std::optional<QString>> SessionManager::refreshAccessToken(AbortSignal signal) {
    signal.throwIfAborted();
    // The renewal runs on its own, not in the frame of the caller that started it, so that a
    // caller that gives up (its time limit, its view gone) does not take it from the others.
    std::shared_ptr<Flight> flight = m_flight;
    if (!flight) {
        flight = std::make_shared<Flight>();
        m_flight = flight;
        runFlight(flight);
    }
    if (!flight->done) {
        const Wake wake;
        flight->waiters.push_back(wake);
        const auto subscription = signal.onAbort([wake] { wake.fire(true); });
        co_await wake;
        if (wake.cancelled()) throw CancelledError();
    }
    if (flight->error) std::rethrow_exception(flight->error);
    // Copy: QCoro's co_return moves from lvalues, and other waiters read the same result.
    co_return std::optional<QString>(flight->result);
}

QCoro::Task<> SessionManager::runFlight(std::shared_ptr<Flight> flight) {
    try {
        flight->result = co_await runRefresh();
    } catch (...) {
        flight->error = std::current_exception();
    }
    flight->done = true;
    if (m_flight == flight) m_flight.reset();
    for (const Wake& waiter : std::exchange(flight->waiters, {})) waiter.fire();
}

QCoro::Task<std::optional<QString>> SessionManager::runRefresh() {
    if (auto fresh = co_await currentFreshToken()) co_return fresh;
    co_return co_await renewUnderLock();
}

QCoro::Task<std::optional<QString>> SessionManager::renewThenReleaseLock(qint64 waitUntil) {
    std::optional<QString> result;
    try {
        result = co_await renewHoldingLock(waitUntil);
    } catch (...) {
        releaseLock();
        throw;
    }
    releaseLock();
    co_return result;
}

QCoro::Task<std::optional<QString>> SessionManager::renewUnderLock() {
    // One budget for all waiting on other windows, the lease and the file lock together.
    const qint64 deadline = m_deps.clock.nowMs() + kLockWaitMs;
    if (!m_deps.lockStore.available()) co_return co_await renewHoldingLock(deadline);
    if (co_await takeLock()) co_return co_await renewThenReleaseLock(deadline);
    // Another window renews: wait for its tokens to appear in the shared store.
    while (m_deps.clock.nowMs() < deadline) {
        if (auto token = co_await currentFreshToken()) co_return token;
        co_await sleep(m_deps.clock, kLockPollMs, m_lifetime.signal());
    }
    if (auto token = co_await currentFreshToken()) co_return token;
    if (co_await takeLock()) co_return co_await renewThenReleaseLock(deadline);
    co_return co_await renewHoldingLock(deadline);
}

SessionManager::FileLock SessionManager::takeFileLock() {
    if (m_deps.lockFilePath.isEmpty()) return FileLock::Unavailable;
    if (!m_fileLock) {
        m_fileLock = std::make_unique<QLockFile>(m_deps.lockFilePath);
        // A holder that died is detected by its process id; one that hangs this long is stale.
        m_fileLock->setStaleLockTime(60000);
    }
    if (m_fileLock->tryLock(0)) return FileLock::Taken;
    // Only a lock that another process holds is worth waiting for; a folder that is missing or
    // not writable cannot hold one at all.
    return m_fileLock->error() == QLockFile::LockFailedError ? FileLock::Held
                                                             : FileLock::Unavailable;
}

QCoro::Task<std::optional<QString>> SessionManager::renewHoldingLock(qint64 waitUntil) {
    // The timed lease can lapse while a slow holder still renews; the OS file lock cannot, so
    // two processes do not send the same refresh token while the holder is alive and well. A
    // holder that hangs past the wait is not waited for any longer.
    FileLock lock = takeFileLock();
    while (lock == FileLock::Held && m_deps.clock.nowMs() < waitUntil) {
        if (auto token = co_await currentFreshToken()) co_return token;
        co_await sleep(m_deps.clock, kLockPollMs, m_lifetime.signal());
        lock = takeFileLock();
    }
    const bool holding = lock == FileLock::Taken;
    std::optional<QString> result;
    try {
        result = co_await renew();
    } catch (...) {
        if (holding) m_fileLock->unlock();
        throw;
    }
    if (holding) m_fileLock->unlock();
    co_return result;
}

QCoro::Task<bool> SessionManager::takeLock() {
    const qint64 now = m_deps.clock.nowMs();
    const QString key = QString::fromLatin1(kRefreshLockKey);
    const auto existing = parseLock(m_deps.lockStore.read(key));
    if (existing && existing->expiresAt > static_cast<double>(now)) co_return false;
    const QString id = QString::number(now) + QLatin1Char('-') + m_deps.random.base36(10);
    const QJsonObject record{
        {QStringLiteral("id"), id},
        {QStringLiteral("expiresAt"), static_cast<double>(now + kLockLifetimeMs)}};
    m_deps.lockStore.write(key,
                           QString::fromUtf8(QJsonDocument(record).toJson(QJsonDocument::Compact)));
    co_await sleep(m_deps.clock, kLockSettleMs, m_lifetime.signal());
    const auto readBack = parseLock(m_deps.lockStore.read(key));
    if (!readBack || readBack->id != id) co_return false;
    m_lockId = id;
    co_return true;
}

void SessionManager::releaseLock() {
    const QString key = QString::fromLatin1(kRefreshLockKey);
    const auto record = parseLock(m_deps.lockStore.read(key));
    if (record && record->id == m_lockId) m_deps.lockStore.remove(key);
    m_lockId.clear();
}

QCoro::Task<std::optional<QString>> SessionManager::renew() {
    if (auto fresh = co_await currentFreshToken()) co_return fresh;
    // Sign-out may come while the request is out: its answer then belongs to no session.
    const quint64 generation = m_deps.store.generation();
    std::optional<QString> refreshToken;
    if (const auto stored = co_await m_deps.store.readStoredTokens())
        refreshToken = stored->refreshToken;
    if (!refreshToken) refreshToken = m_deps.store.refreshToken();
    if (!refreshToken) co_return std::nullopt;

    Request request = jsonRequest(QByteArrayLiteral("POST"),
                                  authUrl(QStringLiteral("/auth/refresh"), m_deps.environment),
                                  QJsonObject{{QStringLiteral("refreshToken"), *refreshToken}});
    request.signal = m_lifetime.signal();
    request.timeoutMs = kRenewalTimeoutMs;
    const FetchOptions options{&m_deps.transport, raiseAs<RefreshRequestError>(), &m_deps.clock};
    QJsonValue body;
    bool refused = false;
    try {
        body = co_await fetchJson(request, options);
    } catch (const RefreshRequestError& error) {
        const int s = error.statusCode();
        if (s != 400 && s != 401 && s != 403 && s != 422) throw;
        refused = true;
    }
    if (m_deps.store.generation() != generation) {
        // The service has already replaced the refresh token that sign-out revoked; revoke the
        // new one too, so that the ended session cannot be taken up again with it.
        const QString replacement =
            body.toObject().value(QStringLiteral("refreshToken")).toString();
        if (!refused && !replacement.isEmpty()) revoke(replacement);
        co_return std::nullopt;
    }
    if (refused) {
        co_await m_deps.store.clear();
        co_return std::nullopt;
    }
    const QJsonObject answer = body.toObject();
    const QJsonValue access = answer.value(QStringLiteral("accessToken"));
    const QJsonValue refresh = answer.value(QStringLiteral("refreshToken"));
    const QJsonValue expiresIn = answer.value(QStringLiteral("expiresIn"));
    const QJsonValue user = answer.value(QStringLiteral("user"));
    if (!access.isString() || !refresh.isString() || !expiresIn.isDouble() || !user.isObject()) {
        throw RefreshRequestError(QStringLiteral("Refresh response is malformed"), 500);
    }
    const AuthTokens tokens{
        access.toString(), refresh.toString(),
        static_cast<double>(m_deps.clock.nowMs()) + std::max(0.0, expiresIn.toDouble()) * 1000};
    if (m_deps.store.session().user) {
        co_await m_deps.store.setTokens(tokens);
    } else {
        co_await m_deps.store.signIn(user.toObject(), tokens);
    }
    co_return tokens.accessToken;
}

QCoro::Task<> SessionManager::revoke(QString refreshToken) {
    Request request = jsonRequest(QByteArrayLiteral("POST"),
                                  authUrl(QStringLiteral("/auth/logout"), m_deps.environment),
                                  QJsonObject{{QStringLiteral("refreshToken"), refreshToken}});
    request.signal = m_lifetime.signal();
    const FetchOptions options{&m_deps.transport, raiseAs<AuthClientError>(), &m_deps.clock};
    try {
        co_await fetchJson(std::move(request), options);
    } catch (...) {
        // The token runs out by itself; nothing else can be done about it here.
    }
}

}  // namespace kiv::service
